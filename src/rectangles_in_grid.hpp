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

// k(k + 1) / 2, exact for every 32-bit k. For k <= -1 this equals triangular(-k - 1),
// so zero and negative dimensions follow the same formula as positive ones, and the
// result is never negative: at most triangular(2^31 - 1), below 2^61.
std::uint64_t triangular(std::int32_t k);

// triangular(n) * triangular(m): the number of rectangles whose sides lie on the lines
// of a grid of n by m cells. Exact for every pair of 32-bit dimensions.
rectangle_count rectangles_in_grid(std::int32_t n, std::int32_t m);
