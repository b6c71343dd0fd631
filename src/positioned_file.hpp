#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Reads of a file at given offsets, from several threads at once, and what the
// operating system says of the file: the few calls that differ between POSIX and
// Windows.

// The size of the file behind a stream, if it is a regular file: 0 and false for a
// FIFO, a character device, a pipe or anything else.
bool regular_file_size(std::FILE* file, std::uint64_t& size);

// Whether the stream is a directory's, which a POSIX system opens for reading.
bool is_directory(std::FILE* file);

// One thread's way into the file behind a stream, for reads at given offsets.
struct file_reader {
    std::FILE* file;
    void* own_handle;  // a handle of this reader's own, or null: the stream's
};

// A reader of the file behind the stream, and its end once the thread is done with it.
file_reader open_file_reader(std::FILE* file);
void close_file_reader(file_reader& reader);

#ifdef _WIN32
// The stream's handle reopened for a reader (ReOpenFile), or INVALID_HANDLE_VALUE where
// it cannot be.
using reopen_call = void* (*)(void* stream_handle);

// open_file_reader with the reopening given: the tests' fails, as ReOpenFile can, so
// that the reader reads through the stream's handle.
file_reader open_file_reader_through(reopen_call reopen, std::FILE* file);
#endif

// Reads up to size bytes of the file from offset, whatever the stream's own position,
// and returns how many: fewer only at the end of the file, or where a read failed.
// failed tells which: it is set to whether a read failed, on every call.
std::size_t read_at(file_reader& reader, std::uint64_t offset, char* buffer, std::size_t size, bool& failed);

// One positioned read of the system's (pread, or ReadFile at an offset on Windows): how
// many of the size bytes from offset it read, which may be fewer than there are; 0 at
// the end of the file; or -1 where it failed, errno saying why (EINTR: it was
// interrupted before it read any).
using system_read_at = std::ptrdiff_t (*)(file_reader& reader, std::uint64_t offset, char* buffer, std::size_t size);

// read_at with the system's read given: the tests' reads fewer bytes, is interrupted
// or fails where they say.
std::size_t read_at_through(system_read_at read, file_reader& reader, std::uint64_t offset, char* buffer,
                            std::size_t size, bool& failed);
