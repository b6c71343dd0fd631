#pragma once

// Threads, and counters through which they hand work on, with no exception: a thread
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

// A number that one thread sets and one other waits for, until it is closed.
struct handoff_counter {
#ifdef _WIN32
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
#else
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
#endif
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
