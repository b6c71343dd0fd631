// A piece of the file and the run's state through it: how a piece is cut, read,
// summarized and made into lines, on whichever thread runs it; and the pieces run in
// turn on one thread.

#include "pieces.hpp"

#include "count_and_write.hpp"
#include "number_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

// Where the next piece begins: no number goes on past white space or a sign.
bool is_piece_boundary(char c)
{
    return is_space(c) || c == '-' || c == '+';
}

// The limit of read_numbers on a piece, which must exceed the most numbers a piece can
// hold: it reports the limit as soon as it has read that many, which the road takes for
// a piece that overflowed. Each number has a digit, and a byte that is not one stands
// between it and the next, so those that begin in the stretch are at most half its
// bytes, rounded up; after the stretch only one may begin before the piece's boundary
// ends it; and one more, so that a full piece stays below the limit.
std::size_t values_limit(std::size_t stretch_size)
{
    return stretch_size / 2 + 3;
}

// The room of a piece's lines. A count has at most twice the digits of its two
// dimensions (T(k) < 10^(2d) where |k| < 10^d), so a line is at most twice the bytes
// of its pair's digits and the byte between them: the lines of the pairs within the
// stretch take at most twice its size. Then the pair begun in the piece before, the
// pair that goes on past the stretch, and the room that writing eight lines at once
// needs.
std::size_t output_capacity(std::size_t stretch_size)
{
    return 2 * stretch_size + 4 * longest_line + eight_narrow_lines_headroom + eight_narrow_lines_room;
}

// The file as it was when the run began, read at an offset: never a byte past its size
// then, but where the bytes asked for reach that size, a read at the size as well, as
// the single road's reads meet the end of the file, so that a failure there counts as
// it does there. Returns the bytes read; input_ended when no byte of the file follows
// them: the size is met, a read came up short (the file was cut during the run), or a
// read failed, which failed then says.
std::size_t read_within_size(const file_pieces& pieces, file_reader& file, std::uint64_t offset, char* buffer,
                             std::size_t size, bool& input_ended, bool& failed)
{
    const std::uint64_t left = offset < pieces.file_size ? pieces.file_size - offset : 0;
    const std::size_t wanted = size < left ? size : static_cast<std::size_t>(left);
    const std::size_t got = pieces.read_at(file, offset, buffer, wanted, failed);
    input_ended = got < wanted || failed;
    if (!input_ended && got == left) {
        char past_the_end = 0;
        pieces.read_at(file, pieces.file_size, &past_the_end, 1, failed);
        input_ended = true;
    }
    return got;
}

// The bytes of one piece, as a reader's blocks: from the piece's stretch on, up to the
// first boundary at or after ends_from, the next stretch's start. Past it the reads
// are small, since that boundary is most often a few bytes on.
struct piece_source {
    const file_pieces* pieces;
    reading_stop stop;
    file_reader* file;
    std::uint64_t next_offset;
    std::uint64_t ends_from;
    bool ended;        // no byte of the piece is left
    bool input_ended;  // the input ended in the piece
    bool failed;       // by a failed read: said on every call from then on, since the
                       // reader hears it only from a call that fills less than its block
};

std::size_t read_piece_block(void* context, char* block, std::size_t capacity, bool& failed)
{
    auto& source = *static_cast<piece_source*>(context);
    constexpr std::size_t first_probe = 64;
    std::size_t filled = 0;
    std::size_t probe = first_probe;
    while (!source.ended && filled < capacity) {
        if (source.stop.requested(source.stop.context)) {
            source.ended = true;
            break;
        }
        const std::uint64_t offset = source.next_offset + filled;
        const bool past_stretch = offset >= source.ends_from;
        std::size_t wanted = capacity - filled;
        if (past_stretch) {
            wanted = wanted < probe ? wanted : probe;
            probe *= 2;
        } else if (source.ends_from - offset < wanted) {
            wanted = static_cast<std::size_t>(source.ends_from - offset);
        }
        bool input_ended = false;
        bool read_failed = false;
        const std::size_t got =
            read_within_size(*source.pieces, *source.file, offset, block + filled, wanted, input_ended, read_failed);
        // Past the stretch the piece ends at the first boundary; what follows it, a
        // failure too, is the next piece's.
        std::size_t boundary = past_stretch ? filled : filled + got;
        while (boundary < filled + got && !is_piece_boundary(block[boundary])) {
            ++boundary;
        }
        filled += got;
        if (boundary < filled) {
            filled = boundary;
            source.ended = true;
        } else if (input_ended) {
            source.ended = true;
            source.input_ended = true;
            source.failed = read_failed;
        }
    }
    source.next_offset += filled;
    failed = source.failed;
    return filled;
}

