// The parallel road's threads: the workers, each with slots of its own, that run the
// pieces side by side, the lock and conditions under which they hand them on, the
// writer that writes their lines in order, and when it starts more workers.

#include "parallel_road.hpp"

#include "pieces.hpp"
#include "positioned_file.hpp"
#include "processors.hpp"
#include "worker_threads.hpp"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

struct worker;

// A piece's slot, and the worker it belongs to.
struct slot {
    piece_slot piece;
    worker* owner;  // the only worker whose pieces it holds
};

// A first worker's slots: one filled while the writer writes the other. A worker added
// has one, since the writer then waits for every slot's lines.
constexpr std::uint32_t slots_of_a_first_worker = 2;

struct parallel_run;

// A worker's own: its input block, and its slots, which hold its pieces alone, so that
// their numbers and lines stay in the cache of the processor it runs on (given to any
// worker, 10^7 small cases took 1.06 times the processor time); and the condition it
// waits on, for a slot of its own or for the summary before its piece.
struct worker {
    parallel_run* run;
    char* input;  // the block its pieces are read into
    slot* free_slots[slots_of_a_first_worker];  // the most a worker has
    std::uint32_t free_count;
    bool waits_for_slot;
    handoff_condition woken;
};

constexpr std::uint32_t no_piece = std::numeric_limits<std::uint32_t>::max();

struct parallel_run {
    std::FILE* file;
    file_pieces pieces;

    // What the threads hand on, under this lock. A worker takes the next piece number
    // and a free slot of its own, reads the piece's numbers, waits for the summary of
    // the piece before, hands its own on, makes its lines and puts its slot among the
    // ready ones; the writer writes the ready slots in the order of their pieces and
    // gives each back to its worker. A change wakes only the thread it concerns, and
    // only where it waits, as the waiter says under the lock; and once the lock is let
    // go, so that the woken thread does not wait for it again at once. The run's end
    // alone wakes every started worker, waiting or not, once.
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

// A piece's reads stop once the run is over.
bool piece_is_to_stop(const void* run)
{
    return run_is_over(*static_cast<const parallel_run*>(run));
}

parallel_outcome outcome_of(piece_end end)
{
    return end == piece_end::complete ? parallel_outcome::well_formed : parallel_outcome::malformed;
}

// The buffers of a run, in one allocation, once a run: the slots' values and lines and
// the workers' input blocks, each as long as room_of_a_piece says, so that each starts
// as aligned as the allocation; then the slots, the workers, the rings and the threads,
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
    static_assert(alignof(slot) <= alignof(std::max_align_t) && alignof(worker) <= alignof(std::max_align_t) &&
                  alignof(worker_thread) <= alignof(std::max_align_t));
    const auto aligned = [](std::size_t size, std::size_t to) { return (size + to - 1) / to * to; };
    const piece_room room = room_of_a_piece(run.pieces);
    const std::size_t slot_size = room.values + room.lines;
    const std::size_t inputs_at = slot_size * slot_count;
    const std::size_t slots_at = aligned(inputs_at + room.input * workers, alignof(slot));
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
        new (&buffers.slots[i]) slot{slot_in(base, room), nullptr};
        run.ready[i] = nullptr;
        run.waiting_for_turn[i] = nullptr;
    }
    for (std::uint32_t i = 0; i < workers; ++i) {
        new (&run.workers[i]) worker{&run, buffers.memory + inputs_at + room.input * i, {}, 0, false, {}};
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
            return run_is_over(run) || run.next_piece == run.pieces.piece_count ||
                   run.summary.end != piece_end::goes_on;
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

        const piece_numbers numbers =
            read_piece(run.pieces, {piece_is_to_stop, &run}, piece, file, self.input, into.piece);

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
        const summarized_piece summarized = summarize(before, numbers, into.piece.values);
        run.summary = summarized.after;
        run.summarized = piece + 1;
        // Where the run ends here, a worker waiting for a slot leaves once its slot is
        // written, or at the run's end.
        worker* const next = run.waiting_for_turn[(piece + 1) % run.ring_size];
        unlock_handoffs(run.handoffs);
        if (next != nullptr) {
            wake_one(next->woken);
        }

        make_piece_lines(run.pieces, before, summarized, numbers, into.piece);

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
    std::uint32_t most;  // those there is room for, and once a start fails, those started
    worker_thread* threads;
    slot* added_slots;  // one for each worker added, in the order they start
    thread_starter start_thread;
};

