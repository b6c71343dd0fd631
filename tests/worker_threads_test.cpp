// Threads and their hand-overs, as the parallel road uses them: each platform's own.

#include "worker_threads.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A ring of threads that hand a number on, each waiting for its turn on its own
// counter and setting the next one's: the log they share, written without a lock of
// its own, holds every turn in order.
struct ring {
    static constexpr std::uint32_t threads = 4;
    static constexpr std::uint32_t turns = 2000;
    handoff_counter turn_of[threads];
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
        if (!handoff_wait_for(shared.turn_of[place.index], turn)) {
            return nullptr;
        }
        shared.log.push_back(turn);
        handoff_publish(shared.turn_of[(place.index + 1) % ring::threads], turn + 1);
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
    for (worker_thread& thread : threads) {
        join_thread(thread);
    }
    std::vector<std::uint32_t> expected;
    for (std::uint32_t turn = 0; turn < ring::turns; ++turn) {
        expected.push_back(turn);
    }
    EXPECT_EQ(shared.log, expected);
    for (handoff_counter& counter : shared.turn_of) {
        handoff_destroy(counter);
    }
}

struct waiter {
    handoff_counter* counter;
    std::uint32_t value;
    bool reached;
};

void* wait_for_value(void* argument)
{
    auto& wait = *static_cast<waiter*>(argument);
    wait.reached = handoff_wait_for(*wait.counter, wait.value);
    return nullptr;
}

TEST(worker_threads, a_closed_counter_ends_every_wait_now_and_later)
{
    handoff_counter counter;
    handoff_publish(counter, 3);
    // Waits for values never set, on threads that sleep until the counter closes.
    waiter waits[3] = {{&counter, 4, true}, {&counter, 5, true}, {&counter, 0, true}};
    worker_thread threads[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(start_thread(threads[i], wait_for_value, &waits[i]));
    }
    handoff_close(counter);
    for (int i = 0; i < 3; ++i) {
        join_thread(threads[i]);
        EXPECT_FALSE(waits[i].reached) << "waiting for " << waits[i].value;
    }
    EXPECT_FALSE(handoff_wait_for(counter, 4));
    EXPECT_TRUE(handoff_wait_for(counter, 3));  // held before the close
    handoff_destroy(counter);
}

}  // namespace
