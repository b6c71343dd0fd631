#include "number_reader.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// Block sizes small enough that every token, sign and run of white space crosses a
// block end somewhere, and the size the program uses.
constexpr std::size_t block_sizes[] = {1, 2, 3, 7, 64, 64 * 1024};

struct stream_case {
    const char* name;
    std::string bytes;
    std::vector<std::int32_t> numbers;  // read before the reader says there are no more
};

const stream_case stream_cases[] = {
    {"empty", "", {}},
    {"white space only", " \t\n\v\f\r", {}},
    {"every kind of white space", "\t1\n2\v3\f4\r5 6\r\n7", {1, 2, 3, 4, 5, 6, 7}},
    {"signs", "+1 -1 +0 -0", {1, -1, 0, 0}},
    {"leading zeros", "007 -0000000000000000000000042", {7, -42}},
    {"range edges", "2147483647 -2147483648", {2147483647, INT32_MIN}},
    {"just above the range", "1 2147483648", {1}},
    {"just below the range", "1 -2147483649", {1}},
    {"far beyond the range", "1 123456789012345678901234567890", {1}},
    {"lone sign", "1 + 2", {1}},
    {"sign at the end", "1 -", {1}},
    {"doubled sign", "1 -+2", {1}},
    {"digits stop at a letter", "12x 3", {12}},
    {"digits stop at a NUL byte", std::string("12\0 3", 5), {12}},
    {"byte 255", "4 \xff 5", {4}},
    {"no separator after a sign", "3-4", {3, -4}},
};

TEST(number_reader, reads_what_percent_d_reads_for_every_block_size)
{
    for (const stream_case& c : stream_cases) {
        for (std::size_t block_size : block_sizes) {
            SCOPED_TRACE(testing::Message() << c.name << ", blocks of " << block_size);
            const reading got = read_all(c.bytes, block_size);
            EXPECT_EQ(got.numbers, c.numbers);
            EXPECT_EQ(got, read_as_percent_d(c.bytes));
            EXPECT_EQ(read_all_in_pairs(c.bytes, block_size), in_pairs(got));
        }
    }
}

TEST(number_reader, reads_pairs_that_meet_a_block_end_anywhere)
{
    // Each line slides over the end of a block one byte at a time, so that the end falls
    // before, inside and after each of its tokens; the longest lines reach the most bytes
    // a pair read whole may take, and one more digit than it takes. CR LF and signs, the
    // range edges and one past them, and leading zeros to ten and eleven digits.
    const char* const lines[] = {"\n1 2", "\n303 303", "\n123456789 987654321", "\n123456789 1234567890",
                                 "\n1234567890 1", "\n-5 +5", "\r\n-2147483648 2147483647", "\r\n-7 -0",
                                 "\r\r\n1 2", "\r5 6", "\n0000000001 00000000001", "\n-2147483647 -2147483648",
                                 "\n2147483648 1", "\n1 -2147483649", "\n214748365 2147483650", "\n- 1"};
    constexpr std::size_t block_size = 64;
    for (const char* line : lines) {
        for (std::size_t offset = 0; offset <= block_size; ++offset) {
            const std::string bytes = std::string(offset, ' ') + line + line + "\n";
            SCOPED_TRACE(testing::Message() << "line " << line + 1 << ", " << offset << " spaces first");
            EXPECT_EQ(read_all_in_pairs(bytes, block_size), in_pairs(read_as_percent_d(bytes)));
        }
    }
}

TEST(number_reader, leaves_the_byte_after_a_number_unread)
{
    const std::string bytes = "  -12x";
    std::FILE* file = file_holding(bytes);
    tight_block<char> block = tight_block_of<char>(2 + block_padding);
    number_reader reader = start_reading(file, block.data(), 2);
    EXPECT_EQ(read_number(reader), -12);
    EXPECT_EQ(bytes_consumed(reader), 5u);
    EXPECT_EQ(read_number(reader), std::nullopt);
    EXPECT_TRUE(intact(block));
    std::fclose(file);
}

