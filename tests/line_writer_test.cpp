#include "line_writer.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Writes each count through a writer whose block is as small as it may be, so that
// every line goes to the file on its own, and returns what reached the file.
std::string written(const std::vector<rectangle_count>& counts, bool& finished)
{
    std::FILE* file = std::tmpfile();
    char block[longest_line];
    line_writer writer = start_writing(file, block, sizeof block);
    for (rectangle_count count : counts) {
        write_line(writer, count);
    }
    std::fflush(file);
    std::rewind(file);
    // Read it back before finish_writing closes it: the last block is still ours.
    std::string bytes = rest_of(file);
    bytes.append(writer.block, writer.position);
    finished = finish_writing(writer);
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
    // Opened for reading only: writing to it fails.
    file = std::fopen(name, "rb");
    ASSERT_NE(file, nullptr);
    char block[longest_line];
    line_writer writer = start_writing(file, block, sizeof block);
    write_line(writer, {0, 12345});
    EXPECT_TRUE(writer.failed);  // a whole block was due: its write failed at once
    EXPECT_FALSE(finish_writing(writer));
    std::remove(name);
}

}  // namespace
