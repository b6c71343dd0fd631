// rectangles: for each grid of n by m cells listed in "in.txt", writes to "out.txt" the
// number of rectangles whose sides lie on the grid's lines, one count per line.

#include "batch_reader.hpp"
#include "block_sizes.hpp"
#include "line_writer.hpp"
#include "number_reader.hpp"
#include "rectangles_in_grid.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace {

constexpr int status_success = 0;
constexpr int status_write_failed = -1;  // 255 where statuses are 8 bits
constexpr int status_input_unopened = 17;
constexpr int status_output_unopened = 18;
constexpr int status_input_malformed = 65;

// Static, so that memory stays the same whatever the number of cases.
char input_block[input_block_size + block_padding];
char output_block[output_block_size];

int report(const char* message, int status)
{
    std::fputs(message, stdout);
    std::fflush(stdout);
    return status;
}

// The road of one case: its count, then its line. False once a write has failed.
inline bool handle_case(line_writer& writer, std::int32_t n, std::int32_t m)
{
    return write_line(writer, rectangles_in_grid(n, m));
}

// The road of a batch's cases: their counts, then their lines, all below 2^32 as most
// are, or else as wide as they come. False once a write has failed.
bool handle_batch(line_writer& writer, const std::int32_t* dimensions, int pairs)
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

// Reads the case count, then handles the cases in input order, a batch at a time: the
// batch reader reads the pairs, or where it does not take them, read_pair reads them one
// by one. False when the input is malformed: the lines of the cases before stay
// written. A failed write stops the run early; finish_writing reports it.
bool handle_cases(number_reader& reader, line_writer& writer, pair_batch_reader read_pair_batch)
{
    const std::optional<std::int32_t> case_count = read_number(reader);
    if (!case_count) {
        return false;
    }
    // Where the batch reader takes no pair, as many as four batches are read one by one
    // before it tries again: on an input that it never takes, its tries cost one
    // instruction a case, not four (callgrind).
    constexpr std::int32_t pairs_one_by_one = 4 * batch_pair_count;
    std::int32_t dimensions[batch_dimensions_size];  // n then m, for each case of the batch
    for (std::int32_t cases_left = *case_count; cases_left > 0;) {
        const int wanted = cases_left < batch_pair_count ? cases_left : batch_pair_count;
        const int pairs = read_pair_batch(reader, dimensions, wanted);
        if (pairs > 0 && !handle_batch(writer, dimensions, pairs)) {
            return true;
        }
        const std::int32_t alone = pairs > 0 ? 0 : cases_left < pairs_one_by_one ? cases_left : pairs_one_by_one;
        for (std::int32_t i = 0; i < alone; ++i) {
            number_pair pair{0, 0};
            if (!read_pair(reader, pair)) {
                return false;
            }
            if (!handle_case(writer, pair.first, pair.second)) {
                return true;
            }
        }
        cases_left -= pairs + alone;
    }
    return true;
}

}  // namespace

int main()
{
    // Binary mode: the reader takes CR as white space and the writer ends lines as the
    // platform's text files do, so the bytes are the same as in text mode, without the
    // C runtime's translation, which doubled the run's time on Windows.
    std::FILE* const input = std::fopen("in.txt", "rb");
    if (input == nullptr) {
        return report("Open in.txt ERROR", status_input_unopened);
    }
    std::FILE* const output = std::fopen("out.txt", "wb");
    if (output == nullptr) {
        return report("Open out.txt ERROR", status_output_unopened);
    }
    number_reader reader = start_reading(input, input_block, input_block_size);
    line_writer writer = start_writing(output, output_block, output_block_size);

    const bool input_well_formed = handle_cases(reader, writer, choose_pair_batch_reader());

    std::fclose(input);
    // The lines before a malformed case are kept, so their loss outranks the bad input.
    if (!finish_writing(writer)) {
        return report("Write out.txt ERROR", status_write_failed);
    }
    if (!input_well_formed) {
        return report("Read in.txt ERROR", status_input_malformed);
    }
    return status_success;
}
