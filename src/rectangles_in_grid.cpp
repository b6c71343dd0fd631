#include "rectangles_in_grid.hpp"

std::uint64_t high_half_of_wide_product(std::uint64_t a, std::uint64_t b)
{
    return high_half_of_product(a, b);
}
