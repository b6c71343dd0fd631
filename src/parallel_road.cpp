#include "parallel_road.hpp"

#include "case_road.hpp"
#include "number_reader.hpp"
#include "positioned_file.hpp"
#include "processors.hpp"
#include "worker_threads.hpp"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

// Where the next piece begins: no number goes on past white space or a sign.
bool is_piece_boundary(char c)
{
    return is_space(c) || c == '-' || c == '+';
}

// What a piece hands to the next: the state of the run after it.
struct piece_summary {
    std::uint64_t numbers_before;  // of the input, before the next piece
    std::int32_t case_count;       // once numbers_before is not 0
    std::int32_t pending_n;        // the n of the pair whose m comes next, if any
    bool finished;                 // the run has ended: nothing after is read or judged
};

enum class piece_end : std::uint8_t {
    goes_on,     // the run goes on in the next piece
    complete,    // the N-th pair is here, or the count is 0 or less
    malformed,   // a number among the first 2N + 1 could not be read
    overflowed,  // the lines did not fit their block: cannot be, and is reported as a
                 // failed write, never as lines
};

// One piece's buffers, and the counters through which the threads hand it on. Piece k
// takes slot k % slot_count, two slots a worker: one read while the other is written.
struct slot {
    handoff_counter free_for;     // the piece that may take the slot
    handoff_counter summarized;   // 1 + the piece whose summary is here
    handoff_counter lines_ready;  // 1 + the piece whose lines are here
    piece_summary summary{};
    piece_end end = piece_end::goes_on;
    std::int32_t* values = nullptr;
    char* output = nullptr;
    const char* lines = nullptr;
    std::size_t lines_size = 0;
};

struct parallel_run {
    std::FILE* file;
    read_at_function read_at;
    std::size_t stretch_size;
    std::uint32_t piece_count;
    std::uint32_t workers;
    std::uint32_t slot_count;
    slot* slots;
    pair_batch_reader read_pair_batch;
    std::size_t output_capacity;
    std::atomic<bool> over{false};  // the writer has met the piece where the run ends
};

struct worker_start {
    parallel_run* run;
    std::uint32_t first_piece;
    char* input;  // the block its pieces are read into
};

// The room of a piece's numbers: at most one starts every two bytes of its stretch, one
// more in the bytes after the stretch, up to its first boundary; and what a batch may
// write past them.
std::size_t values_capacity(std::size_t stretch_size)
{
    return stretch_size / 2 + 3 + batch_dimensions_size;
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
// reads are small, since that boundary is most often a few bytes on.
struct piece_source {
    const std::atomic<bool>* run_over;  // then the piece ends wherever it is
    read_at_function read_at;
    file_reader* file;
    std::uint64_t next_offset;
    std::uint64_t ends_from;
    bool ended;
};

std::size_t read_piece_block(void* context, char* block, std::size_t capacity, bool& failed)
{
    auto& source = *static_cast<piece_source*>(context);
    constexpr std::size_t first_probe = 64;
    std::size_t filled = 0;
    std::size_t probe = first_probe;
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
        const std::size_t got = source.read_at(*source.file, offset, block + filled, wanted, failed);
        std::size_t boundary = filled;
        if (offset < source.ends_from) {
            boundary += got;  // all before ends_from: none of them ends the piece
        }
        while (boundary < filled + got && !is_piece_boundary(block[boundary])) {
            ++boundary;
        }
        filled += got;
        if (boundary < filled) {
            filled = boundary;
            source.ended = true;
        } else if (got < wanted) {
            source.ended = true;  // the end of the file, or a failed read
        }
    }
    source.next_offset += filled;
    return filled;
}

struct piece_numbers {
    std::size_t count;
    bool malformed;  // the number after them could not be read
};

// Reads the numbers of a piece into its slot, through the block input: in batches and
// pairs where they are plain, number by number elsewhere, since a piece may end after
// either of a pair.
piece_numbers read_piece(const parallel_run& run, std::uint32_t piece, file_reader& file, char* input, slot& into)
{
    // The last piece too ends past its stretch: bytes that a file has grown by since the
    // run began would not fit its buffers, and are not read.
    const std::uint64_t start = std::uint64_t{piece} * run.stretch_size;
    const std::uint64_t ends_from = start + run.stretch_size;
    piece_source source{&run.over, run.read_at, &file, start, ends_from, false};
    number_reader reader = start_reading(byte_source{read_piece_block, &source}, input, run.stretch_size);
    if (piece != 0) {
        while (next_byte_ready(reader) && !is_piece_boundary(*reader.position)) {
            ++reader.position;
            if (start + bytes_consumed(reader) == ends_from) {
                return {0, false};  // no boundary in the stretch: the piece is empty
            }
        }
    }
    constexpr int pairs_one_by_one = 4 * batch_pair_count;  // as the single road does
    std::int32_t* const values = into.values;
    std::size_t count = 0;
    for (;;) {
        const int pairs = run.read_pair_batch(reader, values + count, batch_pair_count);
        count += 2 * static_cast<std::size_t>(pairs);
        for (int i = pairs > 0 ? pairs_one_by_one : 0; i < pairs_one_by_one; ++i) {
            number_pair pair{0, 0};
            if (read_short_pair(reader, pair)) {
                values[count] = pair.first;
                values[count + 1] = pair.second;
                count += 2;
                continue;
            }
            while (next_byte_ready(reader) && is_space(*reader.position)) {
                ++reader.position;
            }
            if (!next_byte_ready(reader)) {
                return {count, reader.read_failed};
            }
            const std::optional<std::int32_t> number = read_number(reader);
            if (!number) {
                return {count, true};
            }
            values[count++] = *number;
        }
    }
}

