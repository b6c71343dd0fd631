// The parallel road against the single road's reader: the same lines and outcome for
// small inputs cut into stretches of every size from one byte up, so that a stretch
// boundary falls at every offset of each, with one to four workers.

#include "parallel_road.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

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

}  // namespace
