#pragma once

#include "batch_reader.hpp"
#include "line_writer.hpp"
#include "rectangles_in_grid.hpp"

#include <cstddef>
#include <cstdint>

// The count of one case, then its line. False once a write has failed.
inline bool count_and_write_case(line_writer& writer, std::int32_t n, std::int32_t m)
{
    return write_line(writer, rectangles_in_grid(n, m));
}

// The counts of pairs cases (n then m for each), then their lines: a batch at a time,
// all below 2^32 as most are, or else as wide as they come. False once a write has
// failed.
inline bool count_and_write_cases(line_writer& writer, const std::int32_t* dimensions, std::size_t pairs)
{
    for (std::size_t done = 0; done < pairs;) {
        const std::size_t left = pairs - done;
        const int batch = left < batch_pair_count ? static_cast<int>(left) : batch_pair_count;
        const std::int32_t* const batch_dimensions = dimensions + 2 * done;
        std::uint32_t narrow[batch_pair_count];
        bool written = true;
        if (narrow_counts(batch_dimensions, batch, narrow)) {
            written = write_narrow_lines(writer, narrow, batch);
        } else {
            for (int i = 0; i < batch && written; ++i) {
                written = count_and_write_case(writer, batch_dimensions[2 * i], batch_dimensions[2 * i + 1]);
            }
        }
        if (!written) {
            return false;
        }
        done += static_cast<std::size_t>(batch);
    }
    return true;
}
