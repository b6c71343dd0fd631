#pragma once

// Threads, and the one lock under which they hand work on, with no exception: a thread
// that cannot be started (a process limit, no memory) is an answer, not a throw. Each
// platform's own: POSIX threads, and on Windows its threads, SRW locks and condition
// variables (Vista and later), not winpthreads, which builds POSIX threads out of
// events and semaphores, slower, and would be linked into the program.
// Not std::atomic's wait: MinGW-w64's libstdc++ 12 waits there without end under Wine.

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <cstdint>

struct worker_thread {
#ifdef _WIN32
    HANDLE handle;
    void* (*run)(void*);  // what the thread runs, and on what
    void* argument;
#else
    pthread_t handle;
#endif
};

// Starts run(argument) on a new thread; false if it could not be started. The thread
// must stay where it is until it is joined.
bool start_thread(worker_thread& thread, void* (*run)(void*), void* argument);

// Waits for the thread to end.
void join_thread(worker_thread& thread);

// A lock, under which lies whatever the threads hand on to each other, and conditions
// that its holders wait for and announce: a waiter, woken, looks again for what it
// waits for, since it may wake without a change.
struct handoff_lock {
#ifdef _WIN32
    SRWLOCK lock = SRWLOCK_INIT;
#else
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
#endif
};

struct handoff_condition {
#ifdef _WIN32
    CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
#else
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
#endif
};

void lock_handoffs(handoff_lock& handoffs);
void unlock_handoffs(handoff_lock& handoffs);

// With the lock held: lets it go until the condition is announced, then holds it again.
void wait_for(handoff_condition& condition, handoff_lock& handoffs);

// Wakes one thread that waits for the condition.
void wake_one(handoff_condition& condition);

void destroy_handoffs(handoff_lock& handoffs);
void destroy_condition(handoff_condition& condition);

// A clock that only goes forward, in ticks of its own: how long a thread waited, against
// how long it ran. Only ratios of its times mean anything.
std::uint64_t clock_ticks();
