#pragma once

// The same cases, lines, message and status as the single road, sooner on a large file:
// the file is cut into pieces (pieces.hpp), each read, converted and formatted by one of
// several workers, and their lines written to the file strictly in order by the calling
// thread. How the pieces are cut and handed on is in doc/design.md.

#include "batch_reader.hpp"
#include "line_writer.hpp"
#include "pieces.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// How the workers' threads start: start_thread where it is null, or in the tests one
// that fails or counts them. (worker_threads.hpp brings windows.h, kept out of here.)
struct worker_thread;
using thread_starter = bool (*)(worker_thread& thread, void* (*run)(void*), void* argument);

struct parallel_settings {
    std::size_t stretch_size;  // bytes of the file a piece stands for
    std::uint64_t threshold;   // the smallest file read in parallel
    int fixed_workers;         // a test build's count of workers, whatever the
                               // processors; 0 in the program
    read_at_function read_at;
    thread_starter start_thread;
    int processors;  // those the run may use; 0 in the program, which asks the system
};

// The settings, each chosen by timing its neighbours in turn (the figures are in
// doc/design.md). A piece costs a few reads, writes and hand-overs, and a larger one
// more memory.
constexpr std::size_t default_stretch_size = 192 * 1024;
// Below this the single road is as fast: starting the threads and their buffers' first
// use cost about a millisecond.
constexpr std::uint64_t default_parallel_threshold = 4 * 1024 * 1024;
// The workers a run starts with: where the writer is the bound, as on x86-64, more
// made it no faster, for ever more processor time.
constexpr int first_workers = 4;
// The most it grows to, while the writer waits for the workers more than two fifths of
// its time: where converting is the bound, as on the 32-bit builds' wide counts (0.45
// to 0.6 of its time with four), eight took 0.58 times the time of four. Where it waits
// less (0.1 to 0.35 on linux-i686's small counts), more took longer, not shorter.
constexpr int most_workers = 8;

enum class parallel_outcome {
    not_taken,    // the single road is to run: a small input, not a regular file, one
                  // processor, more pieces than their numbers count, or no memory or
                  // thread for the workers. Nothing was written, and the stream is at its
                  // start: where threads were started, it is put back there, as their
                  // reads may have moved it
    well_formed,  // every case's line is written, or the count is 0 or less
    malformed,    // the lines of the cases before the first that could not be read are
};                // written. Either way the writer tells whether every write succeeded

// Runs the cases of input, a stream not read yet, in parallel where that pays, writing
// their lines through writer.
parallel_outcome run_in_parallel(std::FILE* input, line_writer& writer, pair_batch_reader read_pair_batch,
                                 const parallel_settings& settings);

// The rule by which the writer starts more workers, declared for its tests; the writer
// asks it at the end of each window of pieces, two for each worker started. Where the
// writer waited for the workers' lines more than two fifths of the window's time, and of
// the window's before too, the workers cannot keep up (a single window of waiting, as
// when the machine is busy for a moment, starts none): having waited a part f of the
// time, it got 1 - f of what it could write, so it starts as many more as make about
// W / (1 - f) workers, at least one, never past the most. elapsed and waited are the
// window's clock ticks, both 0 where it was not weighed, as the first, which every
// worker begins at once.
struct window_weighing {
    bool waited_long;        // more than two fifths of the window's time
    std::uint32_t to_start;  // the workers to start now
};

window_weighing weigh_window(std::uint64_t elapsed, std::uint64_t waited, std::uint32_t started, std::uint32_t most,
                             bool waited_long_before);
