#include "rectangles_in_grid.hpp"

// Schoolbook multiplication of 32-bit halves, since standard C++ has no wider integer
// to do it in.
std::uint64_t high_half_of_product(std::uint64_t a, std::uint64_t b)
{
    constexpr std::uint64_t low_32_bits = 0xFFFF'FFFFu;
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
    return high_high + (high_low >> 32) + (middle >> 32);
}

rectangle_count product_below_2_to_the_61(std::uint64_t a, std::uint64_t b)
{
    const auto a0 = static_cast<std::uint32_t>(a), a1 = static_cast<std::uint32_t>(a >> 32);
    const auto b0 = static_cast<std::uint32_t>(b), b1 = static_cast<std::uint32_t>(b >> 32);
    // a1 and b1 are below 2^29, so the two cross products add up below 2^62.
    const std::uint64_t cross = std::uint64_t{a0} * b1 + std::uint64_t{a1} * b0;
    const std::uint64_t low_low = std::uint64_t{a0} * b0;
    // The product's second word and its carry, in 32-bit words: on a 32-bit target the
    // call takes 43 instructions, where the same sum in 64 bits made it 53 (callgrind).
    // The cross products' high word is below 2^30, so adding the carry to it cannot wrap.
    const auto cross_low = static_cast<std::uint32_t>(cross);
    const std::uint32_t second_word = static_cast<std::uint32_t>(low_low >> 32) + cross_low;
    const std::uint32_t carry = second_word < cross_low ? 1u : 0u;
    return {std::uint64_t{a1} * b1 + (static_cast<std::uint32_t>(cross >> 32) + carry),
            (std::uint64_t{second_word} << 32) | static_cast<std::uint32_t>(low_low)};
}
