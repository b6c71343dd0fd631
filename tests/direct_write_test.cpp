// Direct writes through a system's write that takes fewer bytes than it is given, is
// interrupted or fails, call by call as each case says.

#include "direct_write.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

namespace {

// One call of the scripted write: it takes at most `most` bytes, or, where error is
// not 0, fails with it.
struct write_call {
    std::ptrdiff_t most;
    int error;
};

constexpr std::ptrdiff_t all = 1 << 20;

struct write_script {
    std::vector<write_call> calls;
    std::size_t made;  // calls, the one past the script's included
    std::string taken;
};

write_script script;

std::ptrdiff_t scripted_write(std::FILE*, const char* bytes, std::size_t size)
{
    if (script.made++ == script.calls.size()) {
        errno = EIO;  // a call more than the case has: the loop would go on for ever
        return -1;
    }
    const write_call call = script.calls[script.made - 1];
    if (call.error != 0) {
        errno = call.error;
        return -1;
    }
    const std::size_t taken = size < static_cast<std::size_t>(call.most) ? size : static_cast<std::size_t>(call.most);
    script.taken.append(bytes, taken);
    return static_cast<std::ptrdiff_t>(taken);
}

struct direct_write_case {
    const char* name;
    std::vector<write_call> calls;  // each one made, no more
    bool written;
    std::size_t taken;  // the bytes the file has at the end
};

TEST(write_directly, completes_short_and_interrupted_writes_and_fails_with_a_failed_one)
{
    const std::string bytes = "12\n345\n6789\n0\n98765\n";
    const std::size_t size = bytes.size();
    const std::vector<direct_write_case> cases = {
        {"taken at once", {{all, 0}}, true, size},
        {"taken a few bytes at a time", {{3, 0}, {1, 0}, {7, 0}, {all, 0}}, true, size},
        {"a byte at a time", std::vector<write_call>(size, {1, 0}), true, size},
        {"interrupted before each call that takes some", {{0, EINTR}, {0, EINTR}, {5, 0}, {0, EINTR}, {all, 0}}, true, size},
        {"failing at once", {{0, EIO}}, false, 0},
        {"failing after a short write", {{4, 0}, {0, ENOSPC}}, false, 4},
        {"failing after an interrupted one", {{6, 0}, {0, EINTR}, {0, EPIPE}}, false, 6},
        {"taking nothing", {{2, 0}, {0, 0}}, false, 2},
    };
    for (const direct_write_case& c : cases) {
        SCOPED_TRACE(c.name);
        script = {c.calls, 0, {}};
        errno = 0;
        EXPECT_EQ(write_directly_through(scripted_write, nullptr, bytes.data(), size), c.written);
        EXPECT_EQ(script.made, c.calls.size());
        EXPECT_EQ(script.taken, bytes.substr(0, c.taken));
    }
}

}  // namespace
