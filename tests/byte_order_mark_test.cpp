// The UTF-8 byte-order mark that Notepad and Windows PowerShell save before the count:
// white space where it opens the input, on both roads, through blocks and stretches
// that end inside it; a token that is not a number anywhere else, and where only part
// of it stands.

#include "number_reader.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

struct mark_case {
    const char* name;
    std::string bytes;
    std::vector<const char*> lines;  // the counts that out.txt holds, in order
    bool well_formed;
};

const mark_case mark_cases[] = {
    {"the mark, then the count and its pairs", "\xEF\xBB\xBF" "2\n1 1\n2 3\n", {"1", "18"}, true},
    {"the mark, then lines ended by CR LF", "\xEF\xBB\xBF" "2\r\n1 1\r\n303 303\r\n", {"1", "2121155136"}, true},
    {"the mark, then white space and signs", "\xEF\xBB\xBF" " \t+1 -2 4", {"10"}, true},
    {"the mark, then a count of zero that ends the file", "\xEF\xBB\xBF" "0", {}, true},
    {"the mark after the last pair", "1\n2 3\n\xEF\xBB\xBF", {"18"}, true},
    {"the mark alone", "\xEF\xBB\xBF", {}, false},
    {"the mark, then white space alone", "\xEF\xBB\xBF" "\r\n", {}, false},
    {"the mark twice", "\xEF\xBB\xBF\xEF\xBB\xBF" "1\n1 1\n", {}, false},
    {"the mark after white space", " \xEF\xBB\xBF" "1\n1 1\n", {}, false},
    {"the mark after the count", "2\n\xEF\xBB\xBF" "1 1\n2 3\n", {}, false},
    {"the mark between pairs", "2\n1 1\n\xEF\xBB\xBF" "2 3\n", {"1"}, false},
    {"the mark right after a number", "2\n1 1\xEF\xBB\xBF\n2 3\n", {"1"}, false},
    {"EF alone", "\xEF", {}, false},
    {"EF, then the count", "\xEF" "1\n1 1\n", {}, false},
    {"EF BB alone", "\xEF\xBB", {}, false},
    {"EF BB, then the count", "\xEF\xBB" "0\n", {}, false},
    // Enough numbers after the part that a later piece could take one for the count.
    {"EF, then a whole input", "\xEF" "2\n1 1\n2 3\n", {}, false},
    {"EF BB, then a whole input", "\xEF\xBB" "2\n1 1\n2 3\n", {}, false},
    {"EF BB, then the mark", "\xEF\xBB\xEF\xBB\xBF" "1\n1 1\n", {}, false},
    {"EF, then the mark", "\xEF\xEF\xBB\xBF" "1\n1 1\n", {}, false},
    {"the mark's last two bytes", "\xBB\xBF" "1\n1 1\n", {}, false},
    {"UTF-16 LE with its mark", "\xFF\xFE" "1\0\n\0" "1\0 \0" "1\0"s, {}, false},
    {"UTF-16 BE with its mark", "\xFE\xFF" "\0" "1\0\n\0" "1\0 \0" "1"s, {}, false},
};

run_result expected_of(const mark_case& c)
{
    run_result expected;
    for (const char* line : c.lines) {
        expected.lines += line;
        expected.lines += line_end;
    }
    expected.well_formed = c.well_formed;
    return expected;
}

// The start of the input as the single road takes it, the mark passed over and then
// the numbers read, through blocks that end at each byte of the mark.
reading read_after_the_mark(const std::string& bytes, std::size_t block_size)
{
    std::FILE* file = file_holding(bytes);
    std::vector<char> block(block_size + block_padding);
    number_reader reader = start_reading(file, block.data(), block_size);
    reading result;
    if (skip_byte_order_mark(reader)) {
        while (const std::optional<std::int32_t> value = read_number(reader)) {
            result.numbers.push_back(*value);
        }
    }
    std::fclose(file);
    return result;
}

TEST(byte_order_mark, is_white_space_at_the_start_alone_through_blocks_of_every_size)
{
    for (const mark_case& c : mark_cases) {
        for (std::size_t block_size : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4},
                                       std::size_t{7}, std::size_t{64}, input_block_size}) {
            EXPECT_EQ(run_of(read_after_the_mark(c.bytes, block_size)), expected_of(c))
                << c.name << ", blocks of " << block_size;
        }
    }
}

// On the parallel road in stretches of every size, so that a piece's first block ends
// at each byte of the mark and the next piece starts there, on the calling thread and
// on workers; and where a read fails at each place, inside the mark too, what the
// single road gives.
TEST(byte_order_mark, is_white_space_at_the_start_alone_on_the_parallel_road)
{
    for (const mark_case& c : mark_cases) {
        const run_result expected = expected_of(c);
        ASSERT_EQ(expected_run(c.bytes), expected) << c.name;
        for (std::size_t stretch = 1; stretch <= c.bytes.size() + 1; ++stretch) {
            for (int workers = 0; workers <= 2; ++workers) {
                faulty_file file;
                file.bytes = c.bytes;
                ASSERT_EQ(parallel_road_on(file, stretch, workers), expected)
                    << c.name << ", stretches of " << stretch << ", " << workers << " workers";
            }
        }
        for (std::size_t fails_at = 0; fails_at <= c.bytes.size(); ++fails_at) {
            faulty_file file;
            file.bytes = c.bytes;
            file.fails_at = fails_at;
            const run_result single = single_road_on(file);
            for (std::size_t stretch = 1; stretch <= c.bytes.size() + 1; ++stretch) {
                ASSERT_EQ(parallel_road_on(file, stretch, 0), single)
                    << c.name << ", failing at " << fails_at << ", stretches of " << stretch;
            }
        }
    }
}

}  // namespace
