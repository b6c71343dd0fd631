#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Reads of a file at given offsets, from several threads at once, and what the
// operating system says of the file and of the processors: the few calls that differ
// between POSIX and Windows.

// The size of the file behind a stream, if it is a regular file: 0 and false for a
// FIFO, a character device, a pipe or anything else.
bool regular_file_size(std::FILE* file, std::uint64_t& size);

// Reads up to size bytes of the file behind the stream from offset, whatever the
// stream's own position, and returns how many: fewer only at the end of the file, or
// where a read failed, which then sets failed. Safe from several threads at once.
std::size_t read_at(std::FILE* file, std::uint64_t offset, char* buffer, std::size_t size, bool& failed);

// The processors this process may run on: its affinity.
int processors_available();
