#include "direct_write.hpp"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

#ifdef _WIN32

bool write_directly(std::FILE* file, const char* bytes, std::size_t size)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    while (size > 0) {
        constexpr std::size_t most_at_once = 1u << 30;
        const auto wanted = static_cast<DWORD>(size < most_at_once ? size : most_at_once);
        DWORD written = 0;
        if (!WriteFile(handle, bytes, wanted, &written, nullptr) || written == 0) {
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

#else

bool write_directly(std::FILE* file, const char* bytes, std::size_t size)
{
    const int descriptor = fileno(file);
    while (size > 0) {
        const ssize_t written = write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

#endif
