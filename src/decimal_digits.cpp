#include "decimal_digits.hpp"

#include <bit>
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

// A count's digits in base 10^8, least significant first: (2^128 - 1) / 10^32 < 3.5 *
// 10^6, so the last group has at most seven decimal digits.
struct base_ten_to_the_8_digits {
    std::uint32_t groups[5];
};

// A column's sum split by 10^8: the carry into the next column, which may pass 2^32,
// and the group's digit. One multiplication on a 64-bit target, which alone takes this
// path.
struct column_split {
    std::uint64_t carry;
    std::uint32_t digit;
};

inline column_split split_column(std::uint64_t sum)
{
    const std::uint64_t carry = sum / ten_to_the_8;
    return {carry, static_cast<std::uint32_t>(sum - carry * ten_to_the_8)};
}

// The count is taken as four 32-bit limbs, x0 + x1 * 2^32 + x2 * 2^64 + x3 * 2^96, and
// each power of 2^32 as its digits in base 10^8:
//   2^32 = 42 * 10^8 + 94967296
//   2^64 = 1844 * 10^16 + 67440737 * 10^8 + 9551616
//   2^96 = 79228 * 10^24 + 16251426 * 10^16 + 43375935 * 10^8 + 43950336
// Then each base-10^8 digit of the count is a sum of limb * digit products, a column,
// carried into the next with one division by 10^8: four, where dividing the count by
// 10^8 over and over takes fourteen. With limbs up to 2^32 - 1 every sum stays below
// 2^64: the bounds are in the comments.
inline base_ten_to_the_8_digits in_base_ten_to_the_8(rectangle_count count)
{
    const auto x0 = std::uint64_t{static_cast<std::uint32_t>(count.low)};
    const auto x1 = std::uint64_t{static_cast<std::uint32_t>(count.low >> 32)};
    const auto x2 = std::uint64_t{static_cast<std::uint32_t>(count.high)};
    const auto x3 = std::uint64_t{static_cast<std::uint32_t>(count.high >> 32)};
    // Below 2^32 * (1 + 94967296 + 9551616 + 43950336) < 6.38 * 10^17.
    const column_split zeroth = split_column(x0 + x1 * 94'967'296u + x2 * 9'551'616u + x3 * 43'950'336u);
    // Below 6.38 * 10^9 + 2^32 * (42 + 67440737 + 43375935) < 4.76 * 10^17.
    const column_split first = split_column(zeroth.carry + x1 * 42u + x2 * 67'440'737u + x3 * 43'375'935u);
    // Below 4.76 * 10^9 + 2^32 * (1844 + 16251426) < 6.99 * 10^16.
    const column_split second = split_column(first.carry + x2 * 1844u + x3 * 16'251'426u);
    // Below 7 * 10^8 + 2^32 * 79228 < 3.41 * 10^14, and the carry below 3.5 * 10^6.
    const column_split third = split_column(second.carry + x3 * 79'228u);
    return {{zeroth.digit, first.digit, second.digit, third.digit, static_cast<std::uint32_t>(third.carry)}};
}

// The highest group that is not zero without its leading zeros, then eight digits each.
inline char* write_in_base_ten_to_the_8(char* out, rectangle_count count)
{
    const base_ten_to_the_8_digits digits = in_base_ten_to_the_8(count);
    int top = 4;
    while (top > 0 && digits.groups[top] == 0) {
        --top;
    }
    out = write_up_to_eight_digits(out, digits.groups[top]);
    while (top > 0) {
        out = write_eight_digits(out, digits.groups[--top]);
    }
    return out;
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
// 4 * 10^9: the bounds are in the comments. Each division is of 64 bits by a constant,
// in 32-bit words: a 32-bit target would otherwise call the runtime library. Inline,
// so that each caller has its own copy: one call fewer a wide case.
inline char* write_in_base_ten_to_the_9_columns(char* out, rectangle_count count)
{
    constexpr auto split_by_ten_to_the_9 = split_by_ten_to_the_9_in_32_bit_words;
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

// Each target's faster columns.
inline char* write_wide_portably(char* out, rectangle_count count)
{
    if constexpr (has_64_bit_words) {
        return write_in_base_ten_to_the_8(out, count);
    } else {
        return write_in_base_ten_to_the_9_columns(out, count);
    }
}

}  // namespace

char* write_wide_decimal_portable(char* out, rectangle_count count)
{
    return write_wide_portably(out, count);
}

char* write_wide_decimal_in_32_bit_words(char* out, rectangle_count count)
{
    return write_in_base_ten_to_the_9_columns(out, count);
}

#ifdef RECTANGLES_HAS_AVX2_WIDE_DIGITS

// Groups 4 to 1 as eight digits each, leading zeros kept, in one register, one group a
// 64-bit lane, highest first: each split into two of four digits (x * 109951163 >> 40,
// exact below 10^8 as divide_by_ten_to_the_4 shows), each of those into two of 100
// (x * 5243 >> 19, exact below 10^4) and each of those into two digits. Group 0 in
// scalar instructions after them, and then the leading zeros of the forty are dropped:
// a count's digits are its forty's last ones.
__attribute__((target("avx2"))) char* write_wide_decimal_avx2(char* out, rectangle_count count)
{
    const base_ten_to_the_8_digits digits = in_base_ten_to_the_8(count);
    const std::uint32_t* const groups = digits.groups;
    const __m256i lanes = _mm256_setr_epi64x(groups[4], groups[3], groups[2], groups[1]);
    const __m256i upper = _mm256_srli_epi64(_mm256_mul_epu32(lanes, _mm256_set1_epi64x(109'951'163)), 40);
    const __m256i lower = _mm256_sub_epi32(lanes, _mm256_mul_epu32(upper, _mm256_set1_epi64x(ten_to_the_4)));
    // Each 32-bit lane below 10^4, the first four digits in the lower one of the two.
    const __m256i fours = _mm256_or_si256(upper, _mm256_slli_epi64(lower, 32));
    const __m256i hundreds = _mm256_srli_epi16(_mm256_mulhi_epu16(fours, _mm256_set1_epi16(5243)), 3);
    const __m256i last_two = _mm256_sub_epi16(fours, _mm256_mullo_epi16(hundreds, _mm256_set1_epi16(100)));
    const __m256i twos = _mm256_or_si256(hundreds, _mm256_slli_epi32(last_two, 16));
    const __m256i zeros = _mm256_set1_epi8('0');
    const __m256i text = _mm256_add_epi8(two_digits(twos), zeros);

    // The forty digits, then forty bytes that a copy from past the leading zeros reads.
    alignas(32) char forty[80];
    _mm256_store_si256(reinterpret_cast<__m256i*>(forty), text);
    write_eight_digits(forty + 32, groups[0]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(forty + 40), _mm256_setzero_si256());
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(forty + 48), _mm256_setzero_si256());
    const auto not_zeros = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(text, zeros)));
    // Below 10^8, only group 0 has digits to show.
    const std::uint32_t leading =
        not_zeros != 0 ? static_cast<std::uint32_t>(std::countr_zero(not_zeros)) : 40 - decimal_length(groups[0]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(forty + leading)));
    std::memcpy(out + 32, forty + leading + 32, 8);
    return out + (40 - leading);
}

#endif

#ifdef RECTANGLES_HAS_AVX2_WIDE_DIGITS

namespace {

using wide_decimal_writer = char* (*)(char*, rectangle_count);

// Chosen once, at start: in AVX2 where the processor has them.
const wide_decimal_writer chosen_wide_decimal_writer =
    processor_has_avx2() ? write_wide_decimal_avx2 : write_wide_decimal_portable;

}  // namespace

char* write_wide_decimal(char* out, rectangle_count count)
{
    return chosen_wide_decimal_writer(out, count);
}

#else

char* write_wide_decimal(char* out, rectangle_count count)
{
    return write_wide_portably(out, count);
}

#endif
