// Reads of a file at given offsets, as the parallel road's workers make them, each
// through a reader of its own.

#include "positioned_file.hpp"
#include "test_support.hpp"
#include "worker_threads.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

std::string random_bytes(std::size_t size)
{
    std::mt19937 random(20261226);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

// Reads through reader of the file that holds bytes, at the offsets of each kind and
// at many more at random, whatever the stream's own position.
void expect_reads_at_each_offset(file_reader& reader, const std::string& bytes)
{
    struct read_case {
        std::uint64_t offset;
        std::size_t size;
        std::size_t expected;  // bytes there
    };
    const std::uint64_t end = bytes.size();
    std::vector<read_case> cases = {
        {0, 0, 0},
        {0, 1, 1},
        {0, bytes.size(), bytes.size()},
        {54'321, 4'000, 4'000},
        {end - 1, 10, 1},        // the end of the file cuts it short
        {end, 10, 0},
        {end + 77, 10, 0},
        {(std::uint64_t{1} << 32) + 5, 10, 0},  // past 4 GiB: not byte 5
    };
    std::mt19937 random(30);
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t offset = random() % (end + 100);
        const std::size_t size = random() % 5000;
        const std::size_t there = offset >= end ? 0 : static_cast<std::size_t>(end - offset);
        cases.push_back({offset, size, std::min(size, there)});
    }
    std::vector<char> buffer(bytes.size() + 10);
    for (const read_case& read : cases) {
        bool failed = true;
        const std::size_t got = read_at(reader, read.offset, buffer.data(), read.size, failed);
        EXPECT_FALSE(failed) << "at " << read.offset;
        ASSERT_EQ(got, read.expected) << "at " << read.offset;
        if (got > 0) {
            EXPECT_EQ(std::string(buffer.data(), got), bytes.substr(static_cast<std::size_t>(read.offset), got))
                << "at " << read.offset;
        }
    }
}

TEST(positioned_file, reads_what_lies_at_each_offset)
{
    const std::string bytes = random_bytes(100'000);
    std::FILE* file = file_holding(bytes);
    ASSERT_NE(file, nullptr);
    std::uint64_t size = 0;
    EXPECT_TRUE(regular_file_size(file, size));
    EXPECT_EQ(size, bytes.size());
    file_reader reader = open_file_reader(file);
    expect_reads_at_each_offset(reader, bytes);
    close_file_reader(reader);
    std::fclose(file);
}

#ifdef _WIN32
// Where the stream's handle cannot be reopened, a reader reads through it: the same
// bytes, and the stream's handle stays open once the reader is done.
TEST(positioned_file, reads_through_the_streams_handle_where_it_cannot_have_its_own)
{
    const std::string bytes = random_bytes(100'000);
    std::FILE* file = file_holding(bytes);
    ASSERT_NE(file, nullptr);
    file_reader reader = open_file_reader_through([](void*) -> void* { return INVALID_HANDLE_VALUE; }, file);
    EXPECT_EQ(reader.own_handle, nullptr);
    expect_reads_at_each_offset(reader, bytes);
    close_file_reader(reader);
    std::rewind(file);
    EXPECT_TRUE(rest_of(file) == bytes);
    std::fclose(file);
}
#endif

// One call of the scripted positioned read: it reads at most `most` bytes of the file
// from the offset it is given, none at the end of the file (most 0), or, where error is
// not 0, fails with it.
struct read_call {
    std::ptrdiff_t most;
    int error;
};

struct read_script {
    std::string file;
    std::vector<read_call> calls;
    std::size_t made;  // calls, the one past the script's included
};

read_script script;

std::ptrdiff_t scripted_read(file_reader&, std::uint64_t offset, char* buffer, std::size_t size)
{
    if (script.made++ == script.calls.size()) {
        errno = EIO;  // a call more than the case has: the loop would go on for ever
        return -1;
    }
    const read_call call = script.calls[script.made - 1];
    if (call.error != 0) {
        errno = call.error;
        return -1;
    }
    const std::size_t there = offset < script.file.size() ? script.file.size() - static_cast<std::size_t>(offset) : 0;
    const std::size_t got = std::min({size, there, static_cast<std::size_t>(call.most)});
    script.file.copy(buffer, got, static_cast<std::size_t>(offset));
    return static_cast<std::ptrdiff_t>(got);
}

TEST(read_at, completes_short_and_interrupted_reads_and_stops_at_the_end_or_a_failure)
{
    // Reads of 20 bytes from offset 5 of a file of 40, each call as the case says: the
    // bytes that the calls read, each from where the one before stopped.
    constexpr std::ptrdiff_t all = 1 << 20;
    const std::string file = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    constexpr std::uint64_t offset = 5;
    constexpr std::size_t size = 20;
    struct read_case {
        const char* name;
        std::vector<read_call> calls;  // each one made, no more
        std::size_t got;
        bool failed;
    };
    const std::vector<read_case> cases = {
        {"read at once", {{all, 0}}, size, false},
        {"read a few bytes at a time", {{3, 0}, {1, 0}, {7, 0}, {all, 0}}, size, false},
        {"a byte at a time", std::vector<read_call>(size, {1, 0}), size, false},
        {"interrupted before each call that reads some", {{0, EINTR}, {0, EINTR}, {5, 0}, {0, EINTR}, {all, 0}}, size, false},
        {"at the end of the file after a short read", {{4, 0}, {0, 0}}, 4, false},
        {"at the end after an interrupted one", {{6, 0}, {0, EINTR}, {0, 0}}, 6, false},
        {"failing at once", {{0, EIO}}, 0, true},
        {"failing after a short read", {{4, 0}, {0, EIO}}, 4, true},
        {"failing after an interrupted one", {{6, 0}, {0, EINTR}, {0, EIO}}, 6, true},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.name);
        script = {file, c.calls, 0};
        errno = 0;
        std::string buffer(size, '.');
        file_reader reader{nullptr, nullptr};
        bool failed = !c.failed;
        EXPECT_EQ(read_at_through(scripted_read, reader, offset, buffer.data(), size, failed), c.got);
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(script.made, c.calls.size());
        EXPECT_EQ(buffer.substr(0, c.got), file.substr(offset, c.got));
    }
}

// Threads that read the whole file at once between them, in turns of a chunk each, at
// offsets all over it: each with a reader of its own, as a worker has.
struct chunk_reader {
    std::FILE* file;
    std::uint32_t first;
    std::uint32_t every;
    std::string read;  // its chunks, one after the other
    bool failed;
};

constexpr std::size_t chunk_size = 1000;

void* read_chunks(void* argument)
{
    auto& chunks = *static_cast<chunk_reader*>(argument);
    file_reader reader = open_file_reader(chunks.file);
    char buffer[chunk_size];
    for (std::uint64_t chunk = chunks.first;; chunk += chunks.every) {
        bool failed = false;
        const std::size_t got = read_at(reader, chunk * chunk_size, buffer, chunk_size, failed);
        chunks.failed |= failed;
        chunks.read.append(buffer, got);
        if (got < chunk_size) {
            break;
        }
    }
    close_file_reader(reader);
    return nullptr;
}

TEST(positioned_file, readers_on_threads_at_once_leave_the_stream_where_it_was)
{
    const std::string bytes = random_bytes(200'500);
    std::FILE* file = file_holding(bytes);
    ASSERT_NE(file, nullptr);
    char first[10];
    ASSERT_EQ(std::fread(first, 1, sizeof first, file), sizeof first);
    constexpr std::uint32_t threads = 4;
    chunk_reader readers[threads];
    worker_thread started[threads];
    for (std::uint32_t i = 0; i < threads; ++i) {
        readers[i] = {file, i, threads, {}, false};
        ASSERT_TRUE(start_thread(started[i], read_chunks, &readers[i]));
    }
    for (worker_thread& thread : started) {
        join_thread(thread);
    }
    for (std::uint32_t i = 0; i < threads; ++i) {
        std::string expected;
        for (std::size_t offset = i * chunk_size; offset < bytes.size(); offset += threads * chunk_size) {
            expected += bytes.substr(offset, chunk_size);
        }
        EXPECT_FALSE(readers[i].failed);
        EXPECT_TRUE(readers[i].read == expected) << "reader " << i << " read " << readers[i].read.size() << " bytes";
    }
    // The stream reads on from where it was, whatever the readers' reads.
    const std::string rest = rest_of(file);
    EXPECT_TRUE(rest == bytes.substr(sizeof first)) << "the stream read " << rest.size() << " bytes on";
    std::fclose(file);
}

}  // namespace