TEST(number_reader, reports_a_file_that_cannot_be_read)
{
    const char* const name = "number_reader_test.tmp";
    std::FILE* file = std::fopen(name, "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("1 2 3", file);
    std::fclose(file);
    // Opened for appending only: reading it fails.
    file = std::fopen(name, "ab");
    ASSERT_NE(file, nullptr);
    tight_block<char> block = tight_block_of<char>(64 + block_padding);
    number_reader reader = start_reading(file, block.data(), 64);
    EXPECT_EQ(read_number(reader), std::nullopt);
    // Not every C library sets the error flag here (Windows' reports an end instead);
    // where it does, the reader must have seen it.
    EXPECT_EQ(reader.read_failed, std::ferror(file) != 0);
    std::fclose(file);
    std::remove(name);
}

#if defined(__GLIBC__)
// A stream that delivers bytes at most chunk at a time, as a pipe or a network file
// system may, and then fails, as a disk with a bad sector does. Chunks smaller than a
// block make a read that comes back short and a failure inside one fread.
struct failing_source {
    std::string bytes;
    std::size_t chunk;
    std::size_t delivered = 0;
};

std::FILE* stream_failing_after(failing_source& source)
{
    cookie_io_functions_t functions{};
    functions.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
        auto& from = *static_cast<failing_source*>(cookie);
        const std::size_t left = from.bytes.size() - from.delivered;
        if (left == 0) {
            errno = EIO;
            return -1;
        }
        const std::size_t got = std::min({size, left, from.chunk});
        from.bytes.copy(buffer, got, from.delivered);
        from.delivered += got;
        return static_cast<ssize_t>(got);
    };
    return fopencookie(&source, "r", functions);
}

TEST(number_reader, reads_every_number_delivered_before_a_failed_read)
{
    // What the reader must give: the numbers of the delivered bytes, but for one that
    // touches their end, since more digits might have followed.
    struct failure_case {
        const char* name;
        std::string delivered;
        std::vector<std::int32_t> numbers;
    };
    const failure_case cases[] = {
        {"inside a token", "3\n1 1\n2 2\n30", {3, 1, 1, 2, 2}},
        {"inside a sign", "3\n1 1\n-", {3, 1, 1}},
        {"between tokens", "3\n1 1\n2 2\n", {3, 1, 1, 2, 2}},
        {"after the last pair", "2\n1 1\n2 2\n", {2, 1, 1, 2, 2}},
        {"after CR", "2\r\n1 1\r\n2 2\r", {2, 1, 1, 2, 2}},
        {"nothing delivered", "", {}},
    };
    for (const failure_case& c : cases) {
        for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{4096}}) {
            for (std::size_t block_size : block_sizes) {
                SCOPED_TRACE(testing::Message() << c.name << ", chunks of " << chunk << ", blocks of " << block_size);
                failing_source source{c.delivered, chunk};
                std::FILE* file = stream_failing_after(source);
                ASSERT_NE(file, nullptr);
                tight_block<char> block = tight_block_of<char>(block_size + block_padding);
                number_reader reader = start_reading(file, block.data(), block_size);
                std::vector<std::int32_t> numbers;
                while (const std::optional<std::int32_t> value = read_number(reader)) {
                    numbers.push_back(*value);
                }
                EXPECT_EQ(numbers, c.numbers);
                EXPECT_TRUE(reader.read_failed);
                std::fclose(file);

                // In pairs, the fast path included: the same numbers, up to the last whole pair.
                failing_source again{c.delivered, chunk};
                file = stream_failing_after(again);
                reader = start_reading(file, block.data(), block_size);
                std::vector<std::int32_t> paired;
                number_pair pair{0, 0};
                while (read_pair(reader, pair)) {
                    paired.insert(paired.end(), {pair.first, pair.second});
                }
                std::vector<std::int32_t> whole_pairs = c.numbers;
                whole_pairs.resize(whole_pairs.size() / 2 * 2);
                EXPECT_EQ(paired, whole_pairs);
                EXPECT_TRUE(intact(block));
                std::fclose(file);

                // Through the loop of reading, as both roads read: the same numbers,
                // then a refusal, never the end of the input, which a failure is not.
                failing_source looped{c.delivered, chunk};
                file = stream_failing_after(looped);
                reader = start_reading(file, block.data(), block_size);
                tight_block<std::int32_t> values = tight_block_of<std::int32_t>(64 + batch_dimensions_size);
                const numbers_read got = read_numbers(reader, read_no_pair_batch, values.data(), 64);
                EXPECT_EQ(std::vector<std::int32_t>(values.data(), values.data() + got.count), c.numbers);
                EXPECT_EQ(got.end, numbers_end::refused);
                EXPECT_TRUE(intact(block) && intact(values));
                std::fclose(file);
            }
        }
    }
}

