// The parallel road against the single road's reader: the same lines and outcome for
// small inputs cut into stretches of every size from one byte up, so that a stretch
// boundary falls at every offset of each, with one to four workers.

#include "parallel_road.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

void expect_same_at_every_cut(const std::string& bytes)
{
    const run_result expected = expected_run(bytes);
    for (std::size_t stretch = 1; stretch <= bytes.size() + 1; ++stretch) {
        for (int workers = 1; workers <= 4; ++workers) {
            bool taken = false;
            const run_result got = run_in_parallel_on(bytes, stretch, workers, taken);
            ASSERT_TRUE(taken) << "stretch " << stretch << ", workers " << workers;
            ASSERT_EQ(got, expected) << "[" << bytes << "] in stretches of " << stretch << " with " << workers
                                     << " workers";
        }
    }
}

TEST(parallel_road, gives_what_the_single_road_gives_wherever_the_stretches_end)
{
    const std::vector<std::string> inputs = {
        "",
        "   \n",
        "0",
        "-5 1 1",
        "3\n1 1\n2 2\n3 2\n",
        "3\r\n1 1\r\n2 2\r\n3 2\r\n",
        "+3 +1 +1 2 2 3 2",
        "4 1-1 2-3 -2-2 +7+8",           // numbers that meet at a sign
        "2 2 3",                          // ends inside a pair
        "2 2 3 x 4",                      // a token that is no number
        "1 2 3x",                         // garbage right after the last pair
        "1 2 3\0\0\0"s,                   // NUL bytes after it
        "2 2 --3 4 4",                    // a doubled sign
        "2 1 1 - 5",                      // a lone sign
        "2 1 1 2 3+",                     // a sign at the very end, after the last pair
        "2 0000000000000000000000000012 00000007 1 1",  // leading zeros past many stretches
        "1 2147483647 -2147483648",
        "1 2147483648 1",                 // out of range
        "2 1 1 99999999999999999999 1",   // far out of range
        "1\t\v\f 5\r\r\n6",
        "3 1 1             2 2               3 3",  // white space past many stretches
        "2 1\x1a 1",                      // byte 0x1A ends a number
    };
    for (const std::string& input : inputs) {
        expect_same_at_every_cut(input);
    }
}

// Inputs of bytes that matter to the boundaries, at random: digits, signs, white space,
// a letter and a NUL, after a count that their numbers may or may not reach.
TEST(parallel_road, gives_what_the_single_road_gives_on_random_small_inputs)
{
    std::mt19937 random(20261225);
    const std::string alphabet = "0123456789          \n\r\t--+x";
    for (int input = 0; input < 120; ++input) {
        std::string bytes = std::to_string(random() % 8) + " ";
        const std::size_t size = random() % 40;
        for (std::size_t i = 0; i < size; ++i) {
            bytes += random() % 50 == 0 ? '\0' : alphabet[random() % alphabet.size()];
        }
        expect_same_at_every_cut(bytes);
    }
}

// Many stretches, each handed on to a worker that may be far ahead of the writer: the
// slots come round many times.
TEST(parallel_road, gives_what_the_single_road_gives_on_many_stretches)
{
    std::mt19937 random(7);
    std::string bytes = "2000\n";
    for (int i = 0; i < 2000; ++i) {
        bytes += std::to_string(static_cast<std::int32_t>(random())) + (i % 3 == 0 ? "\r\n" : " ") +
                 std::to_string(static_cast<int>(random() % 400) - 100) + "\n";
    }
    const run_result expected = expected_run(bytes);
    ASSERT_TRUE(expected.well_formed);
    for (std::size_t stretch : {std::size_t{5}, std::size_t{64}, std::size_t{1000}, std::size_t{65536}}) {
        for (int workers = 1; workers <= 4; ++workers) {
            bool taken = false;
            EXPECT_EQ(run_in_parallel_on(bytes, stretch, workers, taken), expected) << stretch << " " << workers;
            EXPECT_TRUE(taken);
        }
    }
}

// The bytes that the workers' positioned reads see of in.txt while another program
// changes it: before until reads_before_change reads have been served, after from then
// on; and reads that reach fails_at deliver the bytes before it and fail, as at a bad
// sector. One run at a time.
struct changing_file {
    std::string before;
    std::string after;
    std::uint32_t reads_before_change = 0;
    std::size_t fails_at = std::string::npos;
    std::atomic<std::uint32_t> reads{0};
};
changing_file* file_being_read = nullptr;

std::size_t read_changing_file(file_reader&, std::uint64_t offset, char* buffer, std::size_t size, bool& failed)
{
    changing_file& file = *file_being_read;
    const std::string& bytes = file.reads.fetch_add(1) < file.reads_before_change ? file.before : file.after;
    std::uint64_t end = std::min<std::uint64_t>(offset + size, bytes.size());
    failed = offset + size > file.fails_at;
    if (failed) {
        end = std::min<std::uint64_t>(end, file.fails_at);
    }
    if (end <= offset) {
        return 0;
    }
    std::memcpy(buffer, bytes.data() + offset, static_cast<std::size_t>(end - offset));
    return static_cast<std::size_t>(end - offset);
}

