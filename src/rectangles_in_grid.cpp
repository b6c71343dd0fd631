#include "rectangles_in_grid.hpp"

namespace {

constexpr std::uint64_t low_32_bits = 0xFFFF'FFFFu;

// The full 128-bit product of two 64-bit numbers, by schoolbook multiplication of their
// 32-bit halves, since standard C++ has no wider integer to do it in.
rectangle_count multiply(std::uint64_t a, std::uint64_t b)
{
    if (((a | b) >> 32) == 0) {
        return {0, a * b};  // both below 2^32: the product fits in 64 bits
    }
    const std::uint64_t a_low = a & low_32_bits;
    const std::uint64_t a_high = a >> 32;
    const std::uint64_t b_low = b & low_32_bits;
    const std::uint64_t b_high = b >> 32;

    const std::uint64_t low_low = a_low * b_low;
    const std::uint64_t high_low = a_high * b_low;
    const std::uint64_t low_high = a_low * b_high;
    const std::uint64_t high_high = a_high * b_high;

    // At most (2^32 - 1) + (2^32 - 1) + (2^32 - 1)^2 = 2^64 - 1: no carry is lost.
    const std::uint64_t middle = (low_low >> 32) + (high_low & low_32_bits) + low_high;
    return {high_high + (high_low >> 32) + (middle >> 32), (middle << 32) | (low_low & low_32_bits)};
}

}  // namespace

std::uint64_t triangular(std::int32_t k)
{
    // Fold k <= -1 onto -k - 1 >= 0; in 64 bits, -k - 1 cannot overflow even for -2^31.
    const std::int64_t wide_k = k;
    const auto j = static_cast<std::uint64_t>(wide_k < 0 ? -wide_k - 1 : wide_k);
    // Halve the even one of j and j + 1 first: the product then stays below 2^61.
    return (j % 2 == 0) ? (j / 2) * (j + 1) : j * ((j + 1) / 2);
}

rectangle_count rectangles_in_grid(std::int32_t n, std::int32_t m)
{
    return multiply(triangular(n), triangular(m));
}
