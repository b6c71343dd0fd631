#pragma once

// Threads, and counters through which they hand work on, with no exception: a thread
// that cannot be started (a process limit, no memory) is an answer, not a throw. POSIX
// threads, which MinGW-w64's winpthreads provides on Windows, linked into the program.
// Not std::atomic's wait: MinGW-w64's libstdc++ 12 waits there without end under Wine.

#include <pthread.h>

#include <cstdint>

struct worker_thread {
    pthread_t handle;
};

// Starts run(argument) on a new thread; false if it could not be started.
bool start_thread(worker_thread& thread, void* (*run)(void*), void* argument);

// Waits for the thread to end.
void join_thread(worker_thread& thread);

// A number that one thread sets and one other waits for, until it is closed.
struct handoff_counter {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    std::uint32_t value = 0;
    bool closed = false;
};

// Waits until the counter holds value; false if it is closed first.
bool handoff_wait_for(handoff_counter& counter, std::uint32_t value);

// Sets the counter to value and wakes the thread that waits on it.
void handoff_publish(handoff_counter& counter, std::uint32_t value);

// Ends every wait on the counter, now and later.
void handoff_close(handoff_counter& counter);

void handoff_destroy(handoff_counter& counter);