// The numbers of the input that the run reads: the count and its pairs.
std::uint64_t numbers_needed(std::int32_t case_count)
{
    return 1 + 2 * static_cast<std::uint64_t>(case_count > 0 ? case_count : 0);
}

// The state after a piece, from the state before it and the piece's numbers; and how
// the run ends there, if it does.
piece_summary summarize(const piece_summary& before, piece_numbers numbers, const std::int32_t* values, piece_end& end)
{
    piece_summary after = before;
    end = piece_end::goes_on;
    if (before.finished) {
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
        after.numbers_before += taken;
        // After a pair's n comes its m: an odd number of numbers before leaves an n.
        if (taken > 0 && after.numbers_before % 2 == 0) {
            after.pending_n = values[used + taken - 1];
        }
        if (taken == wanted) {
            end = piece_end::complete;
        }
    }
    if (end == piece_end::goes_on && numbers.malformed) {
        end = piece_end::malformed;
    }
    after.finished = end != piece_end::goes_on;
    return after;
}

// Writes the lines of the piece's pairs among the first N into its slot.
void write_piece_lines(const parallel_run& run, const piece_summary& before, const piece_summary& after, slot& into)
{
    line_writer writer = start_writing(nullptr, into.output, run.output_capacity);
    std::uint64_t index = before.numbers_before;  // of the input, of the next number
    std::size_t next = 0;                         // of the piece, of the next number
    if (index == 0 && after.numbers_before > 0) {
        index = 1;  // the count
        next = 1;
    }
    if (index % 2 == 0 && index != 0 && index < after.numbers_before) {
        handle_case(writer, before.pending_n, into.values[next]);  // the m of a pair begun before
        ++index;
        ++next;
    }
    while (index + 1 < after.numbers_before) {
        const std::uint64_t pairs_left = (after.numbers_before - index) / 2;
        const int pairs = pairs_left < batch_pair_count ? static_cast<int>(pairs_left) : batch_pair_count;
        handle_batch(writer, into.values + next, pairs);
        index += 2 * static_cast<std::uint64_t>(pairs);
        next += 2 * static_cast<std::size_t>(pairs);
    }
    into.lines = writer.block;
    into.lines_size = static_cast<std::size_t>(writer.position - writer.block);
    if (writer.failed) {
        into.end = piece_end::overflowed;
    }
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
        piece_summary before{0, 0, 0, false};
        if (piece != 0) {
            slot& previous = run.slots[(piece - 1) % run.slot_count];
            if (!handoff_wait_for(previous.summarized, piece)) {
                break;
            }
            before = previous.summary;
        }
        const piece_summary after = summarize(before, numbers, into.values, into.end);
        into.summary = after;
        handoff_publish(into.summarized, piece + 1);
        into.lines_size = 0;
        if (!before.finished) {
            write_piece_lines(run, before, after, into);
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
        if (from.end == piece_end::overflowed) {
            writer.failed = true;
        }
        if (!write_bytes(writer, from.lines, from.lines_size) || from.end == piece_end::malformed) {
            return parallel_outcome::malformed;  // a failed write outranks it
        }
        if (from.end == piece_end::complete) {
            return parallel_outcome::well_formed;
        }
        handoff_publish(from.free_for, piece + run.slot_count);
    }
    return parallel_outcome::malformed;  // the input ended first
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
    parallel_run run{input,
                     settings.read_at,
                     settings.stretch_size,
                     stretches > 0 ? static_cast<std::uint32_t>(stretches) : 1,
                     workers,
                     2 * workers,
                     nullptr,
                     read_pair_batch,
                     output_capacity(settings.stretch_size)};
    // One allocation, once a run, for every slot's values and lines, every worker's input
    // block, then the slots and the workers: each buffer a multiple of 64 bytes long, so
    // that the values after it stay aligned whatever the stretch size. By malloc: the
    // program needs no C++ runtime library, which would cost every run its loading.
    constexpr std::size_t alignment = 64;
    const auto aligned = [](std::size_t size) { return (size + alignment - 1) / alignment * alignment; };
    const std::size_t input_size = aligned(settings.stretch_size + block_padding);
    const std::size_t values_size = aligned(values_capacity(settings.stretch_size) * sizeof(std::int32_t));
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
