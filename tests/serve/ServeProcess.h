/*
 * Starts the server binary as a child process for a test and deals with it through its process id
 * and its standard error file. The constructor returns as soon as the child is forked, so a test
 * that wants to connect calls port() first, which polls that file for the listening line. The
 * destructor asks the child to end and waits for it, so none outlives its test.
 */
#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pylo::serve::test {

// The program started with these arguments, its standard error in a file;
// stopped when the object goes.
class ServeProcess
{
public:
    ServeProcess(const std::vector<std::string>& args, const std::string& errFile)
        : m_errFile(errFile)
    {
        // The pointers refer to the strings in args, which stay in place until the exec; argv[0]
        // is the binary's own path.
        std::vector<const char*> argv { PYLO_SERVE_BINARY };
        for (const auto& arg : args) {
            argv.push_back(arg.c_str());
        }
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(err, STDERR_FILENO);
            ::execv(PYLO_SERVE_BINARY, const_cast<char* const*>(argv.data()));
            ::_exit(127);
        }
    }
    ~ServeProcess()
    {
        if (m_pid <= 0) {
            return;
        }
        ::kill(m_pid, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // WNOHANG gives 0 while the child still runs, so the loop ends once it is reaped. After 30
        // seconds SIGKILL follows, with a blocking wait so that no zombie stays.
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ServeProcess(const ServeProcess&) = delete;
    ServeProcess& operator=(const ServeProcess&) = delete;

    // The port from the line the program writes once it listens; 0 when it
    // ended first or said nothing within two minutes.
    int port() const
    {
        const std::regex serving(R"(serving .* on 127\.0\.0\.1:(\d+) with)");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
            // Reopened and read from the start each round, so a line seen half written is matched
            // whole later. The pattern wants " with" after the digits, so a port cut short is not
            // taken.
            std::ifstream err(m_errFile);
            for (std::string line; std::getline(err, line);) {
                std::smatch match;
                if (std::regex_search(line, match, serving)) {
                    return std::stoi(match[1]);
                }
            }
            if (::waitpid(m_pid, nullptr, WNOHANG) != 0) {
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return 0;
    }

    // VmRSS in KiB, or nothing when it cannot be read.
    std::optional<long> residentKib() const
    {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmRSS:")) {
                // Skips the six characters of the label; stol passes over blanks and stops at the
                // unit, so "VmRSS:  5120 kB" gives 5120.
                return std::stol(line.substr(6));
            }
        }
        return std::nullopt;
    }

private:
    std::string m_errFile;
    pid_t m_pid = -1;
};

} // namespace pylo::serve::test
