#include "worker_threads.hpp"

bool start_thread(worker_thread& thread, void* (*run)(void*), void* argument)
{
    return pthread_create(&thread.handle, nullptr, run, argument) == 0;
}

void join_thread(worker_thread& thread)
{
    pthread_join(thread.handle, nullptr);
}