// A run of the parallel road on file.before, as in.txt holds it when the run begins,
// with the reads that file serves.
run_result run_on_changing_file(changing_file& file, std::size_t stretch, int workers)
{
    file_being_read = &file;
    file.reads = 0;
    bool taken = false;
    const run_result got = run_in_parallel_on(file.before, stretch, workers, taken, read_changing_file);
    EXPECT_TRUE(taken);
    return got;
}

// What the single road gives where reading in.txt fails at fails_at: every number that
// ended before it, and the run's outcome.
run_result expected_run_failing_at(const std::string& bytes, std::size_t fails_at)
{
    struct source {
        const std::string* bytes;
        std::size_t at;
        std::size_t fails_at;
    } from{&bytes, 0, fails_at};
    const auto read = [](void* context, char* block, std::size_t capacity, bool& failed) {
        auto& in = *static_cast<source*>(context);
        const std::size_t got = std::min(capacity, in.fails_at - in.at);
        std::memcpy(block, in.bytes->data() + in.at, got);
        in.at += got;
        failed = got < capacity;
        return got;
    };
    char block[8];
    number_reader reader = start_reading(byte_source{read, &from}, block, sizeof block - block_padding);
    reading read_before_failure;
    while (const std::optional<std::int32_t> value = read_number(reader)) {
        read_before_failure.numbers.push_back(*value);
    }
    return run_of(read_before_failure);
}

const std::vector<std::string> inputs_changed_while_read = {
    "9\n1 1\n2 2\n3 2\r\n-4 +5\n6 7 8 9 10 11 12 13 14 15 16 17\n",
    "5 12345 6789 -10-20 0000000031 4\t5 6\n7",  // numbers long and short, joined by signs
    "3 1 1 2 2 3",                                // no line end after the last number
};

// Runs of the parallel road on before, whose reads see after once they have served k
// of them, for every k from 0 to the count of reads of a run that sees no change, with
// stretches of a few bytes and one to four workers: each result must be one that
// allowed accepts.
template <typename accepting>
void expect_after_every_change(const std::string& before, const std::string& after, accepting allowed)
{
    for (std::size_t stretch : {std::size_t{4}, std::size_t{9}}) {
        for (int workers = 1; workers <= 4; ++workers) {
            changing_file file;
            file.before = before;
            file.after = after;
            file.reads_before_change = 1000;
            run_on_changing_file(file, stretch, workers);
            const std::uint32_t reads = file.reads;
            for (std::uint32_t k = 0; k <= reads; ++k) {
                file.reads_before_change = k;
                const run_result got = run_on_changing_file(file, stretch, workers);
                ASSERT_TRUE(allowed(got)) << "[" << before << "] changed to [" << after << "] after " << k
                                          << " reads, stretches of " << stretch << ", " << workers << " workers: ["
                                          << got.lines << "] " << (got.well_formed ? "well formed" : "malformed");
            }
        }
    }
}

// Cut short after each of its reads in turn: whatever the workers had read before, the
// run is that of the file up to some place at or past the cut, as the single road would
// read a file that ended there: its lines each right, then 65, or 0 if the N-th pair came
// before. Never the lines of bytes after that place, nor a number cut short taken whole
// where the file goes on.
TEST(parallel_road, ends_where_a_read_meets_the_end_of_a_file_cut_short_during_the_run)
{
    for (const std::string& input : inputs_changed_while_read) {
        for (std::size_t cut : {std::size_t{0}, std::size_t{1}, input.size() / 2, input.size() - 1}) {
            std::vector<run_result> prefixes;
            for (std::size_t end = cut; end <= input.size(); ++end) {
                prefixes.push_back(expected_run(input.substr(0, end)));
            }
            expect_after_every_change(input, input.substr(0, cut), [&](const run_result& got) {
                return std::find(prefixes.begin(), prefixes.end(), got) != prefixes.end();
            });
        }
    }
}

// Grown after each of its reads in turn, by digits that would lengthen its last number
// and by more pairs: the run is that of the file as it was when it began.
TEST(parallel_road, reads_a_file_grown_during_the_run_as_it_was_when_the_run_began)
{
    for (const std::string& input : inputs_changed_while_read) {
        const run_result expected = expected_run(input);
        expect_after_every_change(input, input + "99 1 1 2 2 3 3 4 4\n",
                                  [&](const run_result& got) { return got == expected; });
    }
}

// A read that fails at each place of the file in turn, the end of the file included,
// after delivering the bytes before it: the lines and outcome of the single road, which
// reads every number that ended before the failure. A failure past a piece's boundary,
// in the same read that delivered the boundary, does not touch the piece.
TEST(parallel_road, gives_what_the_single_road_gives_where_a_read_fails)
{
    for (const std::string& input : inputs_changed_while_read) {
        for (std::size_t fails_at = 0; fails_at <= input.size(); ++fails_at) {
            const run_result expected = expected_run_failing_at(input, fails_at);
            for (std::size_t stretch : {std::size_t{3}, std::size_t{8}}) {
                for (int workers = 1; workers <= 4; ++workers) {
                    changing_file file;
                    file.before = input;
                    file.after = input;
                    file.fails_at = fails_at;
                    ASSERT_EQ(run_on_changing_file(file, stretch, workers), expected)
                        << "[" << input << "] failing at " << fails_at << ", stretches of " << stretch << ", "
                        << workers << " workers";
                }
            }
        }
    }
}

}  // namespace
