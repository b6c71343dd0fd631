#pragma once

#include "batch_reader.hpp"
#include "line_writer.hpp"
#include "rectangles_in_grid.hpp"

#include <cstdint>

// The road of one case: its count, then its line. False once a write has failed.
inline bool handle_case(line_writer& writer, std::int32_t n, std::int32_t m)
{
    return write_line(writer, rectangles_in_grid(n, m));
}

// The road of a batch's cases (at most batch_pair_count; n then m for each): their
// counts, then their lines, all below 2^32 as most are, or else as wide as they come.
// False once a write has failed.
inline bool handle_batch(line_writer& writer, const std::int32_t* dimensions, int pairs)
{
    std::uint32_t narrow[batch_pair_count];
    if (narrow_counts(dimensions, pairs, narrow)) {
        return write_narrow_lines(writer, narrow, pairs);
    }
    rectangle_count counts[batch_pair_count];
    for (int i = 0; i < pairs; ++i) {
        counts[i] = rectangles_in_grid(dimensions[2 * i], dimensions[2 * i + 1]);
    }
    return write_lines(writer, counts, pairs);
}
