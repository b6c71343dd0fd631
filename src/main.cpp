// rectangles: for each grid of n by m cells listed in "in.txt", writes to "out.txt" the
// number of rectangles whose sides lie on the grid's lines, one count per line.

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

// Reads the case count, then handles the cases in input order: reads a pair, computes
// its count, writes the line. False when the input is malformed: the lines of the cases
// before stay written. A failed write stops the run early; finish_writing reports it.
bool handle_cases(number_reader& reader, line_writer& writer)
{
    const std::optional<std::int32_t> case_count = read_number(reader);
    if (!case_count) {
        return false;
    }
    number_pair dimensions{0, 0};  // the current pair, read afresh for every case
    for (std::int32_t cases_left = *case_count; cases_left > 0; --cases_left) {
        if (!read_pair(reader, dimensions)) {
            return false;
        }
        const auto [n, m] = dimensions;
        if (!write_line(writer, rectangles_in_grid(n, m))) {
            break;
        }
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

    const bool input_well_formed = handle_cases(reader, writer);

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
