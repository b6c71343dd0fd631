/*
 * Offers the bytes to a system write passed in as a function pointer, again and again until none
 * are left or a call fails, so one loop serves both platforms' calls.
 */
#include "direct_write.hpp"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32

std::ptrdiff_t write_to_file(std::FILE* file, const char* bytes, std::size_t size)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    // Keeps the size within a DWORD: 2^32 bytes would be cast to 0; the caller's loop asks for the
    // rest.
    constexpr std::size_t most_at_once = 1u << 30;
    DWORD written = 0;
    if (!WriteFile(handle, bytes, static_cast<DWORD>(size < most_at_once ? size : most_at_once), &written, nullptr)) {
        errno = EIO;  // not a stale EINTR, which would make the call again
        return -1;
    }
    return static_cast<std::ptrdiff_t>(written);
}

#else

std::ptrdiff_t write_to_file(std::FILE* file, const char* bytes, std::size_t size)
{
    return write(fileno(file), bytes, size);
}

#endif

}  // namespace

bool write_directly_through(system_write write, std::FILE* file, const char* bytes, std::size_t size)
{
    // With size 0 no call is made and the result is true.
    while (size > 0) {
        const std::ptrdiff_t written = write(file, bytes, size);
        // Nothing was taken, so the same bytes are offered again; errno counts only after a
        // negative result.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // Zero ends the loop too, since repeating a call that takes nothing might never finish.
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool write_directly(std::FILE* file, const char* bytes, std::size_t size)
{
    return write_directly_through(write_to_file, file, bytes, size);
}
