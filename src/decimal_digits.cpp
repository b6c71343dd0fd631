#include "decimal_digits.hpp"

#include <cstdint>
#include <cstring>

namespace {

// value / 10^9 and value % 10^9, for value below 4 * 10^9 * 2^30 (about 4.29 * 10^18):
// shifted left by 2, its high word stays below the normalized divisor 4 * 10^9, with
// the same quotient and a remainder 4 times as large.
quotient_and_remainder split_by_ten_to_the_9_in_32_bit_words(std::uint64_t value)
{
    const quotient_and_remainder step =
        divide_by_normalized_ten_to_the_9(static_cast<std::uint32_t>(value >> 30), static_cast<std::uint32_t>(value) << 2);
    return {step.quotient, step.remainder >> 2};
}

// A 64-bit target divides 64 bits by a constant with one multiplication of its own.
quotient_and_remainder split_by_ten_to_the_9_in_64_bit_words(std::uint64_t value)
{
    constexpr std::uint64_t ten_to_the_9 = 1'000'000'000u;
    const std::uint64_t quotient = value / ten_to_the_9;
    return {static_cast<std::uint32_t>(quotient), static_cast<std::uint32_t>(value - quotient * ten_to_the_9)};
}

// Writes group, below 10^9, as exactly nine digits.
char* write_nine_digits(char* out, std::uint32_t group)
{
    const std::uint32_t leading = group / ten_to_the_8;
    *out++ = static_cast<char>('0' + leading);
    return write_eight_digits(out, group - leading * ten_to_the_8);
}

// The count is taken as four 32-bit limbs, x0 + x1 * 2^32 + x2 * 2^64 + x3 * 2^96, and
// each power of 2^32 as its digits in base 10^9:
//   2^32 = 4 * 10^9 + 294967296
//   2^64 = 18 * 10^18 + 446744073 * 10^9 + 709551616
//   2^96 = 79 * 10^27 + 228162514 * 10^18 + 264337593 * 10^9 + 543950336
// Then each base-10^9 digit of the count is a sum of limb * digit products, a column,
// carried into the next with one division of two words by one. Five divisions, where
// dividing the count by 10^9 over and over takes twelve. Every sum stays below 4.29 *
// 10^18, as split_by_ten_to_the_9 needs, with limbs up to 2^32 - 1 and carries below
// 4 * 10^9: the bounds are in the comments. Each division is of 64 bits by a constant:
// a 64-bit target does it with one multiplication, a 32-bit one (which would call the
// runtime library) in 32-bit words. Inline, so that each caller has its own copy: one
// call fewer, eight instructions a wide case on a 32-bit target (callgrind).
template <quotient_and_remainder (*split_by_ten_to_the_9)(std::uint64_t)>
inline char* write_in_base_ten_to_the_9_columns(char* out, rectangle_count count)
{
    const auto x0 = std::uint64_t{static_cast<std::uint32_t>(count.low)};
    const auto x1 = std::uint64_t{static_cast<std::uint32_t>(count.low >> 32)};
    const auto x2 = std::uint64_t{static_cast<std::uint32_t>(count.high)};
    const auto x3 = std::uint64_t{static_cast<std::uint32_t>(count.high >> 32)};
    std::uint32_t groups[5];  // base 10^9, least significant first; (2^128 - 1) / 10^36 < 341

    // Column 0 in two parts: below 2^32 * (1 + 294967296 + 543950336) < 3.61 * 10^18,
    // and below 2^32 * 709551616 + 10^9 < 3.05 * 10^18.
    const quotient_and_remainder first = split_by_ten_to_the_9(x0 + x1 * 294'967'296u + x3 * 543'950'336u);
    const quotient_and_remainder second = split_by_ten_to_the_9(x2 * 709'551'616u + first.remainder);
    groups[0] = second.remainder;
    // Below 2^32 * (4 + 446744073 + 264337593) + 2 * 4.3 * 10^9 < 3.06 * 10^18.
    const quotient_and_remainder third = split_by_ten_to_the_9(std::uint64_t{first.quotient} + second.quotient + x1 * 4u +
                                                               x2 * 446'744'073u + x3 * 264'337'593u);
    groups[1] = third.remainder;
    // Below 2^32 * (18 + 228162514) + 4.3 * 10^9 < 0.99 * 10^18.
    const quotient_and_remainder fourth = split_by_ten_to_the_9(third.quotient + x2 * 18u + x3 * 228'162'514u);
    groups[2] = fourth.remainder;
    // Below 2^32 * 79 + 10^9.
    const quotient_and_remainder fifth = split_by_ten_to_the_9(fourth.quotient + x3 * 79u);
    groups[3] = fifth.remainder;
    groups[4] = fifth.quotient;

    int top = 4;
    while (top > 0 && groups[top] == 0) {
        --top;
    }
    // The highest group without its leading zeros: at most one digit above eight.
    const std::uint32_t leading = groups[top];
    out = leading >= ten_to_the_8 ? write_nine_digits(out, leading) : write_up_to_eight_digits(out, leading);
    while (top > 0) {
        out = write_nine_digits(out, groups[--top]);
    }
    return out;
}

}  // namespace

char* write_wide_decimal_in_32_bit_words(char* out, rectangle_count count)
{
    return write_in_base_ten_to_the_9_columns<split_by_ten_to_the_9_in_32_bit_words>(out, count);
}

char* write_wide_decimal(char* out, rectangle_count count)
{
    if constexpr (has_64_bit_words) {
        return write_in_base_ten_to_the_9_columns<split_by_ten_to_the_9_in_64_bit_words>(out, count);
    } else {
        return write_in_base_ten_to_the_9_columns<split_by_ten_to_the_9_in_32_bit_words>(out, count);
    }
}
