#include "decimal_digits.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// The digits' own arithmetic, and the 32-bit targets' path on every build; the digits of
// every kind of count are tested through the line writer, against std::to_chars and a
// slow reference.

namespace {

TEST(decimal_digits, divides_by_ten_to_the_4_exactly_below_ten_to_the_8)
{
    // Every value the writer gives it: the first wrong quotient, if any, is reported.
    std::uint32_t first_wrong = ten_to_the_8;
    for (std::uint32_t value = 0; value < ten_to_the_8 && first_wrong == ten_to_the_8; ++value) {
        if (divide_by_ten_to_the_4(value) != value / ten_to_the_4) {
            first_wrong = value;
        }
    }
    EXPECT_EQ(first_wrong, ten_to_the_8);
}

TEST(decimal_digits, writes_wide_counts_in_32_bit_words_as_the_slow_reference_does)
{
    // The path of the 32-bit targets, on every build: values of every width up to 2^128.
    std::mt19937_64 random(20261222);
    std::vector<rectangle_count> counts{{0, 0},
                                        {0, ten_to_the_8 - 1},
                                        {0, ten_to_the_8},
                                        {0, 999'999'999},
                                        {0, 1'000'000'000},
                                        {UINT64_MAX, UINT64_MAX},
                                        from_decimal("1000000000000000000000000000000000000"),
                                        from_decimal("999999999999999999999999999999999999")};
    for (int bits = 1; bits <= 64; ++bits) {
        for (int i = 0; i < 20; ++i) {
            counts.push_back({random() >> (64 - bits), random() >> (random() % 64)});
            counts.push_back({0, random() >> (64 - bits)});
        }
    }
    for (rectangle_count count : counts) {
        char digits[longest_decimal];
        const char* const end = write_wide_decimal_in_32_bit_words(digits, count);
        ASSERT_EQ(std::string(static_cast<const char*>(digits), end), to_decimal_slowly(count));
    }
}

TEST(decimal_digits, divides_two_words_by_the_normalized_ten_to_the_9_exactly)
{
    // Every build runs it, though only 32-bit ones divide this way: the edges of the
    // dividend's words, each multiple of the divisor near them and next to it, then
    // values at random.
    constexpr std::uint64_t divisor = normalized_ten_to_the_9;
    std::vector<std::uint64_t> dividends;
    for (std::uint64_t high : {std::uint64_t{0}, std::uint64_t{1}, divisor / 2, divisor - 1}) {
        for (std::uint64_t low : {std::uint64_t{0}, std::uint64_t{1}, divisor - 1, divisor, std::uint64_t{UINT32_MAX}}) {
            dividends.push_back((high << 32) | low);
        }
    }
    for (std::uint64_t multiple : {divisor, divisor * 7, (divisor << 32) / divisor / 3 * divisor, (divisor - 1) << 32}) {
        dividends.insert(dividends.end(), {multiple - 1, multiple, multiple + 1});
    }
    std::mt19937_64 random(20261222);
    for (int i = 0; i < 1'000'000; ++i) {
        dividends.push_back(random() % (divisor << 32));
    }
    for (std::uint64_t dividend : dividends) {
        const quotient_and_remainder got = divide_by_normalized_ten_to_the_9(static_cast<std::uint32_t>(dividend >> 32),
                                                                             static_cast<std::uint32_t>(dividend));
        ASSERT_EQ(got.quotient, dividend / divisor) << dividend;
        ASSERT_EQ(got.remainder, dividend % divisor) << dividend;
    }
}

}  // namespace
