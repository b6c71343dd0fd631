// Threads and the lock under which they hand work on, as the parallel road uses them:
// each platform's own.

#include "worker_threads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// A ring of threads that hand a number on, each waiting for its turn on a condition of
// its own, which the thread before it wakes once the lock is let go, as the parallel
// road's workers wait: the log they share, written under the lock, holds every turn in
// order.
struct ring {
    static constexpr std::uint32_t threads = 4;
    static constexpr std::uint32_t turns = 2000;
    handoff_lock handoffs;
    handoff_condition turned[threads];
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
            wait_for(shared.turned[place.index], shared.handoffs);
        }
        shared.log.push_back(turn);
        ++shared.turn;
        unlock_handoffs(shared.handoffs);
        wake_one(shared.turned[(place.index + 1) % ring::threads]);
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
        for (handoff_condition& turned : shared.turned) {
            wake_one(turned);
        }
    }
    for (worker_thread& thread : threads) {
        join_thread(thread);
    }
    std::vector<std::uint32_t> expected;
    for (std::uint32_t turn = 0; turn < ring::turns; ++turn) {
        expected.push_back(turn);
    }
    EXPECT_EQ(shared.log, expected);
    for (handoff_condition& turned : shared.turned) {
        destroy_condition(turned);
    }
    destroy_handoffs(shared.handoffs);
}

}  // namespace
