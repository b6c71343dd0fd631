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

// The state of the run after a piece, which the next one starts from.
struct piece_summary {
    std::uint64_t numbers_before;  // of the input, before the next piece
    std::int32_t case_count;       // once numbers_before is not 0
    std::int32_t pending_n;        // the n of the pair whose m comes next, if any
    piece_end end;                 // once not goes_on, nothing after is read or judged
};

constexpr piece_summary run_start{0, 0, 0, piece_end::goes_on};

// The piece's cases among the first N: the m of a pair begun before it, if its first
// number is one, then whole pairs.
struct piece_cases {
    bool starts_with_m;
    std::size_t first_pair;  // in the piece's numbers
    std::size_t pairs;
};

struct worker;

// One piece's numbers and lines, from its reading to its writing.
struct slot {
    std::int32_t* values;
    char* output;
    const char* lines;
    std::size_t lines_size;
    piece_end end;    // the summary's: whether the run ends at this piece
    bool overflowed;  // the numbers or lines did not fit: cannot be, and is reported as a
                      // failed write, never as lines
    worker* owner;    // the only worker whose pieces it holds
};

constexpr std::uint32_t slots_of_a_worker = 2;  // one read while the writer writes the other

struct parallel_run;

// A worker's own: its input block, and its slots, which hold its pieces alone, so that
// their numbers and lines stay in the cache of the processor it runs on (given to any
// worker, 10^7 small cases took 1.06 times the processor time); and the condition it
// waits on, for a slot of its own or for the summary before its piece.
struct worker {
    parallel_run* run;
    char* input;  // the block its pieces are read into
    slot* free_slots[slots_of_a_worker];
    std::uint32_t free_count;
    bool waits_for_slot;
    handoff_condition woken;
};

constexpr std::uint32_t no_piece = std::numeric_limits<std::uint32_t>::max();

struct parallel_run {
    std::FILE* file;
    read_at_function read_at;
    std::uint64_t file_size;  // when the run began: the run reads no byte past it
    std::size_t stretch_size;
    std::uint32_t piece_count;
    pair_batch_reader read_pair_batch;
    std::size_t values_limit;
    std::size_t output_capacity;

    // What the threads hand on, under this lock. A worker takes the next piece number
    // and a free slot of its own, reads the piece's numbers, waits for the summary of
    // the piece before, hands its own on, makes its lines and puts its slot among the
    // ready ones; the writer writes the ready slots in the order of their pieces and
    // gives each back to its worker. A change wakes only the thread it concerns, and
    // only where it waits, as the waiter says under the lock; and once the lock is let
    // go, so that the woken thread does not wait for it again at once.
    handoff_lock handoffs;
    handoff_condition lines_ready;  // the writer
    std::uint32_t writer_waits_for = no_piece;  // the piece whose lines it waits for
    // The writer has met the piece where the run ends, or not every worker could be
    // started: every wait ends, and every read. Set under the lock, where the waits
    // read it, and read without it before each read of a piece: an atomic flag, so
    // that a piece's reads cost no lock.
    std::atomic<bool> over{false};
    std::uint32_t next_piece = 0;
    std::uint32_t summarized = 0;  // the pieces whose summaries are handed on
    piece_summary summary = run_start;  // the state after them
    worker* workers = nullptr;
    std::uint32_t worker_count = 0;  // those there is room for, not all started
    slot** ready = nullptr;  // [piece % ring_size]: the piece's slot, once its lines are there
    worker** waiting_for_turn = nullptr;  // [piece % ring_size]: its worker, while it waits for
                                          // the summary before it
    std::uint32_t ring_size = 0;  // at least the slots, so that no two pieces at work share a place
};

