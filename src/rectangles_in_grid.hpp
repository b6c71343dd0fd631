#pragma once

#include "processor_features.hpp"

#include <cstdint>

// An exact count of rectangles. Counts reach about 2^122 (a grid of 2^31 by 2^31
// cells), past any standard integer type, so the value is held as two 64-bit halves:
// high * 2^64 + low.
struct rectangle_count {
    std::uint64_t high;
    std::uint64_t low;

    friend bool operator==(const rectangle_count&, const rectangle_count&) = default;
};

// Whether the target computes in 64-bit words, as its pointers' size tells: it then
// multiplies and divides 64-bit numbers in single instructions, where a 32-bit target
// needs several, or a call into the runtime library.
constexpr bool has_64_bit_words = sizeof(void*) >= sizeof(std::uint64_t);

// The high 64 bits of the 128-bit product of two 64-bit numbers.
std::uint64_t high_half_of_product(std::uint64_t a, std::uint64_t b);

// The whole product a * b in the compiler's 128-bit integer, where it has one: a single
// multiplication on x86-64 gives both halves, where high_half_of_product takes four.
#ifdef __SIZEOF_INT128__
inline rectangle_count product_in_128_bits(std::uint64_t a, std::uint64_t b)
{
    __extension__ typedef unsigned __int128 uint128;
    const uint128 product = uint128{a} * b;
    return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
}
#endif

// The whole product a * b, for a and b below 2^61, as triangular gives them, from four
// products of 32-bit words: what a 32-bit target computes in single instructions.
rectangle_count product_below_2_to_the_61(std::uint64_t a, std::uint64_t b);

// k(k + 1) / 2, exact for every 32-bit k. For k <= -1 this equals triangular(-k - 1),
// so zero and negative dimensions follow the same formula as positive ones, and the
// result is never negative: at most triangular(2^31 - 1), below 2^61.
inline std::uint64_t triangular(std::int32_t k)
{
    if constexpr (has_64_bit_words) {
        // k(k + 1) is a product of two consecutive integers, so it is never negative,
        // and for |k| <= 2^31 it is at most 2^62 + 2^31: it fits a 64-bit signed integer
        // without overflow, even for -2^31. One of the two is even, so the halving is
        // exact.
        const auto j = std::int64_t{k};
        return static_cast<std::uint64_t>(j * (j + 1)) / 2;
    } else {
        // A 32-bit target multiplies two 32-bit numbers into 64 bits in one instruction,
        // but 64-bit ones in three. So k is folded first: its bits, complemented when the
        // sign bit is set, are k for k >= 0 and -k - 1 for k < 0, the same triangular
        // number, at most 2^31 - 1; then it and its successor both fit 32 bits unsigned.
        const auto bits = static_cast<std::uint32_t>(k);
        const std::uint32_t folded = bits ^ (0u - (bits >> 31));
        return std::uint64_t{folded} * (folded + 1) / 2;
    }
}

// triangular(n) * triangular(m): the number of rectangles whose sides lie on the lines
// of a grid of n by m cells. Exact for every pair of 32-bit dimensions. Inline, since it
// runs once a case.
inline rectangle_count rectangles_in_grid(std::int32_t n, std::int32_t m)
{
    const std::uint64_t a = triangular(n);
    const std::uint64_t b = triangular(m);
    // When both are below 2^32, as they mostly are, the high half is zero.
    const auto narrow = [a, b] { return ((a | b) >> 32) == 0; };
    if constexpr (has_64_bit_words) {
#ifdef __SIZEOF_INT128__
        return product_in_128_bits(a, b);  // one multiplication costs less than telling
#else
        // The low half is a * b either way: unsigned products wrap modulo 2^64.
        return {narrow() ? 0 : high_half_of_product(a, b), a * b};
#endif
    } else {
        // Out of line, so that the loop of the commoner narrow counts keeps its
        // registers, and both halves in one call.
        if (!narrow()) {
            return product_below_2_to_the_61(a, b);
        }
        // A product of 32-bit numbers: one instruction on a 32-bit target, not three.
        return {0, std::uint64_t{static_cast<std::uint32_t>(a)} * static_cast<std::uint32_t>(b)};
    }
}

// The counts of pairs cases, n then m for each in dimensions, into counts, if every one
// is below 2^32, as where both dimensions are within +-303; false where one is not, or
// where the form cannot tell at once (a dimension past +-65535), and the counts are
// then not to be used. In the form chosen at start.
bool narrow_counts(const std::int32_t* dimensions, int pairs, std::uint32_t* counts);

// One by one with rectangles_in_grid: other processors' form, and the reference.
bool narrow_counts_portable(const std::int32_t* dimensions, int pairs, std::uint32_t* counts);

#ifdef RECTANGLES_HAS_AVX2_FORMS
// Eight at a time in AVX2 instructions, which only a processor that has them may run.
bool narrow_counts_avx2(const std::int32_t* dimensions, int pairs, std::uint32_t* counts);
#endif