// Up to count more workers, each with a slot of its own, and never past the most, for
// whom alone the buffers have room, whatever count says; fewer where one cannot be
// started, after which none is tried again.
void add_workers(parallel_run& run, workforce& workers, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count && workers.started < workers.most; ++i) {
        worker& added = run.workers[workers.started];
        give_slot(added, workers.added_slots[workers.started - workers.first]);
        if (!workers.start_thread(workers.threads[workers.started], work, &added)) {
            workers.most = workers.started;  // no more can start: the run goes on with those it has
            return;
        }
        ++workers.started;
    }
}

// The writer's road: each piece's lines in order, until the piece where the run ends.
// Where the workers cannot keep up, it waits for their lines: at the end of each window
// of pieces, two for each worker, it weighs its waits (weigh_window) and starts as many
// more workers as the rule says. The clock is read where the writer waits in a window
// that is weighed, and at each window's end while a worker may still be added, where
// the next window's time begins: not in the waits of the first pieces, which every
// worker begins at once, and not at all once no worker can be added.
piece_end write_pieces(parallel_run& run, line_writer& writer, workforce& workers)
{
    std::uint32_t window_end = 2 * workers.started;
    bool weighed = false;  // the window that ends at window_end
    std::uint64_t window_start = 0;
    std::uint64_t waited = 0;
    bool waited_long_before = false;  // a moment's wait, as when the machine is busy, starts none
    for (std::uint32_t piece = 0; piece < run.pieces.piece_count; ++piece) {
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
        if (run_ends_after_writing(writer, from.piece)) {
            return from.piece.end;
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
            const window_weighing weighing = weigh_window(weighed ? now - window_start : 0, waited, workers.started,
                                                          workers.most, waited_long_before);
            add_workers(run, workers, weighing.to_start);
            waited_long_before = weighing.waited_long;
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

}  // namespace

window_weighing weigh_window(std::uint64_t elapsed, std::uint64_t waited, std::uint32_t started, std::uint32_t most,
                             bool waited_long_before)
{
    const bool waited_long = 5 * waited > 2 * elapsed;
    if (!waited_long || !waited_long_before || started >= most) {
        return {waited_long, 0};
    }
    // Having waited a part f of the time, the writer got 1 - f of what it could write:
    // about W / (1 - f) workers would keep it busy.
    std::uint32_t wanted = started + 1;
    while (wanted < most && wanted * (elapsed - waited) < started * elapsed) {
        ++wanted;
    }
    return {waited_long, wanted - started};
}

parallel_outcome run_in_parallel(std::FILE* input, line_writer& writer, pair_batch_reader read_pair_batch,
                                 const parallel_settings& settings)
{
    std::uint64_t size = 0;
    const worker_counts counts = regular_file_size(input, size) ? workers_for(size, settings) : worker_counts{0, 0};
    parallel_run run;
    run_buffers buffers{};
    if (counts.first == 0 ||
        !cut_into_pieces(run.pieces, size, settings.stretch_size, settings.read_at, read_pair_batch)) {
        return parallel_outcome::not_taken;
    }
    run.file = input;
    // The first workers' slots, and one for each worker that may be added.
    const std::uint32_t first_slots = slots_of_a_first_worker * counts.first;
    if (!allocate(run, first_slots + (counts.most - counts.first), counts.most, buffers)) {
        return parallel_outcome::not_taken;
    }
    for (std::uint32_t i = 0; i < first_slots; ++i) {
        give_slot(run.workers[i / slots_of_a_first_worker], buffers.slots[i]);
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
    unlock_handoffs(run.handoffs);
    for (std::uint32_t i = 0; i < workers.started; ++i) {
        wake_one(run.workers[i].woken);
    }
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
