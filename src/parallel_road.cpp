#include "parallel_road.hpp"

#include "count_and_write.hpp"
#include "number_reader.hpp"
#include "positioned_file.hpp"
#include "processors.hpp"
#include "worker_threads.hpp"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

// Where the next piece begins: no number goes on past white space or a sign.
bool is_piece_boundary(char c)
{
    return is_space(c) || c == '-' || c == '+';
}

enum class piece_end : std::uint8_t {
    goes_on,    // the run goes on in the next piece
    complete,   // the N-th pair is here, or the count is 0 or less
    malformed,  // a number among the first 2N + 1 could not be read, or the input
                // ended before it
};

// What a piece hands to the next: the state of the run after it.
struct piece_summary {
    std::uint64_t numbers_before;  // of the input, before the next piece
    std::int32_t case_count;       // once numbers_before is not 0
    std::int32_t pending_n;        // the n of the pair whose m comes next, if any
    piece_end end;                 // once not goes_on, nothing after is read or judged
};

// The piece's cases among the first N: the m of a pair begun before it, if its first
// number is one, then whole pairs.
struct piece_cases {
    bool starts_with_m;
    std::size_t first_pair;  // in the piece's numbers
    std::size_t pairs;
};

// One piece's buffers, and the counters through which the threads hand it on. Piece k
// takes slot k % slot_count, two slots a worker: one read while the other is written.
struct slot {
    handoff_counter free_for;     // the piece that may take the slot
    handoff_counter summarized;   // 1 + the piece whose summary is here
    handoff_counter lines_ready;  // 1 + the piece whose lines are here
    piece_summary summary{};
    bool overflowed = false;      // the numbers or lines did not fit: cannot be, and is
                                  // reported as a failed write, never as lines
    std::int32_t* values = nullptr;
    char* output = nullptr;
    const char* lines = nullptr;
    std::size_t lines_size = 0;
};

struct parallel_run {
    std::FILE* file;
    read_at_function read_at;
    std::uint64_t file_size;  // when the run began: the run reads no byte past it
    std::size_t stretch_size;
    std::uint32_t piece_count;
    std::uint32_t workers;
    std::uint32_t slot_count;
    slot* slots;
    pair_batch_reader read_pair_batch;
    std::size_t values_limit;
    std::size_t output_capacity;
    // The writer has met the piece where the run ends, or not every worker could be
    // started: every read and wait of the workers ends.
    std::atomic<bool> over{false};
};

struct worker_start {
    parallel_run* run;
    std::uint32_t first_piece;
    char* input;  // the block its pieces are read into
};

// The most numbers of a piece: at most one starts every two bytes of its stretch, one
// more in the bytes after the stretch, up to its first boundary.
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

// The bytes of one piece, as a reader's blocks: from the piece's stretch on, up to the
// first boundary at or after ends_from, which is the next stretch's start. Past it the
// reads are small, since that boundary is most often a few bytes on. The input ends
// in the piece where the reads reach the size that the file had when the run began, or
// deliver fewer bytes than it held: a file cut short during the run ends there, as the
// end of the file does on the single road, and bytes it gained are not read.
struct piece_source {
    const std::atomic<bool>* run_over;  // then the piece ends wherever it is
    read_at_function read_at;
    file_reader* file;
    std::uint64_t next_offset;
    std::uint64_t ends_from;
    std::uint64_t file_size;
    bool ended;
    bool input_ended;
};

std::size_t read_piece_block(void* context, char* block, std::size_t capacity, bool& failed)
{
    auto& source = *static_cast<piece_source*>(context);
    constexpr std::size_t first_probe = 64;
    std::size_t filled = 0;
    std::size_t probe = first_probe;
    failed = false;
    while (!source.ended && filled < capacity) {
        if (source.run_over->load(std::memory_order_relaxed)) {
            source.ended = true;
            break;
        }
        const std::uint64_t offset = source.next_offset + filled;
        std::size_t wanted = capacity - filled;
        if (offset >= source.ends_from) {
            wanted = wanted < probe ? wanted : probe;
            probe *= 2;
        } else if (source.ends_from - offset < wanted) {
            wanted = static_cast<std::size_t>(source.ends_from - offset);
        }
        // Asked past the file's size like the single road's reads, so that a read that
        // fails at the end of the file counts as there; what lies past it is not taken.
        bool read_failed = false;
        std::size_t got = source.read_at(*source.file, offset, block + filled, wanted, read_failed);
        const std::uint64_t file_left = offset < source.file_size ? source.file_size - offset : 0;
        if (got > file_left) {
            got = static_cast<std::size_t>(file_left);
        }
        std::size_t boundary = filled;
        if (offset < source.ends_from) {
            boundary += got;  // all before ends_from: none of them ends the piece
        }
        while (boundary < filled + got && !is_piece_boundary(block[boundary])) {
            ++boundary;
        }
        filled += got;
        if (boundary < filled) {
            filled = boundary;  // a failure after the boundary does not touch the piece
            source.ended = true;
        } else if (got < wanted || got == file_left) {
            source.ended = true;
            source.input_ended = true;
            failed = read_failed;
        }
    }
    source.next_offset += filled;
    return filled;
}

