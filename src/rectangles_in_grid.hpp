#pragma once

#include <cstdint>

// An exact count of rectangles. Counts reach about 2^122 (a grid of 2^31 by 2^31
// cells), past any standard integer type, so the value is held as two 64-bit halves:
// high * 2^64 + low.
struct rectangle_count {
    std::uint64_t high;
    std::uint64_t low;

    friend bool operator==(const rectangle_count&, const rectangle_count&) = default;
};

// The full 128-bit product of two 64-bit numbers of which at least one is 2^32 or more.
rectangle_count multiply_wide(std::uint64_t a, std::uint64_t b);

// k(k + 1) / 2, exact for every 32-bit k. For k <= -1 this equals triangular(-k - 1),
// so zero and negative dimensions follow the same formula as positive ones, and the
// result is never negative: at most triangular(2^31 - 1), below 2^61.
inline std::uint64_t triangular(std::int32_t k)
{
    // Fold k <= -1 onto -k - 1 >= 0; in 64 bits, -k - 1 cannot overflow even for -2^31.
    const std::int64_t wide_k = k;
    const auto j = static_cast<std::uint64_t>(wide_k < 0 ? -wide_k - 1 : wide_k);
    // j <= 2^31 - 1, so j(j + 1) < 2^62 and the halving is exact: one of the two is even.
    return j * (j + 1) / 2;
}

// triangular(n) * triangular(m): the number of rectangles whose sides lie on the lines
// of a grid of n by m cells. Exact for every pair of 32-bit dimensions. Inline, since it
// runs once a case.
inline rectangle_count rectangles_in_grid(std::int32_t n, std::int32_t m)
{
    const std::uint64_t a = triangular(n);
    const std::uint64_t b = triangular(m);
    if (((a | b) >> 32) == 0) {
        return {0, a * b};  // both below 2^32: the product fits in 64 bits
    }
    return multiply_wide(a, b);
}