// The numbers of the input that the run reads: the count and its pairs.
std::uint64_t numbers_needed(std::int32_t case_count)
{
    return 1 + 2 * static_cast<std::uint64_t>(case_count > 0 ? case_count : 0);
}

// Nothing stops a piece on the one thread: the run ends between pieces.
bool never(const void*)
{
    return false;
}

}  // namespace

bool cut_into_pieces(file_pieces& pieces, std::uint64_t size, std::size_t stretch_size, read_at_function read_at,
                     pair_batch_reader read_pair_batch)
{
    const std::uint64_t stretches = (size + stretch_size - 1) / stretch_size;
    if (stretches >= std::numeric_limits<std::uint32_t>::max() / 2) {
        return false;  // the pieces' numbers would not fit
    }
    pieces.read_at = read_at;
    pieces.file_size = size;
    pieces.stretch_size = stretch_size;
    pieces.piece_count = stretches > 0 ? static_cast<std::uint32_t>(stretches) : 1;
    pieces.read_pair_batch = read_pair_batch;
    pieces.values_limit = values_limit(stretch_size);
    pieces.output_capacity = output_capacity(stretch_size);
    return true;
}

piece_room room_of_a_piece(const file_pieces& pieces)
{
    constexpr std::size_t alignment = 64;
    const auto aligned = [](std::size_t size) { return (size + alignment - 1) / alignment * alignment; };
    return {aligned(pieces.stretch_size + block_padding),
            aligned((pieces.values_limit + batch_dimensions_size) * sizeof(std::int32_t)),
            aligned(pieces.output_capacity)};
}

piece_slot slot_in(char* memory, const piece_room& room)
{
    return {reinterpret_cast<std::int32_t*>(memory), memory + room.values, nullptr, 0, piece_end::goes_on, false};
}

piece_numbers read_piece(const file_pieces& pieces, reading_stop stop, std::uint32_t piece, file_reader& file,
                         char* input, piece_slot& into)
{
    const std::uint64_t start = std::uint64_t{piece} * pieces.stretch_size;
    const std::uint64_t ends_from = start + pieces.stretch_size;
    piece_source source{&pieces, stop, &file, start, ends_from, false, false, false};
    number_reader reader = start_reading(byte_source{read_piece_block, &source}, input, pieces.stretch_size);
    if (piece == 0 && !skip_byte_order_mark(reader)) {
        return {0, true, source.input_ended, false};  // part of a mark: the count is no number
    }
    if (piece != 0) {
        // The bytes before the stretch's first boundary end the piece before's last number.
        while (next_byte_ready(reader) && !is_piece_boundary(*reader.position)) {
            ++reader.position;
            if (start + bytes_consumed(reader) == ends_from) {
                return {0, false, source.input_ended, false};  // no boundary in the stretch: no number
            }
        }
    }
    const numbers_read got = read_numbers(reader, pieces.read_pair_batch, into.values, pieces.values_limit);
    return {got.count, got.end == numbers_end::refused, source.input_ended, got.end == numbers_end::limit};
}

