#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pylo::serve {

// A few threads of their own with a bounded queue: work that must never take the threads of
// another kind of work (sign-ins, whose password checks are slow on purpose) runs here.
class WorkerPool
{
public:
    WorkerPool(std::size_t threads, std::size_t longestQueue);
    // Runs the jobs queued, then joins the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues the job; false, and the job dropped, when the queue is full.
    bool post(std::function<void()> job);

private:
    void run();

    std::size_t m_longestQueue;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace pylo::serve
