#pragma once

#include <cstddef>
#include <cstdio>

// Writes bytes to the file behind a stream straight through the system, past the
// stream's buffer: one call for all of them, more only where the system takes fewer.
// False if any could not be written. The stream must hold none of its own unwritten.
bool write_directly(std::FILE* file, const char* bytes, std::size_t size);
