// Threads and the lock under which they hand work on, as the parallel road uses them:
// each platform's own.

#include "worker_threads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// A ring of threads that hand a number on, each waiting for its turn: the log they
// share, written under the lock, holds every turn in order.
struct ring {
    static constexpr std::uint32_t threads = 4;
    static constexpr std::uint32_t turns = 2000;
    handoff_lock handoffs;
    handoff_condition turned;
    std::uint32_t turn = 0;
    std::vector<std::uint32_t> log;
};

struct ring_place {
    ring* shared;
    std::uint32_t index;
};

void* take_turns(void* argument)
{
    const ring_place place = *static_cast<ring_place*>(argument);
    ring& shared = *place.shared;
    for (std::uint32_t turn = place.index; turn < ring::turns; turn += ring::threads) {
        lock_handoffs(shared.handoffs);
        while (shared.turn != turn) {
            wait_for(shared.turned, shared.handoffs);
        }
        shared.log.push_back(turn);
        ++shared.turn;
        wake_all(shared.turned);
        unlock_handoffs(shared.handoffs);
    }
    return nullptr;
}

TEST(worker_threads, hand_a_number_round_a_ring_in_order)
{
    ring shared;
    shared.log.reserve(ring::turns);
    worker_thread threads[ring::threads];
    ring_place places[ring::threads];
    for (std::uint32_t i = 0; i < ring::threads; ++i) {
        places[i] = {&shared, i};
        ASSERT_TRUE(start_thread(threads[i], take_turns, &places[i]));
    }
    // A turn whose thread is not woken stops the ring: that fails the test, and the ring
    // is then woken again and again, so that the test ends.
    const auto turns_taken = [&] {
        lock_handoffs(shared.handoffs);
        const std::uint32_t turn = shared.turn;
        unlock_handoffs(shared.handoffs);
        return turn;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (turns_taken() < ring::turns && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(turns_taken(), ring::turns) << "the ring stopped: a thread was not woken for its turn";
    while (turns_taken() < ring::turns) {
        lock_handoffs(shared.handoffs);
        wake_all(shared.turned);
        unlock_handoffs(shared.handoffs);
    }
    for (worker_thread& thread : threads) {
        join_thread(thread);
    }
    std::vector<std::uint32_t> expected;
    for (std::uint32_t turn = 0; turn < ring::turns; ++turn) {
        expected.push_back(turn);
    }
    EXPECT_EQ(shared.log, expected);
    destroy_condition(shared.turned);
    destroy_handoffs(shared.handoffs);
}

struct gate {
    handoff_lock handoffs;
    handoff_condition counted;
    handoff_condition opened;
    int waiting = 0;
    int woken = 0;
    bool open = false;
};

void* wait_at_gate(void* argument)
{
    gate& at = *static_cast<gate*>(argument);
    lock_handoffs(at.handoffs);
    ++at.waiting;
    wake_one(at.counted);
    while (!at.open) {
        wait_for(at.opened, at.handoffs);
    }
    ++at.woken;
    unlock_handoffs(at.handoffs);
    return nullptr;
}

int woken_at(gate& at)
{
    lock_handoffs(at.handoffs);
    const int woken = at.woken;
    unlock_handoffs(at.handoffs);
    return woken;
}

// Waking all wakes every thread that waits, not one of them: a piece's summary is
// waited for by the worker of the next piece, among others that wait for theirs.
TEST(worker_threads, waking_all_wakes_every_waiter)
{
    constexpr int waiters = 3;
    gate at;
    worker_thread threads[waiters];
    for (worker_thread& thread : threads) {
        ASSERT_TRUE(start_thread(thread, wait_at_gate, &at));
    }
    // Each waiter counts itself with the lock held and lets it go only by waiting: once
    // all have counted, all are waiting.
    lock_handoffs(at.handoffs);
    while (at.waiting < waiters) {
        wait_for(at.counted, at.handoffs);
    }
    at.open = true;
    wake_all(at.opened);
    unlock_handoffs(at.handoffs);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (woken_at(at) < waiters && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(woken_at(at), waiters) << "waking all left waiters asleep";
    // Those left asleep are woken again and again, so that the test ends.
    while (woken_at(at) < waiters) {
        lock_handoffs(at.handoffs);
        wake_all(at.opened);
        unlock_handoffs(at.handoffs);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (worker_thread& thread : threads) {
        join_thread(thread);
    }
    destroy_condition(at.counted);
    destroy_condition(at.opened);
    destroy_handoffs(at.handoffs);
}

}  // namespace