// A stream whose reads are interrupted by a signal before they deliver any (EINTR), one
// call in every, the others delivering at most chunk bytes.
struct interrupted_source {
    std::string bytes;
    std::size_t chunk;
    unsigned every;
    std::size_t delivered = 0;
    unsigned calls = 0;
};

std::FILE* stream_interrupted_now_and_then(interrupted_source& source)
{
    cookie_io_functions_t functions{};
    functions.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
        auto& from = *static_cast<interrupted_source*>(cookie);
        if (from.calls++ % from.every == 0) {
            errno = EINTR;
            return -1;
        }
        const std::size_t got = std::min({size, from.bytes.size() - from.delivered, from.chunk});
        from.bytes.copy(buffer, got, from.delivered);
        from.delivered += got;
        return static_cast<ssize_t>(got);
    };
    return fopencookie(&source, "r", functions);
}

TEST(number_reader, reads_on_after_an_interrupted_read)
{
    // Interrupted reads, which the C library takes for failed ones, are made again: the
    // numbers of "%d" and no failure, one by one and in pairs, whatever the chunks and
    // the blocks, with the first read and every second or third one interrupted.
    std::string bytes = "40\n";
    for (int i = 0; i < 40; ++i) {
        bytes += std::to_string(i * 7919 % 1000 - 500) + (i % 3 == 0 ? "\r\n" : " ") + std::to_string(i) + "\n";
    }
    const reading expected = read_as_percent_d(bytes);
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{4096}}) {
        for (const unsigned every : {2u, 3u}) {
            for (const std::size_t block_size : block_sizes) {
                SCOPED_TRACE(testing::Message() << "chunks of " << chunk << ", one read in " << every
                                                << " interrupted, blocks of " << block_size);
                for (const bool paired : {false, true}) {
                    interrupted_source source{bytes, chunk, every};
                    std::FILE* file = stream_interrupted_now_and_then(source);
                    ASSERT_NE(file, nullptr);
                    tight_block<char> block = tight_block_of<char>(block_size + block_padding);
                    number_reader reader = start_reading(file, block.data(), block_size);
                    std::vector<std::int32_t> numbers;
                    number_pair pair{0, 0};
                    while (paired && read_pair(reader, pair)) {
                        numbers.insert(numbers.end(), {pair.first, pair.second});
                    }
                    while (const std::optional<std::int32_t> value = paired ? std::nullopt : read_number(reader)) {
                        numbers.push_back(*value);
                    }
                    EXPECT_EQ(numbers, paired ? in_pairs(expected).numbers : expected.numbers);
                    EXPECT_FALSE(reader.read_failed);
                    EXPECT_TRUE(intact(block));
                    std::fclose(file);
                }
            }
        }
    }
}

#endif

