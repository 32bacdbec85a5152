/*
 * A watcher thread waits until the destructor sets m_done or the deadline comes; the mutex guards
 * both flags.
 */
#include "FetchDeadline.h"

namespace pylo::serve {

FetchDeadline::FetchDeadline(std::chrono::steady_clock::time_point deadline, std::function<void()> stop)
{
    m_watch = std::thread([this, deadline, stop = std::move(stop)] {
        std::unique_lock lock(m_mutex);
        if (m_finished.wait_until(lock, deadline, [this] { return m_done; })) {
            return;
        }
        m_passed = true;
        // Unlocked first, so that passed() does not block while stop runs.
        lock.unlock();
        stop();
    });
}

FetchDeadline::~FetchDeadline()
{
    {
        const std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_finished.notify_all();
    // Waits for a stop already running, so what it uses must outlive this object.
    m_watch.join();
}

bool FetchDeadline::passed() const
{
    const std::lock_guard lock(m_mutex);
    return m_passed;
}

} // namespace pylo::serve
