#pragma once

// Load on the review service for the benchmarks: the service as its own
// process, keep-alive clients posting group reviews, and the figures taken.

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pylo::bench {

using Clock = std::chrono::steady_clock;

// `count` group reviews of 8 prescription and 2 history drugs of the generated
// database, random codes, reproducible; each names one of `patients` patients
// when that is not 0.
std::vector<std::string> generatedReviews(int count, int patients = 0);

int freePort();

// Starts `args` (the program first) with stdin and stdout on the given files
// and stderr on /dev/null; -1 when it cannot be started.
pid_t spawn(const std::vector<std::string>& args, const std::string& stdinPath, const std::string& stdoutPath);

// pylo-serve as a hospital would run it, on a free loopback port, with
// `options` after its --listen; stopped with SIGTERM at the end. The
// environment's PYLO_BENCH_SERVE, when set, names the program to run instead.
class ServiceProcess
{
public:
    explicit ServiceProcess(const std::vector<std::string>& options);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    int port() const { return m_port; }
    long residentKb() const;
    // The processor time the service has used so far, user and system, in seconds.
    double cpuSeconds() const;

private:
    int m_port;
    pid_t m_pid;
};

struct Traffic
{
    long answered = 0;
    long failed = 0;
    std::vector<double> latenciesMs;
};

// `connections` keep-alive clients post `reviews` to the group review until
// `until` or until each has sent `perClient`.
Traffic drive(int port, const std::vector<std::string>& reviews, int connections, long perClient,
              Clock::time_point until);

double percentile(std::vector<double> values, double share);

} // namespace pylo::bench
