#include "worker_threads.hpp"

#ifdef _WIN32
#include <process.h>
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
    thread.run = run;
    thread.argument = argument;
    const std::uintptr_t handle = _beginthreadex(nullptr, 0, run_thread, &thread, 0, nullptr);
    thread.handle = reinterpret_cast<HANDLE>(handle);
    return handle != 0;
}

void join_thread(worker_thread& thread)
{
    WaitForSingleObject(thread.handle, INFINITE);
    CloseHandle(thread.handle);
}

bool handoff_wait_for(handoff_counter& counter, std::uint32_t value)
{
    AcquireSRWLockExclusive(&counter.lock);
    while (counter.value != value && !counter.closed) {
        SleepConditionVariableSRW(&counter.changed, &counter.lock, INFINITE, 0);
    }
    const bool reached = counter.value == value;
    ReleaseSRWLockExclusive(&counter.lock);
    return reached;
}

void handoff_publish(handoff_counter& counter, std::uint32_t value)
{
    AcquireSRWLockExclusive(&counter.lock);
    counter.value = value;
    ReleaseSRWLockExclusive(&counter.lock);
    WakeConditionVariable(&counter.changed);
}

void handoff_close(handoff_counter& counter)
{
    AcquireSRWLockExclusive(&counter.lock);
    counter.closed = true;
    ReleaseSRWLockExclusive(&counter.lock);
    WakeAllConditionVariable(&counter.changed);
}

// An SRW lock and a condition variable hold nothing to free.
void handoff_destroy(handoff_counter&) {}

#else

bool start_thread(worker_thread& thread, void* (*run)(void*), void* argument)
{
    return pthread_create(&thread.handle, nullptr, run, argument) == 0;
}

void join_thread(worker_thread& thread)
{
    pthread_join(thread.handle, nullptr);
}

bool handoff_wait_for(handoff_counter& counter, std::uint32_t value)
{
    pthread_mutex_lock(&counter.mutex);
    while (counter.value != value && !counter.closed) {
        pthread_cond_wait(&counter.changed, &counter.mutex);
    }
    const bool reached = counter.value == value;
    pthread_mutex_unlock(&counter.mutex);
    return reached;
}

void handoff_publish(handoff_counter& counter, std::uint32_t value)
{
    pthread_mutex_lock(&counter.mutex);
    counter.value = value;
    pthread_mutex_unlock(&counter.mutex);
    pthread_cond_signal(&counter.changed);
}

void handoff_close(handoff_counter& counter)
{
    pthread_mutex_lock(&counter.mutex);
    counter.closed = true;
    pthread_mutex_unlock(&counter.mutex);
    pthread_cond_broadcast(&counter.changed);
}

void handoff_destroy(handoff_counter& counter)
{
    pthread_cond_destroy(&counter.changed);
    pthread_mutex_destroy(&counter.mutex);
}

#endif
