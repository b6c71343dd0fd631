#include "worker_threads.hpp"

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
