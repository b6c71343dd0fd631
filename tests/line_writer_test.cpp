#include "line_writer.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Writes each count through a writer whose block is as small as it may be, so that
// every line goes to the file on its own, and returns what reached the file; finished
// says whether the writer said so and nothing was written past its block.
std::string written(const std::vector<rectangle_count>& counts, bool& finished)
{
    std::FILE* file = temporary_file();
    tight_block<char> block = tight_block_of<char>(longest_line);
    line_writer writer = start_writing(file, block.data(), block.size);
    for (rectangle_count count : counts) {
        write_line(writer, count);
    }
    std::fflush(file);
    std::rewind(file);
    // Read it back before finish_writing closes it: the last block is still ours.
    std::string bytes = rest_of(file);
    bytes.append(writer.block, writer.position);
    finished = finish_writing(writer) && intact(block);
    return bytes;
}

std::string expected_lines(const std::vector<std::string>& numbers)
{
    std::string lines;
    for (const std::string& number : numbers) {
        lines += number + line_end;
    }
    return lines;
}

std::string with_to_chars(std::uint64_t value)
{
    char digits[20];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, result.ptr);
}

void expect_lines(const std::vector<rectangle_count>& counts, const std::vector<std::string>& numbers)
{
    bool finished = false;
    EXPECT_EQ(written(counts, finished), expected_lines(numbers));
    EXPECT_TRUE(finished);
}

TEST(line_writer, writes_powers_of_ten_and_their_neighbours)
{
    std::vector<rectangle_count> counts{{0, 0}, {0, 1}, {0, 2}};
    std::vector<std::string> numbers{"0", "1", "2"};
    for (std::size_t zeros = 1; zeros <= 38; ++zeros) {
        std::string power(zeros + 1, '0');
        power[0] = '1';
        std::string above = power;
        above.back() = '1';
        const rectangle_count value = from_decimal(power);
        // No power of ten above 1 has a zero low half, so these do not borrow or carry.
        counts.insert(counts.end(), {{value.high, value.low - 1}, value, {value.high, value.low + 1}});
        numbers.insert(numbers.end(), {std::string(zeros, '9'), power, above});
    }
    expect_lines(counts, numbers);
}

TEST(line_writer, writes_the_extremes_of_every_half)
{
    expect_lines({{0, UINT64_MAX}, {1, 0}, {UINT64_MAX, UINT64_MAX}, {UINT64_MAX, 0}, {0x4000000000000000u, 0}},
                 {"18446744073709551615", "18446744073709551616", "340282366920938463463374607431768211455",
                  "340282366920938463444927863358058659840", "85070591730234615865843651857942052864"});
}

TEST(line_writer, agrees_with_to_chars_on_values_of_every_width)
{
    std::mt19937_64 random(20261222);
    std::vector<rectangle_count> counts;
    std::vector<std::string> numbers;
    for (int bits = 1; bits <= 64; ++bits) {
        for (int i = 0; i < 50; ++i) {
            const std::uint64_t value = random() >> (64 - bits);
            counts.push_back({0, value});
            numbers.push_back(with_to_chars(value));
        }
    }
    expect_lines(counts, numbers);
}

TEST(line_writer, agrees_with_a_slow_reference_past_64_bits)
{
    std::mt19937_64 random(20261222);
    std::vector<rectangle_count> counts;
    std::vector<std::string> numbers;
    for (int bits = 1; bits <= 64; ++bits) {
        for (int i = 0; i < 20; ++i) {
            const rectangle_count value{random() >> (64 - bits), random() >> (random() % 64)};
            counts.push_back(value);
            numbers.push_back(to_decimal_slowly(value));
        }
    }
    expect_lines(counts, numbers);
}

