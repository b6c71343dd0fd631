#pragma once

#include "batch_reader.hpp"
#include "line_writer.hpp"
#include "positioned_file.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The same cases, lines, message and status as the single road, sooner on a large file:
// the input is cut into stretches of fixed size, each read, converted and formatted by
// one of several workers, and the lines of the stretches written to the file strictly
// in order by the calling thread.
//
// A piece is the part of the input that one stretch stands for: from the first byte of
// the stretch that is white space or a sign, before which no number goes on, to the
// first such byte of the next stretch, or to the end of the file.
// So no number lies in two pieces, and a piece holds at most stretch_size / 2 + 2 of
// them. Each worker reads its piece's numbers, then learns from the piece before how
// many numbers came before (whether its first is the count, an n or an m), and the n of
// a pair whose m is its first number; it hands the same on to the next, then writes
// its pairs' lines. The run ends at the piece where the N-th pair, a malformed number
// among the first 2N + 1, or the end of the input is met; nothing after is judged.

// How the workers read the input at given offsets: read_at, or in the unit tests a
// file that changes in the middle of a run.
using read_at_function = std::size_t (*)(file_reader& reader, std::uint64_t offset, char* buffer, std::size_t size,
                                         bool& failed);

struct parallel_settings {
    std::size_t stretch_size;    // bytes of the input a piece stands for
    std::uint64_t threshold;     // the smallest input read in parallel
    int fixed_workers;           // a test build's count of workers, whatever the
                                 // processors; 0 in the program
    read_at_function read_at;
};

// The settings, each chosen by timing its neighbours in turn (the figures are with the
// benchmark's in the contributors' guide). A worker's stretch: each piece costs a few
// reads, writes and hand-overs, and larger ones cost memory.
constexpr std::size_t default_stretch_size = 192 * 1024;
// Below this the single road is as fast: starting the threads and their buffers' first
// use cost about a millisecond.
constexpr std::uint64_t default_parallel_threshold = 4 * 1024 * 1024;
// Past this many workers the run got no faster, for ever more processor time.
constexpr int most_workers = 4;

enum class parallel_outcome {
    not_taken,    // the single road is to run: a small input, not a regular file, one
                  // processor, or no memory or thread for the workers; nothing was read
                  // from the stream or written
    well_formed,  // every case's line is written, or the count is 0 or less
    malformed,    // the lines of the cases before the first that could not be read are
};                // written; the writer tells whether every write succeeded

// Runs the cases of input, a stream not read yet, in parallel where that pays, writing
// their lines through writer.
parallel_outcome run_in_parallel(std::FILE* input, line_writer& writer, pair_batch_reader read_pair_batch,
                                 const parallel_settings& settings);
