#pragma once

#include <cstddef>
#include <cstdio>

// Writes bytes to the file behind a stream straight through the system, past the
// stream's buffer: one call for all of them, more only where the system takes fewer.
// False if any could not be written. The stream must hold none of its own unwritten.
bool write_directly(std::FILE* file, const char* bytes, std::size_t size);

// One call of the system's write (write, or WriteFile on Windows): how many of the
// first size bytes it took, or -1 where it failed, errno saying why (EINTR: it was
// interrupted before it took any).
using system_write = std::ptrdiff_t (*)(std::FILE* file, const char* bytes, std::size_t size);

// write_directly with the system's write given: the tests' takes fewer bytes, is
// interrupted or fails where they say.
bool write_directly_through(system_write write, std::FILE* file, const char* bytes, std::size_t size);
