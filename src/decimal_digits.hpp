#pragma once

#include "processor_features.hpp"
#include "rectangles_in_grid.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The decimal digits of counts, without sign or leading zeros, written at a place of the
// caller's: the one job of turning numbers into text. Where the text goes is the line
// writer's.

// The most bytes that writing a count stores: the 39 digits of 2^128 - 1, and the three
// past them that a copy of four digits at once may write.
constexpr std::size_t longest_decimal = 39 + 3;

// Writes the count's digits at out and returns their end.
inline char* write_decimal(char* out, rectangle_count count);

// Out of line, for write_decimal: the digits of a count of 2^32 or more, in the form
// chosen at start for this processor. Every form writes any count.
char* write_wide_decimal(char* out, rectangle_count count);

// The portable form, in this target's words.
char* write_wide_decimal_portable(char* out, rectangle_count count);

// The portable form as 32-bit targets run it, with no 64-bit division: every build
// tests it.
char* write_wide_decimal_in_32_bit_words(char* out, rectangle_count count);

// On x86-64 only: a 32-bit target splits its columns faster in base 10^9, in 32-bit
// words, than in the base 10^8 that 32 digits in a register need.
#if defined(RECTANGLES_HAS_AVX2_FORMS) && defined(__x86_64__)
#define RECTANGLES_HAS_AVX2_WIDE_DIGITS 1
// write_wide_decimal in AVX2 instructions, which only a processor that has them may
// run. Stores up to 40 bytes from out.
char* write_wide_decimal_avx2(char* out, rectangle_count count);
#endif

#ifdef RECTANGLES_HAS_AVX2_FORMS
#include <immintrin.h>

// Each 16-bit number below 100 as its two digits' values, the tens in the low byte: x *
// 6554 >> 16 is x / 10 in this range. For the AVX2 forms that write digits.
__attribute__((target("avx2"))) inline __m256i two_digits(__m256i below_100)
{
    const __m256i tens = _mm256_mulhi_epu16(below_100, _mm256_set1_epi16(6554));
    const __m256i ones = _mm256_sub_epi16(below_100, _mm256_mullo_epi16(tens, _mm256_set1_epi16(10)));
    return _mm256_or_si256(tens, _mm256_slli_epi16(ones, 8));
}
#endif

constexpr std::uint32_t ten_to_the_4 = 10'000u;
constexpr std::uint32_t ten_to_the_8 = 100'000'000u;

// The four-digit decimal forms of 0 to 9999, leading zeros kept, one after another,
// and four bytes more so that four can be copied from anywhere in the last entry.
inline constexpr auto four_digit_forms = [] {
    std::array<char, 4 * 10'000 + 4> forms{};
    for (std::size_t value = 0; value < 10'000; ++value) {
        forms[4 * value] = static_cast<char>('0' + value / 1000);
        forms[4 * value + 1] = static_cast<char>('0' + value / 100 % 10);
        forms[4 * value + 2] = static_cast<char>('0' + value / 10 % 10);
        forms[4 * value + 3] = static_cast<char>('0' + value % 10);
    }
    return forms;
}();

// Writes exactly four digits of value, below 10^4, leading zeros kept.
inline char* write_four_digits(char* out, std::uint32_t value)
{
    std::memcpy(out, &four_digit_forms[4 * std::size_t{value}], 4);
    return out + 4;
}

// value / 10^4 for value below 10^8, as a multiplication by 2^40 / 10^4 rounded up,
// 109951163, which fits an instruction's 32-bit operand. That overshoots 2^40 / 10^4 by
// less than 0.23, so the product exceeds value * 2^40 / 10^4 by less than 0.23 * 10^8
// < 2^25, and reaching the next multiple of 2^40 would take at least 2^40 / 10^4 >
// 2^26: the quotient is exact. Spelt out, since a compiler may otherwise divide.
inline std::uint32_t divide_by_ten_to_the_4(std::uint32_t value)
{
    constexpr std::uint64_t reciprocal = 109'951'163u;
    return static_cast<std::uint32_t>(value * reciprocal >> 40);
}

struct quotient_and_remainder {
    std::uint32_t quotient;
    std::uint32_t remainder;
};

// 10^9 shifted left until its top bit is set: 10^9 * 2^2 = 4 * 10^9.
constexpr std::uint32_t normalized_ten_to_the_9 = 4'000'000'000u;

