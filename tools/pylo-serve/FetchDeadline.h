#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace pylo::serve {

// Stops a fetch at its deadline from a thread of its own: the client's own
// timeouts bound each read, so a server that drips its answer could otherwise
// hold the fetch far longer.
class FetchDeadline
{
public:
    // `stop` breaks the fetch off (httplib's Client::stop closes its socket); called at `deadline` unless the object
    // is gone before.
    FetchDeadline(std::chrono::steady_clock::time_point deadline, std::function<void()> stop);
    ~FetchDeadline();
    FetchDeadline(const FetchDeadline&) = delete;
    FetchDeadline& operator=(const FetchDeadline&) = delete;

    // Whether the fetch was stopped at the deadline.
    bool passed() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
    bool m_passed = false;
    std::thread m_watch;
};

} // namespace pylo::serve
