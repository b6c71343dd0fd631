#pragma once

// A piece of the file and the run's state through it: where a piece begins and ends, how
// much it may hold, how it is read, what it hands to the next piece and how its lines are
// made; all that the pieces need to be run in turn on one thread, which
// run_pieces_in_turn does. Running them on several threads is parallel_road's.

#include "batch_reader.hpp"
#include "line_writer.hpp"
#include "positioned_file.hpp"

#include <cstddef>
#include <cstdint>

// How the pieces read the file at given offsets: read_at, or in the tests a file that
// changes or fails in the middle of a run.
using read_at_function = std::size_t (*)(file_reader& reader, std::uint64_t offset, char* buffer, std::size_t size,
                                         bool& failed);

enum class piece_end : std::uint8_t {
    goes_on,    // the run goes on in the next piece
    complete,   // the N-th pair is here, or the count is 0 or less
    malformed,  // a number among the first 2N + 1 could not be read, or the input
                // ended before it
};

// The state of the run after a piece, which the next one starts from.
struct piece_summary {
    std::uint64_t numbers_before;  // of the input, before the next piece
    std::int32_t case_count;       // once numbers_before is not 0
    std::int32_t pending_n;        // the n of the pair whose m comes next, if any
    piece_end end;                 // once not goes_on, nothing after is read or judged
};

constexpr piece_summary run_start{0, 0, 0, piece_end::goes_on};

// The file's pieces: how they are read, and how much each may hold. Set once a run,
// before any piece is read, and only read after.
struct file_pieces {
    read_at_function read_at;
    std::uint64_t file_size;  // when the run began: the run reads no byte past it
    std::size_t stretch_size;
    std::uint32_t piece_count;
    pair_batch_reader read_pair_batch;
    std::size_t values_limit;
    std::size_t output_capacity;
};

// The pieces of a file of size bytes, one for each stretch: at least one, which meets
// its end. False where their numbers would not fit: 2^31 - 1 stretches or more.
bool cut_into_pieces(file_pieces& pieces, std::uint64_t size, std::size_t stretch_size, read_at_function read_at,
                     pair_batch_reader read_pair_batch);

// One piece's numbers and lines, from its reading to its writing.
struct piece_slot {
    std::int32_t* values;
    char* output;
    const char* lines;
    std::size_t lines_size;
    piece_end end;    // the summary's: whether the run ends at this piece
    bool overflowed;  // the numbers or lines did not fit: cannot be, and is reported as a
                      // failed write, never as lines
};

// The bytes of a piece's memory, each a multiple of 64, so that each part starts as
// aligned as the memory does: the block it is read into (its stretch and
// block_padding), and its slot's numbers and lines.
struct piece_room {
    std::size_t input;
    std::size_t values;
    std::size_t lines;
};

piece_room room_of_a_piece(const file_pieces& pieces);

// A slot in the room.values + room.lines bytes at memory.
piece_slot slot_in(char* memory, const piece_room& room);

// Whether a piece is to read no more, asked before each of its reads: once the run has
// ended at a piece before it, its bytes are not judged.
struct reading_stop {
    bool (*requested)(const void* context);
    const void* context;
};

struct piece_numbers {
    std::size_t count;
    bool malformed;    // the number after them could not be read
    bool input_ended;  // no number of the input comes after them
    bool overflowed;   // values_limit of them, more than a piece holds: cannot be
};

// Reads the numbers of a piece into its slot, through the block input, which holds
// stretch_size bytes and block_padding more; no more once stop says so. Piece 0 first
// passes over a UTF-8 byte-order mark at the file's start, as the single road does,
// and takes a part of one for a count that is no number: malformed.
piece_numbers read_piece(const file_pieces& pieces, reading_stop stop, std::uint32_t piece, file_reader& file,
                         char* input, piece_slot& into);

// The piece's cases among the first N: the m of a pair begun before it, if its first
// number is one, then whole pairs.
struct piece_cases {
    bool starts_with_m;
    std::size_t first_pair;  // in the piece's numbers
    std::size_t pairs;
};

struct summarized_piece {
    piece_summary after;
    piece_cases cases;
};

// The state after a piece, from the state before it and the piece's numbers; and the
// piece's cases. Once the run has ended, a piece changes nothing.
summarized_piece summarize(const piece_summary& before, const piece_numbers& numbers, const std::int32_t* values);

// Writes the lines of the piece's cases into its slot, after the summary before it.
void make_piece_lines(const file_pieces& pieces, const piece_summary& before, const summarized_piece& piece,
                      const piece_numbers& numbers, piece_slot& into);

// Writes a piece's lines after those of the pieces before it; true where the run ends:
// at this piece, or at a failed write, after which nothing more is judged.
bool run_ends_after_writing(line_writer& writer, const piece_slot& from);

// For the tests and the fuzzers: the pieces' work on the calling thread, in their order,
// which gives the lines and the end that the workers give, of a file of size bytes that
// read_at reads through reader, in stretches of stretch_size bytes. Where the run ends:
// complete or malformed; malformed too where a failed write cut it short before then.
piece_end run_pieces_in_turn(file_reader& reader, std::uint64_t size, line_writer& writer,
                             pair_batch_reader read_pair_batch, std::size_t stretch_size, read_at_function read_at);
