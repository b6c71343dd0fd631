#include "decimal_digits.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#ifdef RECTANGLES_HAS_AVX2_FORMS
#include <immintrin.h>
#endif

namespace {

// value / 10^8 and value % 10^8, for value below 10^8 * 2^32 (about 4.29 * 10^17):
// shifted left by 5, its high word stays below the normalized divisor 3.2 * 10^9, with
// the same quotient and a remainder 32 times as large.
quotient_and_remainder split_by_ten_to_the_8_in_32_bit_words(std::uint64_t value)
{
    const quotient_and_remainder step =
        divide_by_normalized_ten_to_the_8(static_cast<std::uint32_t>(value >> 27), static_cast<std::uint32_t>(value) << 5);
    return {step.quotient, step.remainder >> 5};
}

// A 64-bit target divides 64 bits by a constant with one multiplication of its own.
quotient_and_remainder split_by_ten_to_the_8_in_64_bit_words(std::uint64_t value)
{
    const std::uint64_t quotient = value / ten_to_the_8;
    return {static_cast<std::uint32_t>(quotient), static_cast<std::uint32_t>(value - quotient * ten_to_the_8)};
}

// A count's digits in base 10^8, least significant first: (2^128 - 1) / 10^32 < 3.5 *
// 10^6, so the last group has at most seven decimal digits.
struct base_ten_to_the_8_digits {
    std::uint32_t groups[5];
};

// One column's sum, first + second, split by 10^8: its quotient, which goes to the next
// column, and its remainder, the group's digit. A 64-bit target splits the sum at once
// (below 6.38 * 10^17);
// a 32-bit one, whose split needs less than 4.29 * 10^17, splits first, then second
// with the remainder, each below that bound.
struct column_split {
    std::uint64_t carry;
    std::uint32_t digit;
};

template <quotient_and_remainder (*split_by_ten_to_the_8)(std::uint64_t)>
inline column_split split_column(std::uint64_t first, std::uint64_t second)
{
    if constexpr (split_by_ten_to_the_8 == split_by_ten_to_the_8_in_64_bit_words) {
        // The quotient may pass 2^32 here.
        const std::uint64_t sum = first + second;
        const std::uint64_t quotient = sum / ten_to_the_8;
        return {quotient, static_cast<std::uint32_t>(sum - quotient * ten_to_the_8)};
    } else {
        const quotient_and_remainder before = split_by_ten_to_the_8(first);
        const quotient_and_remainder after = split_by_ten_to_the_8(second + before.remainder);
        return {std::uint64_t{before.quotient} + after.quotient, after.remainder};
    }
}

// The count is taken as four 32-bit limbs, x0 + x1 * 2^32 + x2 * 2^64 + x3 * 2^96, and
// each power of 2^32 as its digits in base 10^8:
//   2^32 = 42 * 10^8 + 94967296
//   2^64 = 1844 * 10^16 + 67440737 * 10^8 + 9551616
//   2^96 = 79228 * 10^24 + 16251426 * 10^16 + 43375935 * 10^8 + 43950336
// Then each base-10^8 digit of the count is a sum of limb * digit products, a column,
// carried into the next with one division by 10^8: four on a 64-bit target, which
// divides with one multiplication, and six on a 32-bit one, in 32-bit words (it would
// otherwise call the runtime library), where dividing the count by 10^8 over and over
// takes fourteen. The bounds of the sums are in the comments, with limbs up to 2^32 - 1.
template <quotient_and_remainder (*split_by_ten_to_the_8)(std::uint64_t)>
inline base_ten_to_the_8_digits in_base_ten_to_the_8(rectangle_count count)
{
    const auto x0 = std::uint64_t{static_cast<std::uint32_t>(count.low)};
    const auto x1 = std::uint64_t{static_cast<std::uint32_t>(count.low >> 32)};
    const auto x2 = std::uint64_t{static_cast<std::uint32_t>(count.high)};
    const auto x3 = std::uint64_t{static_cast<std::uint32_t>(count.high >> 32)};
    constexpr auto split_column_of = split_column<split_by_ten_to_the_8>;
    base_ten_to_the_8_digits digits{};
    // Column 0: below 2^32 * (1 + 94967296) < 4.08 * 10^17, then below 2^32 * (9551616 +
    // 43950336) + 10^8 < 2.30 * 10^17; the carry is below 6.38 * 10^9.
    const column_split zeroth = split_column_of(x0 + x1 * 94'967'296u, x2 * 9'551'616u + x3 * 43'950'336u);
    digits.groups[0] = zeroth.digit;
    // Column 1: below 6.38 * 10^9 + 2^32 * (42 + 67440737) < 2.90 * 10^17, then below
    // 10^8 + 2^32 * 43375935 < 1.87 * 10^17; the carry is below 4.77 * 10^9.
    const column_split first = split_column_of(zeroth.carry + x1 * 42u + x2 * 67'440'737u, x3 * 43'375'935u);
    digits.groups[1] = first.digit;
    // Column 2: below 4.77 * 10^9 + 2^32 * (1844 + 16251426) < 6.99 * 10^16.
    const quotient_and_remainder second = split_by_ten_to_the_8(first.carry + x2 * 1844u + x3 * 16'251'426u);
    digits.groups[2] = second.remainder;
    // Column 3: below 7 * 10^8 + 2^32 * 79228 < 3.41 * 10^14.
    const quotient_and_remainder third = split_by_ten_to_the_8(second.quotient + x3 * 79'228u);
    digits.groups[3] = third.remainder;
    digits.groups[4] = third.quotient;
    return digits;
}

// The highest group that is not zero without its leading zeros, then eight digits each.
// Inline, so that each caller has its own copy: one call fewer a wide case.
template <quotient_and_remainder (*split_by_ten_to_the_8)(std::uint64_t)>
inline char* write_in_base_ten_to_the_8(char* out, rectangle_count count)
{
    const base_ten_to_the_8_digits digits = in_base_ten_to_the_8<split_by_ten_to_the_8>(count);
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

constexpr auto split_of_this_target =
    has_64_bit_words ? split_by_ten_to_the_8_in_64_bit_words : split_by_ten_to_the_8_in_32_bit_words;

}  // namespace

char* write_wide_decimal_portable(char* out, rectangle_count count)
{
    return write_in_base_ten_to_the_8<split_of_this_target>(out, count);
}

char* write_wide_decimal_in_32_bit_words(char* out, rectangle_count count)
{
    return write_in_base_ten_to_the_8<split_by_ten_to_the_8_in_32_bit_words>(out, count);
}

#ifdef RECTANGLES_HAS_AVX2_FORMS

// Groups 4 to 1 as eight digits each, leading zeros kept, in one register, one group a
// 64-bit lane, highest first: each split into two of four digits (x * 109951163 >> 40,
// exact below 10^8 as divide_by_ten_to_the_4 shows), each of those into two of 100
// (x * 5243 >> 19) and each of those into two digits (x * 6554 >> 16), exact in these
// ranges. Group 0 in scalar instructions after them, and then the leading zeros of the
// forty are dropped: a count's digits are its forty's last ones.
__attribute__((target("avx2"))) char* write_wide_decimal_avx2(char* out, rectangle_count count)
{
    const base_ten_to_the_8_digits digits = in_base_ten_to_the_8<split_of_this_target>(count);
    const std::uint32_t* const groups = digits.groups;
    const __m256i lanes = _mm256_setr_epi64x(groups[4], groups[3], groups[2], groups[1]);
    const __m256i upper = _mm256_srli_epi64(_mm256_mul_epu32(lanes, _mm256_set1_epi64x(109'951'163)), 40);
    const __m256i lower = _mm256_sub_epi32(lanes, _mm256_mul_epu32(upper, _mm256_set1_epi64x(ten_to_the_4)));
    // Each 32-bit lane below 10^4, the first four digits in the lower one of the two.
    const __m256i fours = _mm256_or_si256(upper, _mm256_slli_epi64(lower, 32));
    const __m256i hundreds = _mm256_srli_epi16(_mm256_mulhi_epu16(fours, _mm256_set1_epi16(5243)), 3);
    const __m256i last_two = _mm256_sub_epi16(fours, _mm256_mullo_epi16(hundreds, _mm256_set1_epi16(100)));
    const __m256i twos = _mm256_or_si256(hundreds, _mm256_slli_epi32(last_two, 16));
    const __m256i tens = _mm256_mulhi_epu16(twos, _mm256_set1_epi16(6554));
    const __m256i ones = _mm256_sub_epi16(twos, _mm256_mullo_epi16(tens, _mm256_set1_epi16(10)));
    const __m256i zeros = _mm256_set1_epi8('0');
    const __m256i text = _mm256_add_epi8(_mm256_or_si256(tens, _mm256_slli_epi16(ones, 8)), zeros);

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

namespace {

using wide_decimal_writer = char* (*)(char*, rectangle_count);

// The form this processor runs: in AVX2 where it has them, else the portable one.
wide_decimal_writer choose_wide_decimal_writer()
{
#ifdef RECTANGLES_HAS_AVX2_FORMS
    if (processor_has_avx2()) {
        return write_wide_decimal_avx2;
    }
#endif
    return write_wide_decimal_portable;
}

// Chosen once, at start.
const wide_decimal_writer chosen_wide_decimal_writer = choose_wide_decimal_writer();

}  // namespace

char* write_wide_decimal(char* out, rectangle_count count)
{
    return chosen_wide_decimal_writer(out, count);
}