struct piece_numbers {
    std::size_t count;
    bool malformed;    // the number after them could not be read
    bool input_ended;  // no number of the input comes after them
    bool overflowed;   // more than values_limit: cannot be
};

// Reads the numbers of a piece into its slot, through the block input.
piece_numbers read_piece(const parallel_run& run, std::uint32_t piece, file_reader& file, char* input, slot& into)
{
    const std::uint64_t start = std::uint64_t{piece} * run.stretch_size;
    const std::uint64_t ends_from = start + run.stretch_size;
    piece_source source{&run.over, run.read_at, &file, start, ends_from, run.file_size, false, false};
    number_reader reader = start_reading(byte_source{read_piece_block, &source}, input, run.stretch_size);
    if (piece != 0) {
        while (next_byte_ready(reader) && !is_piece_boundary(*reader.position)) {
            ++reader.position;
            if (start + bytes_consumed(reader) == ends_from) {
                return {0, false, source.input_ended, false};  // no boundary in the stretch: no number
            }
        }
    }
    const numbers_read got = read_numbers(reader, run.read_pair_batch, into.values, run.values_limit);
    return {got.count, got.end == numbers_end::refused, source.input_ended, got.end == numbers_end::limit};
}

// The numbers of the input that the run reads: the count and its pairs.
std::uint64_t numbers_needed(std::int32_t case_count)
{
    return 1 + 2 * static_cast<std::uint64_t>(case_count > 0 ? case_count : 0);
}

// The state after a piece, from the state before it and the piece's numbers; and the
// piece's cases.
piece_summary summarize(const piece_summary& before, const piece_numbers& numbers, const std::int32_t* values,
                        piece_cases& cases)
{
    piece_summary after = before;
    cases = {false, 0, 0};
    if (before.end != piece_end::goes_on) {
        return after;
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
    return after;
}

// Writes the lines of the piece's cases into its slot.
void write_piece_lines(const parallel_run& run, std::int32_t pending_n, const piece_cases& cases, slot& into)
{
    line_writer writer = start_writing(nullptr, into.output, run.output_capacity);
    if (cases.starts_with_m) {
        count_and_write_case(writer, pending_n, into.values[cases.first_pair - 1]);
    }
    count_and_write_cases(writer, into.values + cases.first_pair, cases.pairs);
    into.lines = writer.block;
    into.lines_size = static_cast<std::size_t>(writer.position - writer.block);
    into.overflowed = into.overflowed || writer.failed;
}

// A worker's road: its pieces, one every `workers`, each read, summarized and handed on,
// then written into its slot for the writer.
void* work(void* argument)
{
    const worker_start start = *static_cast<worker_start*>(argument);
    parallel_run& run = *start.run;
    file_reader file = open_file_reader(run.file);
    for (std::uint32_t piece = start.first_piece; piece < run.piece_count; piece += run.workers) {
        slot& into = run.slots[piece % run.slot_count];
        if (!handoff_wait_for(into.free_for, piece)) {
            break;
        }
        const piece_numbers numbers = read_piece(run, piece, file, start.input, into);
        piece_summary before{0, 0, 0, piece_end::goes_on};
        if (piece != 0) {
            slot& previous = run.slots[(piece - 1) % run.slot_count];
            if (!handoff_wait_for(previous.summarized, piece)) {
                break;
            }
            before = previous.summary;
        }
        piece_cases cases{};
        into.summary = summarize(before, numbers, into.values, cases);
        handoff_publish(into.summarized, piece + 1);
        into.overflowed = numbers.overflowed;
        into.lines_size = 0;
        if (before.end == piece_end::goes_on) {
            write_piece_lines(run, before.pending_n, cases, into);
        }
        handoff_publish(into.lines_ready, piece + 1);
    }
    close_file_reader(file);
    return nullptr;
}

// Ends every wait and read of the workers, and waits for them to end.
void stop_workers(parallel_run& run, worker_thread* threads, std::uint32_t started)
{
    run.over.store(true, std::memory_order_relaxed);
    for (std::uint32_t i = 0; i < run.slot_count; ++i) {
        handoff_close(run.slots[i].free_for);
        handoff_close(run.slots[i].summarized);
    }
    for (std::uint32_t i = 0; i < started; ++i) {
        join_thread(threads[i]);
    }
}

// The writer's road: each piece's lines in order, until the piece where the run ends.
parallel_outcome write_pieces(parallel_run& run, line_writer& writer)
{
    for (std::uint32_t piece = 0; piece < run.piece_count; ++piece) {
        slot& from = run.slots[piece % run.slot_count];
        handoff_wait_for(from.lines_ready, piece + 1);
        if (from.overflowed) {
            writer.failed = true;
        }
        // A failed write outranks a malformed input.
        if (!write_bytes(writer, from.lines, from.lines_size) || from.summary.end == piece_end::malformed) {
            return parallel_outcome::malformed;
        }
        if (from.summary.end == piece_end::complete) {
            return parallel_outcome::well_formed;
        }
        handoff_publish(from.free_for, piece + run.slot_count);
    }
    return parallel_outcome::malformed;  // cannot be: the input ends in the last piece
}

// The workers for an input of this size: none where the single road is to run.
std::uint32_t workers_for(std::uint64_t size, const parallel_settings& settings)
{
    if (size < settings.threshold) {
        return 0;
    }
    if (settings.fixed_workers > 0) {
        return static_cast<std::uint32_t>(settings.fixed_workers);
    }
    const int processors = processors_available();
    const int workers = processors < most_workers ? processors : most_workers;
    return workers > 1 ? static_cast<std::uint32_t>(workers) : 0;
}

}  // namespace