// (high * 2^32 + low) divided by normalized_ten_to_the_9, for high below it, in 32-bit
// operations only: a 32-bit target has no instruction to divide 64 bits, and would call
// the runtime library. This is the division of two words by one normalized word of
// Moller and Granlund ("Improved division by invariant integers", 2011, algorithm 4):
// with v = floor((2^64 - 1) / d) - 2^32 for the divisor d, the quotient is estimated
// from one product v * high and corrected at most twice, exactly.
inline quotient_and_remainder divide_by_normalized_ten_to_the_9(std::uint32_t high, std::uint32_t low)
{
    constexpr std::uint32_t d = normalized_ten_to_the_9;
    constexpr std::uint32_t v = 316'718'722u;  // floor((2^64 - 1) / d) - 2^32
    const std::uint64_t estimate = std::uint64_t{v} * high;
    // estimate + (high + 1) * 2^32 + low, in 32-bit words: fraction is the low one.
    const std::uint32_t fraction = static_cast<std::uint32_t>(estimate) + low;
    const std::uint32_t carry = fraction < low ? 1u : 0u;
    std::uint32_t quotient = static_cast<std::uint32_t>(estimate >> 32) + high + carry + 1;
    std::uint32_t remainder = low - quotient * d;  // modulo 2^32, as the algorithm has it
    if (remainder > fraction) {
        --quotient;
        remainder += d;
    }
    if (remainder >= d) {
        ++quotient;
        remainder -= d;
    }
    return {quotient, remainder};
}

// The number of digits of 0 to 9999, at least 1: one load instead of three comparisons.
inline constexpr auto decimal_lengths = [] {
    std::array<std::uint8_t, 10'000> lengths{};
    for (std::size_t value = 0; value < 10'000; ++value) {
        lengths[value] = static_cast<std::uint8_t>(1 + (value >= 10) + (value >= 100) + (value >= 1000));
    }
    return lengths;
}();

// Writes value, below 10^4, without leading zeros; stores four bytes either way.
inline char* write_up_to_four_digits(char* out, std::uint32_t value)
{
    const std::uint32_t length = decimal_lengths[value];
    std::memcpy(out, &four_digit_forms[4 * std::size_t{value} + 4 - length], 4);
    return out + length;
}

// Writes exactly eight digits of value, below 10^8, leading zeros kept.
inline char* write_eight_digits(char* out, std::uint32_t value)
{
    const std::uint32_t upper = divide_by_ten_to_the_4(value);
    out = write_four_digits(out, upper);
    return write_four_digits(out, value - upper * ten_to_the_4);
}

// Writes value, below 10^8, without leading zeros.
inline char* write_up_to_eight_digits(char* out, std::uint32_t value)
{
    if (value < ten_to_the_4) {
        return write_up_to_four_digits(out, value);
    }
    const std::uint32_t upper = divide_by_ten_to_the_4(value);
    out = write_up_to_four_digits(out, upper);
    return write_four_digits(out, value - upper * ten_to_the_4);
}

// The number of decimal digits of value, at least 1, with no branch: a value of b bits
// has as many as 2^(b - 1), or one more if it reaches the one power of ten that may lie
// between 2^(b - 1) and 2^b - 1 (there is at most one: 2^b < 10 * 2^(b - 1)).
struct decimal_lengths_by_width {
    std::array<std::uint8_t, 33> fewest;        // the digits of 2^(b - 1), 1 for b = 0
    std::array<std::uint64_t, 33> next_power;  // the least power of ten above 2^(b - 1)
};

inline constexpr decimal_lengths_by_width lengths_by_width = [] {
    decimal_lengths_by_width table{};
    for (std::size_t width = 0; width <= 32; ++width) {
        const std::uint64_t least = width == 0 ? 0 : std::uint64_t{1} << (width - 1);
        std::uint8_t digits = 1;
        std::uint64_t power = 10;
        for (; power <= least; power *= 10) {
            ++digits;
        }
        table.fewest[width] = digits;
        table.next_power[width] = power;
    }
    return table;
}();

inline std::uint32_t decimal_length(std::uint32_t value)
{
    // 0 and 1 have one digit alike: with the lowest bit set the width is never 0, and
    // the compiler need not test for it.
    const auto width = static_cast<std::size_t>(std::bit_width(value | 1));
    return lengths_by_width.fewest[width] + (value >= lengths_by_width.next_power[width] ? 1u : 0u);
}

// Inline, since it runs once a case: counts below 2^32, in groups of four digits from
// the table, the first without its leading zeros, in 32-bit arithmetic that a 32-bit
// target does in single instructions. Larger ones are rare enough to call out. One
// test of the three upper words tells them apart: fewer instructions on a 32-bit
// target than comparing 64-bit halves.
inline char* write_decimal(char* out, rectangle_count count)
{
    const auto value = static_cast<std::uint32_t>(count.low);
    if ((count.high | (count.low >> 32)) != 0) {
        return write_wide_decimal(out, count);
    }
    if (value < ten_to_the_8) {
        return write_up_to_eight_digits(out, value);
    }
    // At most 42 above the eight digits: one group without leading zeros.
    const std::uint32_t leading = value / ten_to_the_8;
    out = write_up_to_four_digits(out, leading);
    return write_eight_digits(out, value - leading * ten_to_the_8);
}
