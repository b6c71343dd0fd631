// rectangles: for each grid of n by m cells listed in "in.txt", writes to "out.txt" the
// number of rectangles whose sides lie on the grid's lines, one count per line.

#include "batch_reader.hpp"
#include "block_sizes.hpp"
#include "line_writer.hpp"
#include "number_reader.hpp"
#include "parallel_road.hpp"
#include "positioned_file.hpp"
#include "single_road.hpp"

#include <cstdio>

namespace {

constexpr int status_success = 0;
constexpr int status_write_failed = -1;  // 255 where statuses are 8 bits
constexpr int status_input_unopened = 17;
constexpr int status_output_unopened = 18;
constexpr int status_input_malformed = 65;

// How the parallel road shares the work. A test build sets them all, to cross every
// boundary of small inputs: stretches of a few bytes, and a fixed number of workers
// whatever the processors.
#ifndef RECTANGLES_STRETCH_SIZE
#define RECTANGLES_STRETCH_SIZE default_stretch_size
#define RECTANGLES_PARALLEL_THRESHOLD default_parallel_threshold
#define RECTANGLES_FIXED_WORKERS 0
#endif
constexpr parallel_settings parallel_settings_of_build{
    RECTANGLES_STRETCH_SIZE, RECTANGLES_PARALLEL_THRESHOLD, RECTANGLES_FIXED_WORKERS, read_at, nullptr, 0};

// Static, so that memory stays the same whatever the number of cases.
char input_block[input_block_size + block_padding];
char output_block[output_block_size];

int report(const char* message, int status)
{
    std::fputs(message, stdout);
    std::fflush(stdout);
    return status;
}

}  // namespace

int main()
{
    // Binary mode: the reader takes CR as white space and the writer ends lines as the
    // platform's text files do, so the bytes are the same as in text mode, without the
    // C runtime's translation, which doubled the run's time on Windows. A directory,
    // which POSIX systems open for reading, holds no input: refused before out.txt is.
    std::FILE* const input = std::fopen("in.txt", "rb");
    if (input == nullptr || is_directory(input)) {
        if (input != nullptr) {
            std::fclose(input);
        }
        return report("Open in.txt ERROR", status_input_unopened);
    }
    std::FILE* const output = std::fopen("out.txt", "wb");
    if (output == nullptr) {
        return report("Open out.txt ERROR", status_output_unopened);
    }
    line_writer writer = start_writing(output, output_block, output_block_size);
    const pair_batch_reader read_pair_batch = choose_pair_batch_reader();

    // A large regular file is shared among workers where there are processors for them;
    // anything else takes the single road, which any input may take with the same result.
    const parallel_outcome parallel = run_in_parallel(input, writer, read_pair_batch, parallel_settings_of_build);
    bool input_well_formed = parallel == parallel_outcome::well_formed;
    if (parallel == parallel_outcome::not_taken) {
        number_reader reader = start_reading(input, input_block, input_block_size);
        input_well_formed = run_single_road(reader, writer, read_pair_batch);
    }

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