// Random streams of the tokens that a reader gets wrong: signs alone or doubled,
// leading zeros by the thousand, numbers around the range edges and far beyond, every
// kind of white space, bytes 0 and 255, letters, cut off anywhere.
std::string random_stream(std::mt19937& random)
{
    static const char* const pieces[] = {
        " ", "\t", "\n", "\r\n", "\v", "\f", "\r", "+", "-", "--", "+-", "x", "\xff",
        "0", "7", "42", "2147483647", "2147483648", "-2147483648", "-2147483649",
        "99999999999", "4294967296", "4294967297", "18446744073709551616",
        "123456789012345678901234567890"};
    constexpr std::size_t piece_count = sizeof pieces / sizeof pieces[0];
    std::string bytes;
    const std::size_t tokens = random() % 40;
    for (std::size_t i = 0; i < tokens; ++i) {
        switch (random() % 8) {
        case 0:
            bytes.append(random() % 3000, '0');
            break;
        case 1:
            bytes.push_back('\0');
            break;
        case 2:
            bytes += std::to_string(static_cast<std::int64_t>(INT32_MAX) - 3 +
                                    static_cast<std::int64_t>(random() % 7));
            break;
        default:
            bytes += pieces[random() % piece_count];
        }
        if (random() % 2 == 0) {
            bytes.push_back(' ');
        }
    }
    bytes.resize(random() % (bytes.size() + 1));
    return bytes;
}

TEST(number_reader, agrees_with_the_c_library_on_random_streams)
{
    std::mt19937 random(20261222);
    for (int round = 0; round < 3000; ++round) {
        const std::string bytes = random_stream(random);
        const reading expected = read_as_percent_d(bytes);
        for (std::size_t block_size : block_sizes) {
            ASSERT_EQ(read_all(bytes, block_size), expected)
                << "round " << round << ", blocks of " << block_size;
            ASSERT_EQ(read_all_in_pairs(bytes, block_size), in_pairs(expected))
                << "round " << round << ", in pairs, blocks of " << block_size;
        }
    }
}

TEST(number_reader, reads_each_shape_of_pair_at_every_offset_across_a_block_end)
{
    // Each pair of edge numbers, after a line end of CR LF (which the fast path of a pair
    // passes over), a lone CR, one blank or two bytes of white space, and twice, so that
    // a block's end falls at every byte of the first and at other bytes of the second,
    // after a pair, 7 8, that leading blanks move along. Read one by one, in pairs and
    // through the loop of reading with the portable batch reader, in blocks of 1 and 7
    // bytes, where every byte is near an end, and of 41, where a pair that the fast path
    // takes, of up to short_pair_reach bytes, starts 25 bytes and fewer before the end.
    const std::vector<std::string> numbers = edge_numbers();
    const std::vector<std::string> shapes = pair_shapes({"\r\n", "\r", " ", "\t\v"}, numbers, numbers);
    int readings = 0;
    for (const std::size_t block_size : {std::size_t{1}, std::size_t{7}, std::size_t{41}}) {
        for (const std::string& shape : shapes) {
            constexpr std::size_t lead = 3;  // "7 8"
            const std::size_t first = std::max(lead, block_size > shape.size() ? block_size - shape.size() - 1 : 0);
            for (std::size_t start = first; start <= std::max(first, block_size + 1); ++start) {
                const std::string bytes = std::string(start - lead, ' ') + "7 8" + shape + shape + "\n";
                SCOPED_TRACE(testing::Message() << "[" << escaped(bytes) << "] in blocks of " << block_size);
                const reading expected = read_as_percent_d(bytes);
                ASSERT_EQ(read_all(bytes, block_size, bytes_from::memory), expected);
                ASSERT_EQ(read_all_in_pairs(bytes, block_size, bytes_from::memory), in_pairs(expected));
                const numbers_reading looped = read_all_with_read_numbers(bytes, block_size, read_no_pair_batch, 2, 256);
                ASSERT_EQ(looped.numbers, expected.numbers);
                ASSERT_EQ(looped.end, numbers_end_of(bytes, expected));
                ASSERT_FALSE(looped.stopped_at_the_limit_short);
                ASSERT_TRUE(looped.blocks_intact);
                ++readings;
            }
        }
    }
    EXPECT_GT(readings, 100000);
}

}  // namespace
