/*
 * Builds reproducible review requests, runs the service as a child process on a loopback port, and
 * posts the requests from several threads while timing each answer. ServiceProcess picks a port,
 * spawns the program and returns from its constructor only once the health route answers 200, so
 * drive can be called at once. In drive each connection has its own thread and its own Traffic,
 * and these are merged after the threads are joined. percentile then reduces a list of latencies
 * to one figure.
 */
#include "ServiceLoad.h"

#include "ReferenceGenerator.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <httplib.h>
#include <netinet/in.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program. spawn passes it on, so the child gets this
// process's environment.
extern char** environ;

namespace pylo::bench {

std::vector<std::string> generatedReviews(int count, int patients)
{
    std::vector<std::string> lines;
    // The seed is fixed and the engine's output is used without a distribution, so the codes are
    // the same on each run.
    std::mt19937_64 random(2026);
    const pylo::gendb::GeneratorOptions sizes;
    const auto code = [&] {
        // The codes run from kFirstDrugCode to kFirstDrugCode + sizes.drugs - 1, with the default
        // sizes, so they fit a database generated with those defaults.
        return pylo::gendb::kFirstDrugCode + static_cast<std::int32_t>(random() % sizes.drugs);
    };
    for (int r = 0; r < count; ++r) {
        nlohmann::json review = { { "prescription", nlohmann::json::array() }, { "history", nlohmann::json::array() } };
        if (patients > 0) {
            // Patients take turns: with 500 of them, reviews 3 and 503 both name P-3.
            review["patientId"] = "P-" + std::to_string(r % patients);
        }
        for (int i = 0; i < 8; ++i) {
            review["prescription"].push_back({ { "drugcode1", code() }, { "drugname", "药" + std::to_string(i) } });
        }
        for (int i = 0; i < 2; ++i) {
            review["history"].push_back(
                { { "drugcode1", code() }, { "drugname", "史" + std::to_string(i) }, { "sParID", "111111" } });
        }
        lines.push_back(review.dump());
    }
    return lines;
}

int freePort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which asks the kernel to choose a free one;
    // getsockname then reads back its choice.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

pid_t spawn(const std::vector<std::string>& args, const std::string& stdinPath, const std::string& stdoutPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
    // There is no O_CREAT or O_TRUNC here: the output file must exist already, and old content
    // beyond what the child writes stays.
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& arg : args) {
        // These pointers reach into the strings of args, which outlive the call below. posix_spawn
        // wants char* and a null pointer at the end.
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    // argv[0] is taken as a path, without a search through PATH, so args must hold at least the
    // program's path.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

ServiceProcess::ServiceProcess(const std::vector<std::string>& options)
    : m_port(freePort())
{
    // PYLO_BENCH_SERVE names another build of the service, to compare two builds with one benchmark.
    const char* other = std::getenv("PYLO_BENCH_SERVE");
    // An empty variable counts as unset, and the binary given at build time is run.
    std::vector<std::string> args
        = { other && *other ? other : PYLO_SERVE_BINARY, "--listen", "127.0.0.1:" + std::to_string(m_port) };
    args.insert(args.end(), options.begin(), options.end());
    m_pid = spawn(args, "/dev/null", "/dev/null");
    if (m_pid < 0) {
        throw std::runtime_error("cannot start pylo-serve");
    }
    httplib::Client client("127.0.0.1", m_port);
    // Up to 1200 tries with 100 ms between them: at least two minutes for the service to load its
    // data before this gives up.
    for (int attempt = 0; attempt < 1200; ++attempt) {
        if (auto health = client.Get("/v1/health"); health && health->status == 200) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw std::runtime_error("pylo-serve did not start");
}

// Waits for the exit as well as sending the signal: this reaps the child, and the next benchmark
// removes the record files only after the process that had them open is gone.
ServiceProcess::~ServiceProcess()
{
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

long ServiceProcess::residentKb() const
{
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            // From "VmRSS:   5120 kB" the label's six characters are dropped; stol skips the
            // blanks, reads 5120 and stops at the unit. Without such a line the result is 0.
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

double ServiceProcess::cpuSeconds() const
{
    std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The fields after the command's name, which may hold blanks, in parentheses.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    // The first field after the parenthesis is number 3 of the stat line, so counting starts there
    // and ends at 15.
    for (int number = 3; fields >> field && number <= 15; ++number) {
        if (number == 14 || number == 15) { // utime, stime
            ticks += std::stod(field);
        }
    }
    // The kernel counts in clock ticks: 250 ticks at 100 a second are 2.5 s.
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

Traffic drive(int port, const std::vector<std::string>& reviews, int connections, long perClient,
              Clock::time_point until)
{
    // Sized before the threads start, so the references they take stay valid; each thread writes
    // only to its own element and no lock is needed.
    std::vector<Traffic> results(static_cast<std::size_t>(connections));
    std::vector<std::thread> clients;
    for (int c = 0; c < connections; ++c) {
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true); // as any client should: no wait for delayed acknowledgements
            client.set_read_timeout(std::chrono::seconds(60));
            Traffic& mine = results[static_cast<std::size_t>(c)];
            // The time is checked before each request, so one begun just before `until` is still
            // finished and counted.
            for (long i = 0; i < perClient && Clock::now() < until; ++i) {
                const auto& body
                    = reviews[static_cast<std::size_t>((c * 7919 + i) % static_cast<long>(reviews.size()))];
                const auto start = Clock::now();
                const auto answer = client.Post("/v1/reviews/group", body, "application/json");
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                // The result is false when no answer came. Such a request and one with another
                // status count as failed, and their times stay out of the latencies.
                if (answer && answer->status == 200) {
                    ++mine.answered;
                    mine.latenciesMs.push_back(ms);
                } else {
                    ++mine.failed;
                }
            }
        });
    }
    for (auto& client : clients) {
        client.join();
    }
    Traffic all;
    for (auto& one : results) {
        all.answered += one.answered;
        all.failed += one.failed;
        all.latenciesMs.insert(all.latenciesMs.end(), one.latenciesMs.begin(), one.latenciesMs.end());
    }
    return all;
}

// Takes the values by copy, since sorting would otherwise reorder the caller's list. The index is
// share times size, rounded down: 0.5 of 4 values gives index 2, the third smallest. A share of 1
// would point past the end and is held to the last value.
double percentile(std::vector<double> values, double share)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

} // namespace pylo::bench
