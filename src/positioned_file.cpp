#include "positioned_file.hpp"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#ifdef _WIN32

namespace {

HANDLE handle_of(std::FILE* file)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

}  // namespace

bool regular_file_size(std::FILE* file, std::uint64_t& size)
{
    size = 0;
    const HANDLE handle = handle_of(file);
    LARGE_INTEGER file_size;
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &file_size)) {
        return false;
    }
    size = static_cast<std::uint64_t>(file_size.QuadPart);
    return true;
}

bool is_directory(std::FILE* file)
{
    BY_HANDLE_FILE_INFORMATION information;
    return GetFileInformationByHandle(handle_of(file), &information) != 0 &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Windows serializes the reads of all threads on one synchronous handle: each worker
// reads through a handle of its own, of the same file that the stream has open, not of
// its name, which may by now be another file's. Synchronous, as the stream's: a read at
// an OVERLAPPED's offset returns once it has read. Shared for deleting too, as a
// temporary file's handle asks of every other. Where none can be had, the stream's
// handle: the same bytes, read one thread at a time.
file_reader open_file_reader_through(reopen_call reopen, std::FILE* file)
{
    const HANDLE own = reopen(handle_of(file));
    return {file, own != INVALID_HANDLE_VALUE ? own : nullptr};
}

namespace {

void* reopen_for_reading(void* stream_handle)
{
    constexpr DWORD shared_for = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    return ReOpenFile(stream_handle, GENERIC_READ, shared_for, 0);
}

}  // namespace

file_reader open_file_reader(std::FILE* file)
{
    return open_file_reader_through(reopen_for_reading, file);
}

void close_file_reader(file_reader& reader)
{
    if (reader.own_handle != nullptr) {
        CloseHandle(static_cast<HANDLE>(reader.own_handle));
    }
    reader.own_handle = nullptr;
}

namespace {

// ReadFile with an offset in its OVERLAPPED reads there on a handle opened for plain
// reads, and returns once it has; at the end of the file it reads none, or fails with
// ERROR_HANDLE_EOF.
std::ptrdiff_t read_from_file(file_reader& reader, std::uint64_t offset, char* buffer, std::size_t size)
{
    const HANDLE handle = reader.own_handle != nullptr ? static_cast<HANDLE>(reader.own_handle) : handle_of(reader.file);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    constexpr std::size_t most_at_once = 1u << 30;
    if (!ReadFile(handle, buffer, static_cast<DWORD>(size < most_at_once ? size : most_at_once), &got, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) {
            return 0;
        }
        errno = EIO;  // not a stale EINTR, which would make the call again
        return -1;
    }
    return static_cast<std::ptrdiff_t>(got);
}

}  // namespace

#else

bool regular_file_size(std::FILE* file, std::uint64_t& size)
{
    size = 0;
    struct stat status {};
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

bool is_directory(std::FILE* file)
{
    struct stat status {};
    return fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode);
}

// Offsets past 2 GiB on 32-bit systems too: the build asks for 64-bit file offsets.
static_assert(sizeof(off_t) >= sizeof(std::uint64_t), "in.txt's offsets need a 64-bit off_t");

file_reader open_file_reader(std::FILE* file)
{
    return {file, nullptr};
}

void close_file_reader(file_reader& reader)
{
    reader.own_handle = nullptr;
}

namespace {

std::ptrdiff_t read_from_file(file_reader& reader, std::uint64_t offset, char* buffer, std::size_t size)
{
    return pread(fileno(reader.file), buffer, size, static_cast<off_t>(offset));
}

}  // namespace

#endif

// Either system's read may read fewer bytes than asked, and POSIX's may be interrupted
// before it reads any: both go on from where they stopped.
std::size_t read_at_through(system_read_at read, file_reader& reader, std::uint64_t offset, char* buffer,
                            std::size_t size, bool& failed)
{
    failed = false;
    std::size_t total = 0;
    while (total < size) {
        const std::ptrdiff_t got = read(reader, offset + total, buffer + total, size - total);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            failed = got < 0;
            return total;
        }
        total += static_cast<std::size_t>(got);
    }
    return total;
}

std::size_t read_at(file_reader& reader, std::uint64_t offset, char* buffer, std::size_t size, bool& failed)
{
    return read_at_through(read_from_file, reader, offset, buffer, size, failed);
}
