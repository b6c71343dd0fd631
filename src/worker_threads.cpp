/*
 * Puts each platform's own threads, lock and condition variable behind one set of functions,
 * chosen at compile time. A start that returned true is joined once, which also releases the
 * thread. In between, threads touch what they share under the lock, and sleep in wait_for until
 * another calls wake_one.
 */
#include "worker_threads.hpp"

#ifdef _WIN32
#include <process.h>
#else
#include <time.h>
#endif

#ifdef _WIN32

namespace {

// The C runtime's own start of a thread, which sets up its state for the thread.
unsigned __stdcall run_thread(void* started)
{
    auto& thread = *static_cast<worker_thread*>(started);
    thread.run(thread.argument);
    return 0;
}

}  // namespace

bool start_thread(worker_thread& thread, void* (*run)(void*), void* argument)
{
    // Both fields are set before the thread exists, since run_thread may read them before
    // _beginthreadex returns.
    thread.run = run;
    thread.argument = argument;
    const std::uintptr_t handle = _beginthreadex(nullptr, 0, run_thread, &thread, 0, nullptr);
    thread.handle = reinterpret_cast<HANDLE>(handle);
    return handle != 0;
}

void join_thread(worker_thread& thread)
{
    WaitForSingleObject(thread.handle, INFINITE);
    // The handle outlives the thread that _beginthreadex started, so it is closed here, once the
    // wait is over.
    CloseHandle(thread.handle);
}

void lock_handoffs(handoff_lock& handoffs)
{
    AcquireSRWLockExclusive(&handoffs.lock);
}

void unlock_handoffs(handoff_lock& handoffs)
{
    ReleaseSRWLockExclusive(&handoffs.lock);
}

void wait_for(handoff_condition& condition, handoff_lock& handoffs)
{
    // The flags of 0 say that the lock is held exclusively, as lock_handoffs takes it.
    SleepConditionVariableSRW(&condition.changed, &handoffs.lock, INFINITE, 0);
}

void wake_one(handoff_condition& condition)
{
    WakeConditionVariable(&condition.changed);
}

// An SRW lock and a condition variable hold nothing to free.
void destroy_handoffs(handoff_lock&) {}
void destroy_condition(handoff_condition&) {}

std::uint64_t clock_ticks()
{
    LARGE_INTEGER ticks;
    QueryPerformanceCounter(&ticks);
    return static_cast<std::uint64_t>(ticks.QuadPart);
}

#else

bool start_thread(worker_thread& thread, void* (*run)(void*), void* argument)
{
    return pthread_create(&thread.handle, nullptr, run, argument) == 0;
}

void join_thread(worker_thread& thread)
{
    pthread_join(thread.handle, nullptr);
}

void lock_handoffs(handoff_lock& handoffs)
{
    pthread_mutex_lock(&handoffs.mutex);
}

void unlock_handoffs(handoff_lock& handoffs)
{
    pthread_mutex_unlock(&handoffs.mutex);
}

void wait_for(handoff_condition& condition, handoff_lock& handoffs)
{
    pthread_cond_wait(&condition.changed, &handoffs.mutex);
}

void wake_one(handoff_condition& condition)
{
    pthread_cond_signal(&condition.changed);
}

void destroy_handoffs(handoff_lock& handoffs)
{
    pthread_mutex_destroy(&handoffs.mutex);
}

void destroy_condition(handoff_condition& condition)
{
    pthread_cond_destroy(&condition.changed);
}

std::uint64_t clock_ticks()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The seconds are widened before the multiplication, so that a 32-bit time_t does not
    // overflow: 3 s and 5 ns give 3000000005.
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

#endif