summarized_piece summarize(const piece_summary& before, const piece_numbers& numbers, const std::int32_t* values)
{
    summarized_piece result{before, {false, 0, 0}};
    piece_summary& after = result.after;
    piece_cases& cases = result.cases;
    if (before.end != piece_end::goes_on) {
        return result;
    }
    std::size_t used = 0;
    if (before.numbers_before == 0 && numbers.count > 0) {
        after.case_count = values[0];
        after.numbers_before = 1;
        used = 1;
    }
    if (after.numbers_before > 0) {
        const std::uint64_t wanted = numbers_needed(after.case_count) - after.numbers_before;
        const std::size_t left = numbers.count - used;
        const std::size_t taken = left < wanted ? left : static_cast<std::size_t>(wanted);
        // The count is number 0, so a pair's n is odd and its m even.
        cases.starts_with_m = taken > 0 && after.numbers_before % 2 == 0;
        cases.first_pair = used + (cases.starts_with_m ? 1 : 0);
        cases.pairs = (used + taken - cases.first_pair) / 2;
        after.numbers_before += taken;
        if (taken > 0 && after.numbers_before % 2 == 0) {
            after.pending_n = values[used + taken - 1];
        }
        if (taken == wanted) {
            after.end = piece_end::complete;
        }
    }
    if (after.end == piece_end::goes_on && (numbers.malformed || numbers.input_ended)) {
        after.end = piece_end::malformed;
    }
    return result;
}

void make_piece_lines(const file_pieces& pieces, const piece_summary& before, const summarized_piece& piece,
                      const piece_numbers& numbers, piece_slot& into)
{
    into.end = piece.after.end;
    into.overflowed = numbers.overflowed;
    into.lines_size = 0;
    if (before.end != piece_end::goes_on) {
        return;  // the run ended before: the writer never comes here
    }
    line_writer writer = start_writing(nullptr, into.output, pieces.output_capacity);
    if (piece.cases.starts_with_m) {
        count_and_write_case(writer, before.pending_n, into.values[piece.cases.first_pair - 1]);
    }
    count_and_write_cases(writer, into.values + piece.cases.first_pair, piece.cases.pairs);
    into.lines = writer.block;
    into.lines_size = static_cast<std::size_t>(writer.position - writer.block);
    into.overflowed = into.overflowed || writer.failed;
}

bool run_ends_after_writing(line_writer& writer, const piece_slot& from)
{
    if (from.overflowed) {
        writer.failed = true;
    }
    return !write_bytes(writer, from.lines, from.lines_size) || from.end != piece_end::goes_on;
}

piece_end run_pieces_in_turn(file_reader& reader, std::uint64_t size, line_writer& writer,
                             pair_batch_reader read_pair_batch, std::size_t stretch_size, read_at_function read_at)
{
    // One slot and its block, in one allocation: the block last, and no longer than it
    // is, not rounded up as room.input is, so that a byte past it is past the
    // allocation, where AddressSanitizer sees it.
    file_pieces pieces{};
    const bool cut = cut_into_pieces(pieces, size, stretch_size, read_at, read_pair_batch);
    const piece_room room = room_of_a_piece(pieces);
    const std::size_t bytes = room.values + room.lines + pieces.stretch_size + block_padding;
    char* const memory = cut ? static_cast<char*>(std::malloc(bytes)) : nullptr;
    if (memory == nullptr) {
        writer.failed = true;  // cannot be in the tests, which are all it is for
        return piece_end::malformed;
    }
    piece_slot only = slot_in(memory, room);
    char* const input = memory + room.values + room.lines;
    piece_summary summary = run_start;
    for (std::uint32_t piece = 0; piece < pieces.piece_count; ++piece) {
        const piece_numbers numbers = read_piece(pieces, {never, nullptr}, piece, reader, input, only);
        const summarized_piece summarized = summarize(summary, numbers, only.values);
        make_piece_lines(pieces, summary, summarized, numbers, only);
        summary = summarized.after;
        if (run_ends_after_writing(writer, only)) {
            break;
        }
    }
    std::free(memory);
    // A failed write cut the run short before the piece where it ends: malformed, as
    // the workers' road takes it.
    return summary.end == piece_end::goes_on ? piece_end::malformed : summary.end;
}
