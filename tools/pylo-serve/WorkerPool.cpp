/*
 * Runs posted jobs on a fixed set of threads that take them in order from one queue; a single
 * mutex guards the queue and the stop flag.
 */
#include "WorkerPool.h"

#include <algorithm>

namespace pylo::serve {

WorkerPool::WorkerPool(std::size_t threads, std::size_t longestQueue)
    : m_longestQueue(longestQueue)
{
    // At least one thread is started even when 0 are asked for, since queued jobs would otherwise
    // never run.
    for (std::size_t i = 0; i < std::max<std::size_t>(1, threads); ++i) {
        m_threads.emplace_back([this] { run(); });
    }
}

WorkerPool::~WorkerPool()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& thread : m_threads) {
        thread.join();
    }
}

bool WorkerPool::post(std::function<void()> job)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_jobs.size() >= m_longestQueue) {
            return false;
        }
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

void WorkerPool::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty()) {
            return; // stopping, and nothing is left to run
        }
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // The lock is released while the job runs, so that other threads can post and take jobs
        // meanwhile.
        lock.unlock();
        job();
        lock.lock();
    }
}

} // namespace pylo::serve
