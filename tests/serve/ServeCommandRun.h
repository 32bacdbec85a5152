#pragma once

#include "ServeCommand.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <future>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace pylo::serve::test {

// The program run in-process on its command line; its signals are taken by
// its own thread, so SIGTERM, SIGINT and SIGHUP must be blocked in every
// thread of the test (blockServeSignals()) before the run starts.
//
// A run still going when the object goes is sent SIGTERM and waited for: a
// test that leaves early (a failed assertion) ends instead of waiting for ever.
class ServeCommandRun
{
public:
    // `args` without the program's name; what it writes goes to `err` when
    // given, else to a text of its own (err()).
    explicit ServeCommandRun(std::vector<std::string> args, std::ostream* err = nullptr)
        : m_out(err ? err : &m_err)
    {
        args.insert(args.begin(), "pylo-serve");
        m_args = std::move(args);
        m_portFuture = m_port.get_future().share();
        ServeHooks hooks;
        hooks.listening = [this](int port) {
            m_port.set_value(port);
        };
        hooks.requestStarted = [this] {
            const std::lock_guard lock(m_mutex);
            ++m_started;
            m_changed.notify_all();
        };
        m_run = std::async(std::launch::async, [this, hooks] {
            std::vector<const char*> argv;
            for (const auto& arg : m_args) {
                argv.push_back(arg.c_str());
            }
            const int code = runServeCommand(static_cast<int>(argv.size()), argv.data(), *m_out, hooks);
            // A run that ended before it listened has no port: port() need not wait for one.
            try {
                m_port.set_value(0);
            } catch (const std::future_error&) {
            }
            return code;
        });
    }

    ~ServeCommandRun()
    {
        if (m_run.valid() && m_run.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ::kill(::getpid(), SIGTERM);
            m_run.wait();
        }
        // A signal the run did not take would stop the next run of the test at once.
        sigset_t signals;
        sigemptyset(&signals);
        for (const int number : { SIGTERM, SIGINT, SIGHUP }) {
            sigaddset(&signals, number);
        }
        const timespec none {};
        while (sigtimedwait(&signals, nullptr, &none) > 0) { }
    }

    ServeCommandRun(const ServeCommandRun&) = delete;
    ServeCommandRun& operator=(const ServeCommandRun&) = delete;

    // The port it listens on; 0 when it ended first or did not listen within two minutes.
    int port() const
    {
        if (m_portFuture.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
            return 0;
        }
        return m_portFuture.get();
    }

    // True once `count` requests have started, false after two minutes.
    bool waitForStarted(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(120), [&] { return m_started >= count; });
    }

    // Sends `number` to this process, where the run's own thread takes it.
    static bool signal(int number) { return ::kill(::getpid(), number) == 0; }

    // The exit status; -1 when the run has not ended within two minutes.
    int exitCode()
    {
        if (!m_run.valid()) {
            return m_exitCode;
        }
        if (m_run.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
            return -1;
        }
        m_exitCode = m_run.get();
        return m_exitCode;
    }

    // What the run wrote to its own text; read it once the run has ended.
    std::string err() const { return m_err.str(); }

private:
    std::vector<std::string> m_args;
    std::ostringstream m_err;
    std::ostream* m_out;
    std::promise<int> m_port;
    std::shared_future<int> m_portFuture;
    std::future<int> m_run;
    int m_exitCode = -1;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_started = 0;
};

} // namespace pylo::serve::test