parallel_outcome run_in_parallel(std::FILE* input, line_writer& writer, pair_batch_reader read_pair_batch,
                                 const parallel_settings& settings)
{
    std::uint64_t size = 0;
    const std::uint32_t workers = regular_file_size(input, size) ? workers_for(size, settings) : 0;
    if (workers == 0) {
        return parallel_outcome::not_taken;
    }
    const std::uint64_t stretches = (size + settings.stretch_size - 1) / settings.stretch_size;
    if (stretches >= std::numeric_limits<std::uint32_t>::max() / 2) {
        return parallel_outcome::not_taken;  // the pieces' numbers would not fit the counters
    }
    parallel_run run{.file = input,
                     .read_at = settings.read_at,
                     .file_size = size,
                     .stretch_size = settings.stretch_size,
                     .piece_count = stretches > 0 ? static_cast<std::uint32_t>(stretches) : 1,
                     .workers = workers,
                     .slot_count = 2 * workers,
                     .slots = nullptr,
                     .read_pair_batch = read_pair_batch,
                     .values_limit = values_limit(settings.stretch_size),
                     .output_capacity = output_capacity(settings.stretch_size)};
    // One allocation, once a run: every slot's values and lines and every worker's
    // input block, each a multiple of 64 bytes long, so that each starts as aligned as
    // the allocation; then the slots, the threads and their starts, each array as
    // aligned as the one before it. By malloc: the program needs no C++ runtime library,
    // which would cost every run its loading.
    constexpr std::size_t alignment = 64;
    static_assert(alignof(slot) <= alignof(std::max_align_t) && alignof(slot) <= alignment);
    static_assert(alignof(worker_thread) <= alignof(slot) && alignof(worker_start) <= alignof(worker_thread));
    const auto aligned = [](std::size_t size) { return (size + alignment - 1) / alignment * alignment; };
    const std::size_t input_size = aligned(settings.stretch_size + block_padding);
    const std::size_t values_size = aligned((run.values_limit + batch_dimensions_size) * sizeof(std::int32_t));
    const std::size_t slot_size = values_size + aligned(run.output_capacity);
    const std::size_t buffers_size = slot_size * run.slot_count + input_size * workers;
    char* const buffers = static_cast<char*>(std::malloc(buffers_size + sizeof(slot) * run.slot_count +
                                                         (sizeof(worker_thread) + sizeof(worker_start)) * workers));
    if (buffers == nullptr) {
        return parallel_outcome::not_taken;
    }
    run.slots = reinterpret_cast<slot*>(buffers + buffers_size);
    auto* const threads = reinterpret_cast<worker_thread*>(run.slots + run.slot_count);
    auto* const starts = reinterpret_cast<worker_start*>(threads + workers);
    parallel_outcome outcome = parallel_outcome::not_taken;
    for (std::uint32_t i = 0; i < run.slot_count; ++i) {
        char* const base = buffers + i * slot_size;
        new (&run.slots[i]) slot{};
        run.slots[i].values = reinterpret_cast<std::int32_t*>(base);
        run.slots[i].output = base + values_size;
        run.slots[i].free_for.value = i;
    }
    std::uint32_t started = 0;
    while (started < workers) {
        starts[started] = {&run, started, buffers + slot_size * run.slot_count + input_size * started};
        if (!start_thread(threads[started], work, &starts[started])) {
            break;
        }
        ++started;
    }
    if (started == workers) {
        outcome = write_pieces(run, writer);  // each piece's lines in one write
    }
    stop_workers(run, threads, started);
    if (started != workers) {
        // Positioned reads may have moved the file's own position: the single road
        // reads from the start.
        std::rewind(input);
    }
    for (std::uint32_t i = 0; i < run.slot_count; ++i) {
        handoff_destroy(run.slots[i].free_for);
        handoff_destroy(run.slots[i].summarized);
        handoff_destroy(run.slots[i].lines_ready);
    }
    std::free(buffers);
    return outcome;
}
