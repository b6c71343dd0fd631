// The parallel road against the single road's reader: the same lines and outcome for
// small inputs cut into stretches of every size from one byte up, so that a stretch
// boundary falls at every offset of each, with one to four workers and with the pieces
// taken in turn on the calling thread; and the same where reading in.txt fails at any
// place, its end included. Then the threads: starts that fail, the rule by which the
// writer starts more workers and the workers it starts, the slots they fill, and no
// read once the run has ended.

#include "parallel_road.hpp"
#include "test_support.hpp"
#include "worker_threads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

using namespace std::string_literals;

void expect_same_at_every_cut(const std::string& bytes)
{
    const run_result expected = expected_run(bytes);
    for (std::size_t stretch = 1; stretch <= bytes.size() + 1; ++stretch) {
        for (int workers = 0; workers <= 4; ++workers) {
            faulty_file file;
            file.bytes = bytes;
            ASSERT_EQ(parallel_road_on(file, stretch, workers), expected)
                << "[" << bytes << "] in stretches of " << stretch << " with " << workers << " workers";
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

const std::vector<std::string> inputs_changed_while_read = {
    "9\n1 1\n2 2\n3 2\r\n-4 +5\n6 7 8 9 10 11 12 13 14 15 16 17\n",
    "5 12345 6789 -10-20 0000000031 4\t5 6\n7",  // numbers long and short, joined by signs
    "3 1 1 2 2 3",                                // no line end after the last number
};

// Runs of the parallel road on file.bytes, whose reads see file.changed once they have
// served k of them, for every k from 0 to the count of reads of a run that sees no
// change, with stretches of a few bytes, one to four workers and none: each result
// must be one that allowed accepts.
template <typename accepting>
void expect_after_every_change(const std::string& before, const std::string& after, accepting allowed)
{
    for (std::size_t stretch : {std::size_t{4}, std::size_t{9}}) {
        for (int workers = 0; workers <= 4; ++workers) {
            faulty_file file;
            file.bytes = before;
            file.changed = after;
            parallel_road_on(file, stretch, workers);
            const std::uint32_t reads = file.reads;
            for (std::uint32_t k = 0; k <= reads; ++k) {
                file.changes_after = k;
                const run_result got = parallel_road_on(file, stretch, workers);
                ASSERT_TRUE(allowed(got)) << "[" << before << "] changed to [" << after << "] after " << k
                                          << " reads, stretches of " << stretch << ", " << workers
                                          << " workers: " << testing::PrintToString(got);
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

const std::vector<std::string> inputs_read_with_failures = {
    "9\n1 1\n2 2\n3 2\r\n-4 +5\n6 7 8 9 10 11 12 13 14 15 16 17\n",
    "5 12345 6789 -10-20 0000000031 4\t5 6\n7",
    "3 1 1 2 2 3",
    "1 2 33",        // the last pair's last digit is the file's last byte
    "2 1 1 2 2\n",  // the last pair ends right before the file's last byte
};

// A read that fails at each place of the file in turn, the end of the file included,
// after delivering the bytes before it: the lines and outcome of the single road, which
// reads every number that ended before the failure. In stretches of every size on the
// calling thread, and of a few with one to four workers. A failure past a piece's
// boundary, in the same read that delivered the boundary, does not touch the piece.
TEST(parallel_road, gives_what_the_single_road_gives_where_a_read_fails)
{
    for (const std::string& input : inputs_read_with_failures) {
        for (std::size_t fails_at = 0; fails_at <= input.size(); ++fails_at) {
            faulty_file file;
            file.bytes = input;
            file.fails_at = fails_at;
            const run_result expected = single_road_on(file);
            for (std::size_t stretch = 1; stretch <= input.size() + 1; ++stretch) {
                ASSERT_EQ(parallel_road_on(file, stretch, 0), expected)
                    << "[" << input << "] failing at " << fails_at << ", stretches of " << stretch;
            }
            for (std::size_t stretch : {std::size_t{3}, std::size_t{8}}) {
                for (int workers = 1; workers <= 4; ++workers) {
                    ASSERT_EQ(parallel_road_on(file, stretch, workers), expected)
                        << "[" << input << "] failing at " << fails_at << ", stretches of " << stretch << ", "
                        << workers << " workers";
                }
            }
        }
    }
}

TEST(parallel_road, keeps_each_line_right_where_a_read_fails_whole)
{
    for (const std::string& input : inputs_read_with_failures) {
        const run_result unfaulted = expected_run(input);
        for (std::size_t fails_at = 0; fails_at <= input.size(); ++fails_at) {
            faulty_file file;
            file.bytes = input;
            file.fails_at = fails_at;
            file.fails_whole = true;
            ASSERT_TRUE(keeps_its_promise_on_a_whole_failure(single_road_on(file), unfaulted));
            for (std::size_t stretch = 1; stretch <= input.size() + 1; ++stretch) {
                for (int workers = 0; workers <= 2; ++workers) {
                    const run_result got = parallel_road_on(file, stretch, workers);
                    ASSERT_TRUE(keeps_its_promise_on_a_whole_failure(got, unfaulted))
                        << "[" << input << "] failing whole at " << fails_at << ", stretches of " << stretch << ", "
                        << workers << " workers: " << testing::PrintToString(got);
                }
            }
        }
    }
}

// Every input of up to seven bytes (six in the slower builds) over an alphabet of the
// bytes that matter to a piece (a digit of a count and of a dimension, a zero, either
// sign, a blank and a line end, a byte that is no number), in stretches of every size up
// to its length and one more, the pieces taken in turn, against the single road:
// unfaulted, with a read failing at each place, the end of the file included, and cut to
// each size before the run's first read.
TEST(parallel_road, gives_what_the_single_road_gives_on_every_small_input_whatever_its_reads_meet)
{
    const std::string alphabet = "10-+ \nx";
    std::string input;
    const auto check = [&] {
        faulty_file file;
        file.bytes = input;
        const auto expect_same = [&](const std::string& fault) {
            const run_result expected = single_road_on(file);
            for (std::size_t stretch = 1; stretch <= input.size() + 1; ++stretch) {
                const run_result got = parallel_road_on(file, stretch, 0);
                if (got != expected) {
                    ADD_FAILURE() << "[" << input << "] " << fault << ", stretches of " << stretch << ": " << testing::PrintToString(got)
                                  << ", where the single road gives " << testing::PrintToString(expected);
                    return false;
                }
            }
            return true;
        };
        bool same = expect_same("unfaulted");
        for (std::size_t at = 0; same && at <= input.size(); ++at) {
            file.fails_at = at;
            same = expect_same("failing at " + std::to_string(at));
        }
        file.fails_at = std::string::npos;
        file.changes_after = 0;
        for (std::size_t cut = 0; same && cut < input.size(); ++cut) {
            file.changed = input.substr(0, cut);
            same = expect_same("cut to " + std::to_string(cut));
        }
        return same;
    };
    // Every string over the alphabet, shortest first, as the digits of a number in its base.
    constexpr std::size_t longest = RECTANGLES_EVERY_SMALL_INPUT_UP_TO;
    std::vector<std::size_t> letters;
    while (letters.size() <= longest) {
        input.assign(letters.size(), ' ');
        for (std::size_t i = 0; i < letters.size(); ++i) {
            input[i] = alphabet[letters[i]];
        }
        ASSERT_TRUE(check());
        std::size_t i = 0;
        while (i < letters.size() && ++letters[i] == alphabet.size()) {
            letters[i++] = 0;
        }
        if (i == letters.size()) {
            letters.push_back(0);
            if (letters.size() > longest) {
                break;
            }
            std::fill(letters.begin(), letters.end(), 0);
        }
    }
}

// Threads that cannot all be started, the k-th failing, whoever runs the program: the
// single road is to run, nothing has been written, and the stream is at its start.
int thread_starts_left = 0;

bool start_some_threads(worker_thread& thread, void* (*run)(void*), void* argument)
{
    return thread_starts_left-- > 0 && start_thread(thread, run, argument);
}

TEST(parallel_road, leaves_the_run_to_the_single_road_where_a_thread_cannot_start)
{
    const std::string bytes = "3\n1 1\n2 2\n3 2\n";
    for (int workers = 1; workers <= 4; ++workers) {
        for (int starts = 0; starts < workers; ++starts) {
            std::FILE* input = file_holding(bytes);
            std::fgetc(input);
            std::FILE* output = temporary_file();
            char block[4096];
            line_writer writer = start_writing(output, block, sizeof block);
            thread_starts_left = starts;
            const parallel_outcome outcome =
                run_in_parallel(input, writer, choose_pair_batch_reader(), {3, 0, workers, read_at, start_some_threads, 0});
            EXPECT_EQ(outcome, parallel_outcome::not_taken) << starts << " of " << workers << " started";
            EXPECT_EQ(writer.position, writer.block);
            EXPECT_EQ(std::ftell(output), 0);
            EXPECT_EQ(rest_of(input), bytes) << "the stream is not at its start";
            std::fclose(output);
            std::fclose(input);
        }
    }
}

// Reads that fail, should the road read at all.
std::size_t read_failing(file_reader&, std::uint64_t, char*, std::size_t, bool& failed)
{
    failed = true;
    return 0;
}

// Where the road cannot share the file out: one processor, or more pieces than their
// numbers count (2^31 stretches of one byte, of a sparse file). Nothing is read or
// written, and the stream is where it was.
TEST(parallel_road, leaves_the_run_to_the_single_road_with_one_processor_or_too_many_pieces)
{
    struct row {
        std::uint64_t size;
        std::size_t stretch;
        int workers;
        int processors;
    };
    for (const row& run : {row{14, 3, 0, 1}, row{std::uint64_t{1} << 31, 1, 1, 0}}) {
        std::FILE* input = file_holding("3\n1 1\n2 2\n3 2\n");
        ASSERT_NE(input, nullptr);
#ifdef _WIN32
        ASSERT_EQ(_chsize_s(_fileno(input), static_cast<long long>(run.size)), 0);
#else
        ASSERT_EQ(ftruncate(fileno(input), static_cast<off_t>(run.size)), 0);
#endif
        std::FILE* output = temporary_file();
        char block[4096];
        line_writer writer = start_writing(output, block, sizeof block);
        const parallel_outcome outcome =
            run_in_parallel(input, writer, choose_pair_batch_reader(),
                            {run.stretch, 0, run.workers, read_failing, nullptr, run.processors});
        EXPECT_EQ(outcome, parallel_outcome::not_taken) << run.size << " bytes";
        EXPECT_EQ(writer.position, writer.block);
        EXPECT_EQ(std::ftell(output), 0);
        EXPECT_EQ(std::ftell(input), 0);
        std::fclose(output);
        std::fclose(input);
    }
}

}  // namespace

namespace {

// A file of 5 GiB, served without being stored: the count and a pair's n at its start,
// white space, and the pair's m as its last byte, past 4 GiB, where the offsets of a
// 32-bit build no longer fit 32 bits: one wrong offset, and the m is never met.
constexpr std::uint64_t five_gib = std::uint64_t{5} << 30;
constexpr char five_gib_start[] = "1 2 ";

std::size_t read_five_gib(file_reader&, std::uint64_t offset, char* buffer, std::size_t size, bool& failed)
{
    failed = false;
    const std::uint64_t end = std::min(offset + size, five_gib);
    if (end <= offset) {
        return 0;
    }
    const auto got = static_cast<std::size_t>(end - offset);
    std::memset(buffer, ' ', got);
    for (std::uint64_t at = offset; at < end && at < sizeof five_gib_start - 1; ++at) {
        buffer[at - offset] = five_gib_start[at];
    }
    if (end == five_gib) {
        buffer[got - 1] = '3';
    }
    return got;
}

// On workers, of a sparse file of that size, whose bytes are read_five_gib's.
TEST(parallel_road, reads_past_4_gib)
{
    std::FILE* input = temporary_file();
    ASSERT_NE(input, nullptr);
#ifdef _WIN32
    ASSERT_EQ(_chsize_s(_fileno(input), static_cast<long long>(five_gib)), 0);
#else
    ASSERT_EQ(ftruncate(fileno(input), static_cast<off_t>(five_gib)), 0);
#endif
    std::FILE* output = temporary_file();
    char block[4096];
    line_writer writer = start_writing(output, block, sizeof block);
    EXPECT_EQ(run_in_parallel(input, writer, choose_pair_batch_reader(),
                              {1 << 20, 0, 4, read_five_gib, nullptr, 0}),
              parallel_outcome::well_formed);
    write_block(writer);
    std::fflush(output);
    std::rewind(output);
    EXPECT_EQ(rest_of(output), "18" + std::string(line_end));
    std::fclose(output);
    std::fclose(input);
}

}  // namespace

namespace {

// Once the run has ended, a piece at work reads no more. Piece 0 ends the run, and its
// reads wait until piece 1, the other worker's, has begun; piece 1's first read is held
// until long after piece 0's last, by when the writer has met the end: no read of piece
// 1 may follow it.
constexpr std::size_t held_stretch = 1024;
std::atomic<bool> piece_one_begun{false};
std::atomic<bool> piece_zero_read{false};
std::atomic<int> reads_after_the_held_one{0};

std::size_t read_with_piece_one_held(file_reader& reader, std::uint64_t offset, char* buffer, std::size_t size,
                                     bool& failed)
{
    const auto waited_for = [](const std::atomic<bool>& flag) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!flag && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    if (offset >= 2 * held_stretch) {
        ++reads_after_the_held_one;
    } else if (offset == held_stretch && size == held_stretch) {
        piece_one_begun = true;
        waited_for(piece_zero_read);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } else if (offset < held_stretch) {
        waited_for(piece_one_begun);
    } else {
        piece_zero_read = true;  // its probe past the stretch, its last read
    }
    return read_at(reader, offset, buffer, size, failed);
}

TEST(parallel_road, reads_no_more_of_a_piece_once_the_run_has_ended)
{
    const std::string bytes = "1 2 3\n" + std::string(3 * held_stretch, ' ');
    piece_one_begun = false;
    piece_zero_read = false;
    reads_after_the_held_one = 0;
    bool taken = false;
    EXPECT_EQ(run_in_parallel_on(bytes, held_stretch, 2, taken, read_with_piece_one_held), expected_run(bytes));
    EXPECT_TRUE(taken);
    EXPECT_TRUE(piece_one_begun);
    EXPECT_EQ(reads_after_the_held_one, 0);
}

}  // namespace

namespace {

// The rule of growth, window by window, of 1000 ticks where the window was weighed: none
// where the writer waited two fifths of the time or less, nor after a single window of
// waiting longer; after two in a row, as many more as make about W / (1 - f) workers, at
// least one and never past the most; none where the window was not weighed, as the
// first, whatever came before. Ticks past 2^32 too: a window of an hour, in nanoseconds.
TEST(parallel_road, weighs_each_window_by_how_long_the_writer_waited)
{
    struct row {
        std::uint64_t elapsed;
        std::uint64_t waited;
        std::uint32_t started;
        std::uint32_t most;
        bool waited_long_before;
        bool waited_long;
        std::uint32_t to_start;
    };
    const row rows[] = {
        {0, 0, 4, 8, true, false, 0},                       // not weighed
        {1000, 399, 4, 8, true, false, 0},                  // below two fifths
        {1000, 400, 4, 8, true, false, 0},                  // two fifths
        {1000, 401, 4, 8, false, true, 0},                  // above, once
        {1000, 401, 4, 100, true, true, 3},                 // twice: 4 / 0.599 is 6.7, so 7
        {1000, 450, 5, 100, true, true, 5},                 // 5 / 0.55 is 9.1, so 10
        {1000, 500, 4, 100, true, true, 4},                 // 8
        {1000, 750, 4, 100, true, true, 12},                // 16
        {1000, 401, 1, 100, true, true, 1},                 // 1.7, so 2
        {1000, 750, 4, 8, true, true, 4},                   // 16, and 8 the most
        {1000, 1000, 4, 8, true, true, 4},                  // the whole window: the most
        {1000, 900, 7, 8, true, true, 1},                   // 70, and 8 the most
        {1000, 900, 8, 8, true, true, 0},                   // the most already
        {3'600'000'000'000, 2'700'000'000'000, 4, 100, true, true, 12},  // 16
    };
    for (const row& window : rows) {
        const window_weighing got =
            weigh_window(window.elapsed, window.waited, window.started, window.most, window.waited_long_before);
        EXPECT_EQ(got.waited_long, window.waited_long) << window.waited << " of " << window.elapsed;
        EXPECT_EQ(got.to_start, window.to_start) << window.waited << " of " << window.elapsed << ", " << window.started
                                                 << " started, " << window.most << " the most, "
                                                 << (window.waited_long_before ? "after" : "not after")
                                                 << " a long wait";
    }
}

// How many workers a run starts: four at first, more while the writer waits for them,
// never more while it is the bound. Counted as their threads start; and how far the
// pieces had gone when the first worker past those was started: the furthest piece of
// which a worker had begun to read the stretch, in a run of slow_stretch bytes each.
std::atomic<int> threads_started{0};
constexpr std::size_t slow_stretch = 256;
std::atomic<std::uint64_t> furthest_begun{0};
std::uint64_t furthest_at_the_first_added = 0;

bool count_thread_starts(worker_thread& thread, void* (*run)(void*), void* argument)
{
    if (++threads_started == first_workers + 1) {
        furthest_at_the_first_added = furthest_begun;
    }
    return start_thread(thread, run, argument);
}

// Each read five milliseconds late, as of a slow disk, or of workers slow at converting:
// late enough that the writer waits for most of each window even where it is held up
// for a few milliseconds itself, on a busy machine or under ThreadSanitizer. (At one
// millisecond, one run in 280 under ThreadSanitizer, on processors each given two
// busy threads more, added its first worker a window late.)
std::size_t read_slowly(file_reader& reader, std::uint64_t offset, char* buffer, std::size_t size, bool& failed)
{
    if (size == slow_stretch && offset % slow_stretch == 0) {
        std::uint64_t furthest = furthest_begun.load();
        const std::uint64_t piece = offset / slow_stretch;
        while (piece > furthest && !furthest_begun.compare_exchange_weak(furthest, piece)) {
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return read_faulty_file(reader, offset, buffer, size, failed);
}

std::string many_cases(int count)
{
    std::string bytes = std::to_string(count) + "\n";
    for (int i = 0; i < count; ++i) {
        bytes += std::to_string(i % 304) + " " + std::to_string(303 - i % 304) + "\n";
    }
    return bytes;
}

// Each start past the fifth fails, as where the process may start no more threads.
bool start_five_threads(worker_thread& thread, void* (*run)(void*), void* argument)
{
    return ++threads_started <= 5 && start_thread(thread, run, argument);
}

// A run on reads that each come a millisecond late, its threads started by start and
// counted in threads_started: taken, and with every line right.
void expect_every_line_on_slow_reads(thread_starter start)
{
    faulty_file file;
    file.bytes = many_cases(3000);
    faulty_file_read = &file;
    threads_started = 0;
    furthest_begun = 0;
    furthest_at_the_first_added = 0;
    bool taken = false;
    const run_result got = run_in_parallel_on(file.bytes, slow_stretch, 0, taken, read_slowly, start, 8);
    EXPECT_TRUE(taken);
    EXPECT_EQ(got, expected_run(file.bytes));
}

// A worker that cannot be added leaves the run with those it has, its slot unshared.
TEST(parallel_road, goes_on_with_the_workers_it_has_where_no_more_can_start)
{
    expect_every_line_on_slow_reads(start_five_threads);
    EXPECT_EQ(threads_started, 6) << "a start was tried again after one failed";
}

// As soon as the rule allows: at the end of the third window of 2W pieces, the first
// not weighed, the next two waited long. The writer had then written 6W pieces, and
// the workers' 2W slots let them take at most 2W more, so none past piece 8W - 1 had
// been begun, however the threads ran; a window later, piece 8W - 1 is written.
TEST(parallel_road, starts_more_workers_where_the_writer_waits_for_them)
{
    expect_every_line_on_slow_reads(count_thread_starts);
    EXPECT_GT(threads_started, first_workers);
    EXPECT_LE(threads_started, 8);
    EXPECT_LE(furthest_at_the_first_added, 8 * first_workers - 1) << "the first worker was added late";
}

// The writer as the bound: its lines go into a pipe that holds a few KiB and is read a
// KiB a millisecond.
void* read_pipe_slowly(void* argument)
{
    const int descriptor = *static_cast<int*>(argument);
    char buffer[1024];
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
#ifdef _WIN32
        if (_read(descriptor, buffer, sizeof buffer) <= 0) {
#else
        if (read(descriptor, buffer, sizeof buffer) <= 0) {
#endif
            return nullptr;
        }
    }
}

// A run of bytes on workers whose lines go into a pipe that holds a few KiB, read on a
// thread of its own by read_pipe(argument), once read_end holds the pipe's end to read:
// well formed, with every write done.
void expect_a_run_into_a_small_pipe(const std::string& bytes, const parallel_settings& settings,
                                    void* (*read_pipe)(void*), void* argument, int& read_end)
{
    int descriptors[2];
#ifdef _WIN32
    ASSERT_EQ(_pipe(descriptors, 4096, _O_BINARY), 0);
#else
    ASSERT_EQ(pipe(descriptors), 0);
#ifdef F_SETPIPE_SZ
    fcntl(descriptors[1], F_SETPIPE_SZ, 4096);
#endif
#endif
    read_end = descriptors[0];
    worker_thread reader;
    ASSERT_TRUE(start_thread(reader, read_pipe, argument));
    std::FILE* input = file_holding(bytes);
    std::FILE* output = fdopen(descriptors[1], "wb");
    char block[4096];
    line_writer writer = start_writing(output, block, sizeof block);
    EXPECT_EQ(run_in_parallel(input, writer, choose_pair_batch_reader(), settings), parallel_outcome::well_formed);
    EXPECT_FALSE(writer.failed);
    std::fclose(output);
    join_thread(reader);
#ifdef _WIN32
    _close(descriptors[0]);
#else
    close(descriptors[0]);
#endif
    std::fclose(input);
}

// Reads of the real file, one of them a tenth of a second late, as when the machine is
// busy for a moment: the writer waits for the workers in one stretch of pieces only.
std::atomic<bool> one_read_delayed{false};

std::size_t read_late_once(file_reader& reader, std::uint64_t offset, char* buffer, std::size_t size, bool& failed)
{
    if (offset >= 20 * 1024 && !one_read_delayed.exchange(true)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return read_at(reader, offset, buffer, size, failed);
}

TEST(parallel_road, starts_no_more_workers_where_the_writer_is_the_bound)
{
    threads_started = 0;
    one_read_delayed = false;
    int read_end = 0;
    expect_a_run_into_a_small_pipe(many_cases(30000), {1024, 0, 0, read_late_once, count_thread_starts, 8},
                                   read_pipe_slowly, &read_end, read_end);
    EXPECT_TRUE(one_read_delayed);
    EXPECT_EQ(threads_started, first_workers);
}

// Reads of the first stretches a moment late, as of a disk slow to start, then the
// writer the bound, its lines going into a pipe read slowly.
std::size_t late_before = 0;

std::size_t read_late_at_first(file_reader& reader, std::uint64_t offset, char* buffer, std::size_t size,
                               bool& failed)
{
    if (offset < late_before) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return read_at(reader, offset, buffer, size, failed);
}

// The writer waits for the workers through the first two rounds of pieces, two for each
// worker, and no more after: the first round, which every worker begins at once, is not
// weighed, so it has waited long in one round only, which starts none.
TEST(parallel_road, starts_no_more_workers_for_the_first_round_of_pieces)
{
    constexpr std::size_t stretch = 1024;
    late_before = 2 * 2 * first_workers * stretch;
    threads_started = 0;
    int read_end = 0;
    expect_a_run_into_a_small_pipe(many_cases(6000), {stretch, 0, 0, read_late_at_first, count_thread_starts, 8},
                                   read_pipe_slowly, &read_end, read_end);
    EXPECT_EQ(threads_started, first_workers);
}

}  // namespace

#if !defined(_WIN32) && defined(FIONREAD)
namespace {

// How many slots the workers fill: with the writer held in a write, pieces are read
// until every slot holds one, the written piece's among them. Two for each first worker
// and one for each worker added, whatever starts fail: a pipe that is no longer read
// holds the writer, and the pieces' first reads tell how far the workers went.
constexpr std::size_t slot_test_stretch = 1024;
// Each stretch after the first holds cases of "303 303\n", and its piece, from the first
// blank on, the lines of as many, each "2121155136\n".
constexpr std::size_t lines_of_a_piece = slot_test_stretch / 8 * 11;
std::atomic<std::uint64_t> furthest_piece{0};

std::size_t read_and_note_the_piece(file_reader& reader, std::uint64_t offset, char* buffer, std::size_t size,
                                    bool& failed)
{
    if (size == slot_test_stretch && offset % slot_test_stretch == 0) {
        const std::uint64_t piece = offset / slot_test_stretch;
        std::uint64_t furthest = furthest_piece.load();
        while (piece > furthest && !furthest_piece.compare_exchange_weak(furthest, piece)) {
        }
    }
    // Late through the rounds of pieces that the writer weighs before it adds workers.
    return read_late_at_first(reader, offset, buffer, size, failed);
}

int starts_allowed = 0;

bool start_allowed_threads(worker_thread& thread, void* (*run)(void*), void* argument)
{
    ++threads_started;
    return threads_started <= starts_allowed && start_thread(thread, run, argument);
}

struct held_writer {
    int descriptor;
    std::size_t slots;       // those the run should have
    std::size_t read_first;  // the bytes read before the pipe is no longer read
    std::uint64_t writing;   // the piece being written, when last looked at
    std::uint64_t furthest;  // the furthest piece read then
};

// Reads the pipe up to read_first, then waits until the workers stand still: the piece
// being written and those read after it fill the slots; then reads the rest.
void* hold_the_writer(void* argument)
{
    auto& held = *static_cast<held_writer*>(argument);
    std::vector<char> buffer(held.read_first);
    std::size_t read_so_far = 0;
    while (read_so_far < held.read_first) {
        const ssize_t got = read(held.descriptor, buffer.data(), held.read_first - read_so_far);
        if (got <= 0) {
            return nullptr;
        }
        read_so_far += static_cast<std::size_t>(got);
    }
    // The piece being written is the one after those in the pipe and read; the pieces
    // read can only be fewer than slots past it. Once they are as many five times in a
    // row, or more, or after ten seconds, the run goes on.
    for (int wait = 0, still = 0; wait < 1000 && still < 5; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        int in_pipe = 0;
        ioctl(held.descriptor, FIONREAD, &in_pipe);
        held.writing = (read_so_far + static_cast<std::size_t>(in_pipe)) / lines_of_a_piece + 1;
        held.furthest = furthest_piece;
        if (held.furthest > held.writing + held.slots - 1) {
            break;
        }
        still = held.furthest == held.writing + held.slots - 1 ? still + 1 : 0;
    }
    char rest[4096];
    while (read(held.descriptor, rest, sizeof rest) > 0) {
    }
    return nullptr;
}

TEST(parallel_road, keeps_a_slot_for_each_worker_it_started_and_none_for_one_that_failed)
{
    struct row {
        int processors;
        int starts_allowed;
        std::size_t slots;
    };
    // Eight processors: the fifth start fails, or the sixth; six: two workers added.
    for (const row& run : {row{8, 4, 8}, row{8, 5, 9}, row{6, 100, 10}}) {
        std::string bytes = "12000";
        bytes.resize(slot_test_stretch, ' ');
        for (int i = 0; i < 12000; ++i) {
            bytes += "303 303\n";
        }
        late_before = 3 * 2 * first_workers * slot_test_stretch;
        furthest_piece = 0;
        threads_started = 0;
        starts_allowed = run.starts_allowed;
        held_writer held{0, run.slots, 30 * lines_of_a_piece, 0, 0};
        expect_a_run_into_a_small_pipe(
            bytes, {slot_test_stretch, 0, 0, read_and_note_the_piece, start_allowed_threads, run.processors},
            hold_the_writer, &held, held.descriptor);
        EXPECT_EQ(held.furthest - held.writing + 1, run.slots)
            << run.processors << " processors, " << run.starts_allowed << " starts allowed: pieces "
            << held.writing << " to " << held.furthest << " held slots";
        EXPECT_EQ(threads_started, run.starts_allowed < run.processors ? run.starts_allowed + 1 : run.processors);
    }
}

}  // namespace
#endif
