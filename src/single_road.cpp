/*
 * Fills one fixed stack buffer with numbers, writes their cases, and repeats, so the buffer stays
 * the same size whatever the case count.
 */
#include "single_road.hpp"

#include "count_and_write.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

bool run_single_road(number_reader& reader, line_writer& writer, pair_batch_reader read_pair_batch)
{
    if (!skip_byte_order_mark(reader)) {
        return false;  // a part of a mark: the count is no number
    }
    const std::optional<std::int32_t> case_count = read_number(reader);
    if (!case_count) {
        return false;
    }
    constexpr std::size_t numbers_at_once = 8 * batch_pair_count;
    std::int32_t dimensions[numbers_at_once + batch_dimensions_size];  // n then m, for each case
    // Doubled in 64 bits, since a count of 2^31 - 1 makes 2^32 - 2 numbers; a negative count reads
    // no pairs and succeeds.
    for (std::uint64_t numbers_left = 2 * static_cast<std::uint64_t>(*case_count > 0 ? *case_count : 0);
         numbers_left > 0;) {
        const std::size_t wanted = numbers_left < numbers_at_once ? static_cast<std::size_t>(numbers_left) : numbers_at_once;
        const numbers_read got = read_numbers(reader, read_pair_batch, dimensions, wanted);
        // Comes before the shortage check, so that whole pairs read ahead of a bad token are still
        // written: 5 numbers give 2 cases, the fifth dropped.
        if (!count_and_write_cases(writer, dimensions, got.count / 2)) {
            return true;
        }
        if (got.count < wanted) {
            return false;
        }
        numbers_left -= wanted;
    }
    return true;
}