bool run_is_over(const parallel_run& run)
{
    return run.over.load(std::memory_order_relaxed);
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
std::size_t read_within_size(parallel_run& run, file_reader& file, std::uint64_t offset, char* buffer,
                             std::size_t size, bool& input_ended, bool& failed)
{
    const std::uint64_t left = offset < run.file_size ? run.file_size - offset : 0;
    const std::size_t wanted = size < left ? size : static_cast<std::size_t>(left);
    const std::size_t got = run.read_at(file, offset, buffer, wanted, failed);
    input_ended = got < wanted || failed;
    if (!input_ended && got == left) {
        char past_the_end = 0;
        run.read_at(file, run.file_size, &past_the_end, 1, failed);
        input_ended = true;
    }
    return got;
}

// The bytes of one piece, as a reader's blocks: from the piece's stretch on, up to the
// first boundary at or after ends_from, the next stretch's start. Past it the reads
// are small, since that boundary is most often a few bytes on.
struct piece_source {
    parallel_run* run;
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
        if (run_is_over(*source.run)) {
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
            read_within_size(*source.run, *source.file, offset, block + filled, wanted, input_ended, read_failed);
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

struct piece_numbers {
    std::size_t count;
    bool malformed;    // the number after them could not be read
    bool input_ended;  // no number of the input comes after them
    bool overflowed;   // more than values_limit: cannot be
};

// Reads the numbers of a piece into its slot, through the block input, which holds
// stretch_size bytes and block_padding more.
piece_numbers read_piece(parallel_run& run, std::uint32_t piece, file_reader& file, char* input, slot& into)
{
    const std::uint64_t start = std::uint64_t{piece} * run.stretch_size;
    const std::uint64_t ends_from = start + run.stretch_size;
    piece_source source{&run, &file, start, ends_from, false, false, false};
    number_reader reader = start_reading(byte_source{read_piece_block, &source}, input, run.stretch_size);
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
    const numbers_read got = read_numbers(reader, run.read_pair_batch, into.values, run.values_limit);
    return {got.count, got.end == numbers_end::refused, source.input_ended, got.end == numbers_end::limit};
}

// The numbers of the input that the run reads: the count and its pairs.
std::uint64_t numbers_needed(std::int32_t case_count)
{
    return 1 + 2 * static_cast<std::uint64_t>(case_count > 0 ? case_count : 0);
}

struct summarized_piece {
    piece_summary after;
    piece_cases cases;
};

// The state after a piece, from the state before it and the piece's numbers; and the
// piece's cases. Once the run has ended, a piece changes nothing.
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

// Writes the lines of the piece's cases into its slot, after the summary before it.
void make_piece_lines(const parallel_run& run, const piece_summary& before, const summarized_piece& piece,
                      const piece_numbers& numbers, slot& into)
{
    into.end = piece.after.end;
    into.overflowed = numbers.overflowed;
    into.lines_size = 0;
    if (before.end != piece_end::goes_on) {
        return;  // the run ended before: the writer never comes here
    }
    line_writer writer = start_writing(nullptr, into.output, run.output_capacity);
    if (piece.cases.starts_with_m) {
        count_and_write_case(writer, before.pending_n, into.values[piece.cases.first_pair - 1]);
    }
    count_and_write_cases(writer, into.values + piece.cases.first_pair, piece.cases.pairs);
    into.lines = writer.block;
    into.lines_size = static_cast<std::size_t>(writer.position - writer.block);
    into.overflowed = into.overflowed || writer.failed;
}

// Writes a piece's lines after those of the pieces before it; true where the run ends:
// at this piece, or at a failed write, after which nothing more is judged.
bool run_ends_after_writing(line_writer& writer, const slot& from)
{
    if (from.overflowed) {
        writer.failed = true;
    }
    return !write_bytes(writer, from.lines, from.lines_size) || from.end != piece_end::goes_on;
}

parallel_outcome outcome_of(piece_end end)
{
    return end == piece_end::complete ? parallel_outcome::well_formed : parallel_outcome::malformed;
}

// The buffers of a run, in one allocation, once a run: the slots' values and lines and
// the workers' input blocks, each a multiple of 64 bytes long, so that each starts as
// aligned as the allocation; then the slots, the workers, the rings and the threads,
// each array as aligned as its type. By malloc: the program needs no C++ runtime
// library, which would cost every run its loading. A slot or a block that the run does
// not use is never touched, and costs no memory.
struct run_buffers {
    char* memory;
    slot* slots;
    worker_thread* threads;
};

bool allocate(parallel_run& run, std::uint32_t slot_count, std::uint32_t workers, run_buffers& buffers)
{
    constexpr std::size_t alignment = 64;
    static_assert(alignof(slot) <= alignof(std::max_align_t) && alignof(worker) <= alignof(std::max_align_t) &&
                  alignof(worker_thread) <= alignof(std::max_align_t));
    const auto aligned = [](std::size_t size, std::size_t to) { return (size + to - 1) / to * to; };
    const std::size_t input_size = aligned(run.stretch_size + block_padding, alignment);
    const std::size_t values_size =
        aligned((run.values_limit + batch_dimensions_size) * sizeof(std::int32_t), alignment);
    const std::size_t slot_size = values_size + aligned(run.output_capacity, alignment);
    const std::size_t inputs_at = slot_size * slot_count;
    const std::size_t slots_at = aligned(inputs_at + input_size * workers, alignof(slot));
    const std::size_t workers_at = aligned(slots_at + sizeof(slot) * slot_count, alignof(worker));
    const std::size_t ready_at = aligned(workers_at + sizeof(worker) * workers, alignof(slot*));
    const std::size_t waiting_at = aligned(ready_at + sizeof(slot*) * slot_count, alignof(worker*));
    const std::size_t threads_at = aligned(waiting_at + sizeof(worker*) * slot_count, alignof(worker_thread));
    buffers.memory = static_cast<char*>(std::malloc(threads_at + sizeof(worker_thread) * workers));
    if (buffers.memory == nullptr) {
        return false;
    }
    buffers.slots = reinterpret_cast<slot*>(buffers.memory + slots_at);
    buffers.threads = reinterpret_cast<worker_thread*>(buffers.memory + threads_at);
    run.workers = reinterpret_cast<worker*>(buffers.memory + workers_at);
    run.worker_count = workers;
    run.ready = reinterpret_cast<slot**>(buffers.memory + ready_at);
    run.waiting_for_turn = reinterpret_cast<worker**>(buffers.memory + waiting_at);
    run.ring_size = slot_count;
    for (std::uint32_t i = 0; i < slot_count; ++i) {
        char* const base = buffers.memory + i * slot_size;
        new (&buffers.slots[i]) slot{reinterpret_cast<std::int32_t*>(base), base + values_size, nullptr, 0,
                                     piece_end::goes_on, false, nullptr};
        run.ready[i] = nullptr;
        run.waiting_for_turn[i] = nullptr;
    }
    for (std::uint32_t i = 0; i < workers; ++i) {
        new (&run.workers[i]) worker{&run, buffers.memory + inputs_at + input_size * i, {}, 0, false, {}};
    }
    return true;
}

// A slot given to a worker before its thread starts, for good.
void give_slot(worker& to, slot& given)
{
    given.owner = &to;
    to.free_slots[to.free_count++] = &given;
}

// A worker's road: pieces in the order it takes them, each read, summarized against
// the piece before and handed on, then made into lines for the writer, until every
// piece is taken or the run is over.
void* work(void* argument)
{
    worker& self = *static_cast<worker*>(argument);
    parallel_run& run = *self.run;
    file_reader file = open_file_reader(run.file);
    for (;;) {
        lock_handoffs(run.handoffs);
        // Once the run has ended, the pieces after are not judged: none is taken.
        const auto nothing_to_take = [&] {
            return run_is_over(run) || run.next_piece == run.piece_count || run.summary.end != piece_end::goes_on;
        };
        while (!nothing_to_take() && self.free_count == 0) {
            self.waits_for_slot = true;
            wait_for(self.woken, run.handoffs);
            self.waits_for_slot = false;
        }
        if (nothing_to_take()) {
            unlock_handoffs(run.handoffs);
            break;
        }
        const std::uint32_t piece = run.next_piece++;
        slot& into = *self.free_slots[--self.free_count];
        unlock_handoffs(run.handoffs);

        const piece_numbers numbers = read_piece(run, piece, file, self.input, into);

        lock_handoffs(run.handoffs);
        if (!run_is_over(run) && run.summarized != piece) {
            run.waiting_for_turn[piece % run.ring_size] = &self;
            while (!run_is_over(run) && run.summarized != piece) {
                wait_for(self.woken, run.handoffs);
            }
            run.waiting_for_turn[piece % run.ring_size] = nullptr;
        }
        if (run_is_over(run)) {
            unlock_handoffs(run.handoffs);
            break;
        }
        const piece_summary before = run.summary;
        const summarized_piece summarized = summarize(before, numbers, into.values);
        run.summary = summarized.after;
        run.summarized = piece + 1;
        // Where the run ends here, a worker waiting for a slot leaves once its slot is
        // written, or at the run's end.
        worker* const next = run.waiting_for_turn[(piece + 1) % run.ring_size];
        unlock_handoffs(run.handoffs);
        if (next != nullptr) {
            wake_one(next->woken);
        }

        make_piece_lines(run, before, summarized, numbers, into);

        lock_handoffs(run.handoffs);
        run.ready[piece % run.ring_size] = &into;
        const bool wake_writer = run.writer_waits_for == piece;
        unlock_handoffs(run.handoffs);
        if (wake_writer) {
            wake_one(run.lines_ready);
        }
    }
    close_file_reader(file);
    return nullptr;
}

// The workers at work, and how many there may be.
struct workforce {
    std::uint32_t first;  // those the run started with
    std::uint32_t started;
    std::uint32_t most;
    worker_thread* threads;
    slot* added_slots;  // one for each worker added, in the order they start
    thread_starter start_thread;
};

// One more worker, with a slot of its own, where fewer than the most are started:
// false where it cannot be started.
bool add_worker(parallel_run& run, workforce& workers)
{
    worker& added = run.workers[workers.started];
    give_slot(added, workers.added_slots[workers.started - workers.first]);
    if (!workers.start_thread(workers.threads[workers.started], work, &added)) {
        workers.most = workers.started;  // no more can start: the run goes on with those it has
        return false;
    }
    ++workers.started;
    return true;
}

// The writer's road: each piece's lines in order, until the piece where the run ends.
// Where the workers cannot keep up, it waits for their lines: once it has waited more
// than two fifths of the time that the last pieces took, two for each worker, twice in
// a row, it starts more, as many as would have kept it busy. The clock is read only in
// the windows that are weighed, and only where the writer waits: not in the first
// pieces, which every worker begins at once, nor once no worker can be added.
piece_end write_pieces(parallel_run& run, line_writer& writer, workforce& workers)
{
    std::uint32_t window_end = 2 * workers.started;
    bool weighed = false;  // the window that ends at window_end
    std::uint64_t window_start = 0;
    std::uint64_t waited = 0;
    bool waited_long_before = false;  // a moment's wait, as when the machine is busy, starts none
    for (std::uint32_t piece = 0; piece < run.piece_count; ++piece) {
        slot** const place = &run.ready[piece % run.ring_size];
        lock_handoffs(run.handoffs);
        if (*place == nullptr) {
            const std::uint64_t wait_start = weighed ? clock_ticks() : 0;
            run.writer_waits_for = piece;
            while (*place == nullptr) {
                wait_for(run.lines_ready, run.handoffs);
            }
            run.writer_waits_for = no_piece;
            if (weighed) {
                waited += clock_ticks() - wait_start;
            }
        }
        slot& from = **place;
        *place = nullptr;
        unlock_handoffs(run.handoffs);
        if (run_ends_after_writing(writer, from)) {
            return from.end;
        }
        worker& owner = *from.owner;
        lock_handoffs(run.handoffs);
        owner.free_slots[owner.free_count++] = &from;
        const bool wake_owner = owner.waits_for_slot;
        unlock_handoffs(run.handoffs);
        if (wake_owner) {
            wake_one(owner.woken);
        }
        if (piece + 1 == window_end) {
            const std::uint64_t now = weighed || workers.started < workers.most ? clock_ticks() : 0;
            const bool waited_long = weighed && 5 * waited > 2 * (now - window_start);
            if (waited_long && waited_long_before) {
                // Having waited a part f of the time, the writer got 1 - f of what it
                // could write: about W / (1 - f) workers would keep it busy.
                const std::uint64_t elapsed = now - window_start;
                const std::uint32_t were = workers.started;
                std::uint32_t wanted = were + 1;
                while (wanted < workers.most && wanted * (elapsed - waited) < were * elapsed) {
                    ++wanted;
                }
                while (workers.started < wanted) {
                    if (!add_worker(run, workers)) {
                        break;
                    }
                }
            }
            waited_long_before = waited_long;
            weighed = workers.started < workers.most;
            window_end = piece + 1 + 2 * workers.started;
            window_start = now;
            waited = 0;
        }
    }
    return piece_end::malformed;  // cannot be: the input ends in the last piece
}

// The workers for an input of this size, at first and at most: none where the single
// road is to run.
struct worker_counts {
    std::uint32_t first;
    std::uint32_t most;
};

worker_counts workers_for(std::uint64_t size, const parallel_settings& settings)
{
    if (size < settings.threshold) {
        return {0, 0};
    }
    if (settings.fixed_workers > 0) {
        const auto fixed = static_cast<std::uint32_t>(settings.fixed_workers);
        return {fixed, fixed};
    }
    const int processors = settings.processors > 0 ? settings.processors : processors_available();
    if (processors < 2) {
        return {0, 0};
    }
    const auto up_to = [&](int limit) { return static_cast<std::uint32_t>(processors < limit ? processors : limit); };
    return {up_to(first_workers), up_to(most_workers)};
}

// The run's pieces, for a file of size bytes: at least one, which meets its end.
bool start_run(parallel_run& run, std::uint64_t size, pair_batch_reader read_pair_batch,
               const parallel_settings& settings)
{
    const std::uint64_t stretches = (size + settings.stretch_size - 1) / settings.stretch_size;
    if (stretches >= std::numeric_limits<std::uint32_t>::max() / 2) {
        return false;  // the pieces' numbers would not fit
    }
    run.read_at = settings.read_at;
    run.file_size = size;
    run.stretch_size = settings.stretch_size;
    run.piece_count = stretches > 0 ? static_cast<std::uint32_t>(stretches) : 1;
    run.read_pair_batch = read_pair_batch;
    run.values_limit = values_limit(settings.stretch_size);
    run.output_capacity = output_capacity(settings.stretch_size);
    return true;
}

}  // namespace

parallel_outcome run_pieces_in_turn(file_reader& reader, std::uint64_t size, line_writer& writer,
                                    pair_batch_reader read_pair_batch, const parallel_settings& settings)
{
    parallel_run run;
    run.file = nullptr;
    run_buffers buffers{};
    if (!start_run(run, size, read_pair_batch, settings) || !allocate(run, 1, 1, buffers)) {
        writer.failed = true;  // cannot be in the tests, which are all it is for
        return parallel_outcome::malformed;
    }
    slot& only = buffers.slots[0];
    piece_summary summary = run_start;
    for (std::uint32_t piece = 0; piece < run.piece_count; ++piece) {
        const piece_numbers numbers = read_piece(run, piece, reader, run.workers[0].input, only);
        const summarized_piece summarized = summarize(summary, numbers, only.values);
        make_piece_lines(run, summary, summarized, numbers, only);
        summary = summarized.after;
        if (run_ends_after_writing(writer, only)) {
            break;
        }
    }
    std::free(buffers.memory);
    return outcome_of(summary.end);
}

parallel_outcome run_in_parallel(std::FILE* input, line_writer& writer, pair_batch_reader read_pair_batch,
                                 const parallel_settings& settings)
{
    std::uint64_t size = 0;
    const worker_counts counts = regular_file_size(input, size) ? workers_for(size, settings) : worker_counts{0, 0};
    parallel_run run;
    run_buffers buffers{};
    if (counts.first == 0 || !start_run(run, size, read_pair_batch, settings)) {
        return parallel_outcome::not_taken;
    }
    run.file = input;
    // Two slots for each first worker; one for each worker added, since the writer then
    // waits for every slot's lines.
    const std::uint32_t first_slots = slots_of_a_worker * counts.first;
    if (!allocate(run, first_slots + (counts.most - counts.first), counts.most, buffers)) {
        return parallel_outcome::not_taken;
    }
    for (std::uint32_t i = 0; i < first_slots; ++i) {
        give_slot(run.workers[i / slots_of_a_worker], buffers.slots[i]);
    }
    const thread_starter start = settings.start_thread != nullptr ? settings.start_thread : start_thread;
    workforce workers{counts.first, 0, counts.most, buffers.threads, buffers.slots + first_slots, start};
    while (workers.started < counts.first &&
           start(buffers.threads[workers.started], work, &run.workers[workers.started])) {
        ++workers.started;
    }
    parallel_outcome outcome = parallel_outcome::not_taken;
    if (workers.started == counts.first) {
        outcome = outcome_of(write_pieces(run, writer, workers));
    }
    lock_handoffs(run.handoffs);
    run.over.store(true, std::memory_order_relaxed);
    for (std::uint32_t i = 0; i < workers.started; ++i) {
        wake_one(run.workers[i].woken);
    }
    unlock_handoffs(run.handoffs);
    for (std::uint32_t i = 0; i < workers.started; ++i) {
        join_thread(buffers.threads[i]);
    }
    if (outcome == parallel_outcome::not_taken) {
        std::rewind(input);
    }
    destroy_condition(run.lines_ready);
    for (std::uint32_t i = 0; i < run.worker_count; ++i) {
        destroy_condition(run.workers[i].woken);
    }
    destroy_handoffs(run.handoffs);
    std::free(buffers.memory);
    return outcome;
}
