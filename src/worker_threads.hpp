#pragma once

// Threads started and awaited with no exception: a thread that cannot be started (a
// process limit, no memory) is an answer, not a throw. POSIX threads, which MinGW-w64's
// winpthreads provides on Windows, linked into the program.

#include <pthread.h>

struct worker_thread {
    pthread_t handle;
};

// Starts run(argument) on a new thread; false if it could not be started.
bool start_thread(worker_thread& thread, void* (*run)(void*), void* argument);

// Waits for the thread to end.
void join_thread(worker_thread& thread);