TEST(line_writer, reports_a_file_that_refuses_writes)
{
    const char* const name = "line_writer_test.tmp";
    std::FILE* file = std::fopen(name, "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    // Each way into the file: a line that fills the block, lines of any width and
    // narrow ones, and bytes written straight.
    const std::vector<bool (*)(line_writer&)> writes = {
        [](line_writer& writer) { return write_line(writer, {0, 12345}); },
        [](line_writer& writer) {
            const rectangle_count counts[] = {{0, 12345}, {0, 6789}};
            return write_lines(writer, counts, 2);
        },
        [](line_writer& writer) {
            const std::uint32_t counts[] = {12345, 6789};
            return write_narrow_lines(writer, counts, 2);
        },
        [](line_writer& writer) { return write_bytes(writer, "12345\n", 6); },
    };
    for (const auto write : writes) {
        // Opened for reading only: writing to it fails.
        file = std::fopen(name, "rb");
        ASSERT_NE(file, nullptr);
        tight_block<char> block = tight_block_of<char>(longest_line);
        line_writer writer = start_writing(file, block.data(), block.size);
        EXPECT_FALSE(write(writer));
        EXPECT_TRUE(writer.failed);  // the write was due at once, and failed
        EXPECT_FALSE(finish_writing(writer));
        EXPECT_TRUE(intact(block));
    }
    std::remove(name);
}

TEST(line_writer, writes_bytes_after_every_line_before_them)
{
    // Lines through the stream, some still in its buffer and some in the writer's
    // block, then bytes written straight past both, in turn: the file holds them in
    // the order they were written.
    const char* const name = "line_writer_bytes_test.tmp";
    std::FILE* file = std::fopen(name, "wb");
    ASSERT_NE(file, nullptr);
    tight_block<char> block = tight_block_of<char>(2 * longest_line);
    line_writer writer = start_writing(file, block.data(), block.size);
    std::string expected;
    for (std::uint64_t turn = 0; turn < 6; ++turn) {
        for (std::uint64_t value = 0; value < turn * 7; ++value) {
            EXPECT_TRUE(write_line(writer, {0, value * 1'000'003}));
            expected += with_to_chars(value * 1'000'003) + line_end;
        }
        std::string bytes = "bytes of turn ";
        bytes += with_to_chars(turn) + line_end;
        EXPECT_TRUE(write_bytes(writer, bytes.data(), bytes.size()));
        expected += bytes;
    }
    EXPECT_TRUE(write_line(writer, {0, 42}));
    expected += with_to_chars(42) + line_end;
    EXPECT_TRUE(finish_writing(writer));
    EXPECT_TRUE(intact(block));
    file = std::fopen(name, "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(rest_of(file), expected);
    std::fclose(file);
    std::remove(name);
}

// What a writer with a block of capacity bytes puts in its file for items written in
// groups of random sizes, by write_group.
template <typename item, typename writing>
std::string written_in_groups(std::size_t capacity, const std::vector<item>& items, std::mt19937_64& random,
                              writing write_group)
{
    std::FILE* file = temporary_file();
    tight_block<char> block = tight_block_of<char>(capacity);
    line_writer writer = start_writing(file, block.data(), capacity);
    for (std::size_t first = 0; first < items.size();) {
        const auto group = std::min(static_cast<std::size_t>(1 + random() % 40), items.size() - first);
        EXPECT_TRUE(write_group(writer, items.data() + first, static_cast<int>(group)));
        first += group;
    }
    std::fflush(file);
    std::rewind(file);
    std::string bytes = rest_of(file);
    bytes.append(writer.block, writer.position);
    EXPECT_TRUE(finish_writing(writer));
    EXPECT_TRUE(intact(block)) << "blocks of " << capacity;
    return bytes;
}

TEST(line_writer, writes_lines_in_groups_as_it_writes_them_one_by_one)
{
    // Narrow counts and now and then a wide one, in groups of every size, through
    // blocks of every size from the least, each block's end falling anywhere; then the
    // narrow ones alone, as a batch of narrow counts writes them, eight at a time where
    // the processor can: the same bytes as one by one.
    std::mt19937_64 random(20261223);
    std::vector<rectangle_count> counts;
    std::vector<std::uint32_t> narrow;
    std::string expected;
    std::string narrow_expected;
    for (int i = 0; i < 5000; ++i) {
        const int bits = static_cast<int>(random() % 34);
        const std::uint64_t value = bits == 0 ? 0 : random() >> (64 - bits);
        counts.push_back(random() % 50 == 0 ? rectangle_count{random() >> 40, random()} : rectangle_count{0, value});
        expected += to_decimal_slowly(counts.back()) + line_end;
        if (counts.back().high == 0 && counts.back().low >> 32 == 0) {
            narrow.push_back(static_cast<std::uint32_t>(counts.back().low));
            narrow_expected += to_decimal_slowly(counts.back()) + line_end;
        }
    }
    constexpr std::size_t least_for_eight = eight_narrow_lines_headroom + longest_line + eight_narrow_lines_room;
    for (std::size_t capacity : {longest_line, least_for_eight - 1, least_for_eight, std::size_t{200}, std::size_t{4096}}) {
        EXPECT_EQ(written_in_groups(capacity, counts, random, write_lines), expected) << "blocks of " << capacity;
        EXPECT_EQ(written_in_groups(capacity, narrow, random, write_narrow_lines), narrow_expected)
            << "narrow, blocks of " << capacity;
    }
}

// The line of a count: std::to_chars's digits below 2^64, the slow reference's above,
// and the line end.
std::string line_of(rectangle_count count)
{
    return (count.high == 0 ? with_to_chars(count.low) : to_decimal_slowly(count)) + line_end;
}

// A count of exactly digits decimal digits, 1 to 39 (below 2^128 since the first is 1),
// whose other digits differ from lane to lane.
rectangle_count count_of_length(std::size_t digits, std::size_t lane)
{
    std::string text = "1";
    for (std::size_t i = 1; i < digits; ++i) {
        text.push_back(static_cast<char>('0' + (i * 7 + lane * 3) % 10));
    }
    return from_decimal(text);
}

// Counts whose lines take exactly size bytes: none for 0, and none at all for a size
// below the least line, which no writer's position can be.
std::vector<rectangle_count> lines_filling(std::size_t size)
{
    std::vector<rectangle_count> counts;
    while (size >= 1 + line_end_size) {
        // The rest in one line where it may be, else a line of ten digits, which leaves
        // room for at least a line more.
        const std::size_t digits = size - line_end_size <= 20 ? size - line_end_size : 10;
        counts.push_back(count_of_length(digits, counts.size()));
        size -= digits + line_end_size;
    }
    return size == 0 ? counts : std::vector<rectangle_count>{};
}

TEST(line_writer, writes_runs_of_lines_that_end_at_every_offset_across_a_block_end)
{
    // Runs of lines of each length, 1 to 39 digits, one by one and the narrow ones eight
    // at once too, after lines that bring the writer to every place of its block where a
    // line may start, so that the run's lines end at every offset up to the block's end
    // and past it, where the block goes to the file; through blocks of the least capacity
    // and one more, of the least for eight lines at once and one byte either side, and
    // of 200. The file holds the lines of std::to_chars and the line end, and nothing is
    // written past the block.
    constexpr std::size_t least_for_eight = eight_narrow_lines_headroom + longest_line + eight_narrow_lines_room;
    constexpr std::size_t run_length = 24;
    std::FILE* file = temporary_file();
    ASSERT_NE(file, nullptr);
    int runs = 0;
    for (const std::size_t capacity : {longest_line, longest_line + 1, least_for_eight - 1, least_for_eight,
                                       least_for_eight + 1, std::size_t{200}}) {
        for (std::size_t digits = 1; digits <= 39; ++digits) {
            for (const bool eight_at_once : {false, true}) {
                if (eight_at_once && digits > 10) {
                    continue;  // not narrow
                }
                std::vector<rectangle_count> run;
                std::vector<std::uint32_t> narrow_run;
                std::string run_lines;
                for (std::size_t lane = 0; lane < run_length; ++lane) {
                    run.push_back(count_of_length(digits, lane));
                    narrow_run.push_back(static_cast<std::uint32_t>(run.back().low));
                    run_lines += line_of(run.back());
                }
                for (std::size_t place = 0; place < capacity; ++place) {
                    const std::vector<rectangle_count> before = lines_filling(place);
                    if (place > 0 && before.empty()) {
                        continue;
                    }
                    SCOPED_TRACE(testing::Message() << "blocks of " << capacity << ", lines of " << digits
                                                    << " digits " << (eight_at_once ? "eight at once" : "one by one")
                                                    << " from " << place);
                    std::fseek(file, 0, SEEK_END);
                    const long file_start = std::ftell(file);
                    tight_block<char> block = tight_block_of<char>(capacity);
                    line_writer writer = start_writing(file, block.data(), capacity);
                    ASSERT_TRUE(write_lines(writer, before.data(), static_cast<int>(before.size())));
                    if (static_cast<std::size_t>(writer.position - writer.block) != place) {
                        break;  // past the last place where a line may start: the block went to the file
                    }
                    ASSERT_TRUE(eight_at_once ? write_narrow_lines(writer, narrow_run.data(), run_length)
                                              : write_lines(writer, run.data(), run_length));
                    write_block(writer);
                    ASSERT_FALSE(writer.failed);
                    ASSERT_TRUE(intact(block));
                    std::string expected;
                    for (const rectangle_count count : before) {
                        expected += line_of(count);
                    }
                    expected += run_lines;
                    std::fflush(file);
                    std::fseek(file, file_start, SEEK_SET);
                    ASSERT_EQ(rest_of(file), expected);
                    ++runs;
                }
            }
        }
    }
    std::fclose(file);
    EXPECT_GT(runs, 10000);
}

#ifdef RECTANGLES_HAS_AVX2_FORMS
TEST(line_writer, writes_eight_lines_at_once_as_to_chars_does)
{
    if (!processor_has_avx2()) {
        GTEST_SKIP() << "this processor has no AVX2";
    }
    // Every value below 10^6, the edges of every power of ten and of 2, and values of
    // every width at random, eight at a time, so that each falls in every lane.
    std::vector<std::uint32_t> values;
    for (std::uint32_t value = 0; value < 1'000'000; ++value) {
        values.push_back(value);
    }
    for (std::uint64_t power = 10; power <= UINT32_MAX; power *= 10) {
        for (std::uint64_t near : {power - 1, power, power + 1}) {
            values.push_back(static_cast<std::uint32_t>(near));
        }
    }
    for (int bit = 0; bit < 32; ++bit) {
        values.insert(values.end(), {(1u << bit) - 1, 1u << bit, (1u << bit) + 1});
    }
    values.push_back(UINT32_MAX);
    std::mt19937 random(20261223);
    for (int i = 0; i < 1'000'000; ++i) {
        values.push_back(static_cast<std::uint32_t>(random()) >> (random() % 32));
    }
    for (int shift = 0; shift < 8; ++shift) {
        for (std::size_t first = static_cast<std::size_t>(shift); first + 8 <= values.size(); first += 8) {
            // The 16 bytes before the lines, and those after them, must be left as they
            // were; the room is the least that the writer gives them, and no more.
            tight_block<char> room = tight_block_of<char>(eight_narrow_lines_headroom + eight_narrow_lines_room);
            std::fill(room.data(), room.data() + room.size, '#');
            char* const lines = room.data() + eight_narrow_lines_headroom;
            const char* const end = write_eight_narrow_lines_avx2(lines, values.data() + first);
            std::string expected;
            for (std::size_t i = first; i < first + 8; ++i) {
                expected += with_to_chars(values[i]) + line_end;
            }
            const char* const room_end = room.data() + room.size;
            ASSERT_TRUE(intact(room) && end <= room_end) << "from value " << first;
            ASSERT_EQ(std::string(static_cast<const char*>(lines), end), expected) << "from value " << first;
            ASSERT_EQ(std::string(room.data(), lines), std::string(eight_narrow_lines_headroom, '#'));
            ASSERT_EQ(std::string(end, room_end), std::string(static_cast<std::size_t>(room_end - end), '#'));
        }
        if (shift > 0) {
            values.resize(values.size() / 8);  // every lane for a few, not all again
        }
    }
}
#endif

}  // namespace
