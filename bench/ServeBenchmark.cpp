// The review service against the screener on the same reviews of 8 drugs and
// 2 history drugs, on a generated reference database of the default sizes:
// the batch path in this process, the service as its own process with
// keep-alive clients on loopback, and one screener process per review.

#include "BatchCommand.h"
#include "GeneratedDatabase.h"
#include "ReferenceGenerator.h"
#include "ScreeningSession.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <iostream>
#include <netinet/in.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const std::string kDirectory = PYLO_BENCH_DATA_DIR;
const std::string kDatabase = kDirectory + "/pylo.sqlite";
constexpr int kReviews = 4000;

// The same reviews for every path: random codes, reproducible.
const std::vector<std::string>& reviews()
{
    static const std::vector<std::string> made = [] {
        std::vector<std::string> lines;
        std::mt19937_64 random(2026);
        const pylo::gendb::GeneratorOptions sizes;
        const auto code = [&] {
            return pylo::gendb::kFirstDrugCode + static_cast<std::int32_t>(random() % sizes.drugs);
        };
        for (int r = 0; r < kReviews; ++r) {
            nlohmann::json review
                = { { "prescription", nlohmann::json::array() }, { "history", nlohmann::json::array() } };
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
    }();
    return made;
}

int freePort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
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
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The service as its own process, as a hospital would run it.
class ServiceProcess
{
public:
    explicit ServiceProcess(std::vector<std::string> extra = {})
        : m_port(freePort())
        , m_pid(spawn(withExtra({ PYLO_SERVE_BINARY, "--data", kDirectory, "--listen",
                                  "127.0.0.1:" + std::to_string(m_port), "--records", "none" },
                                extra),
                      "/dev/null", "/dev/null"))
    {
        httplib::Client client("127.0.0.1", m_port);
        for (int attempt = 0; attempt < 1200; ++attempt) {
            if (auto health = client.Get("/v1/health"); health && health->status == 200) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        throw std::runtime_error("pylo-serve did not start");
    }
    ~ServiceProcess()
    {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }

    int port() const { return m_port; }

    // Resident memory in kB.
    long residentKb() const
    {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("VmRSS:")) {
                return std::stol(line.substr(6));
            }
        }
        return 0;
    }

private:
    static std::vector<std::string> withExtra(std::vector<std::string> args, const std::vector<std::string>& extra)
    {
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    int m_port;
    pid_t m_pid;
};

struct Traffic
{
    long answered = 0;
    long failed = 0;
    std::vector<double> latenciesMs;
};

// `connections` keep-alive clients post the reviews until `until` or until each has sent `perClient`.
Traffic drive(int port, int connections, long perClient, Clock::time_point until)
{
    std::vector<Traffic> results(static_cast<std::size_t>(connections));
    std::vector<std::thread> clients;
    for (int c = 0; c < connections; ++c) {
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true); // as any client should: no wait for delayed acknowledgements
            client.set_read_timeout(std::chrono::seconds(60));
            Traffic& mine = results[static_cast<std::size_t>(c)];
            const auto& lines = reviews();
            for (long i = 0; i < perClient && Clock::now() < until; ++i) {
                const auto& body = lines[static_cast<std::size_t>((c * 7919 + i) % kReviews)];
                const auto start = Clock::now();
                const auto answer = client.Post("/v1/reviews/group", body, "application/json");
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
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

double percentile(std::vector<double> values, double share)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

void BatchPath(benchmark::State& state)
{
    pylo::bench::ensureGeneratedDatabase(kDatabase);
    std::string input;
    for (const auto& line : reviews()) {
        input += line + '\n';
    }
    pylo::screen::ScreeningSession session(kDatabase, pylo::engine::ScreeningTables::Texts::InMemory);
    for (auto _ : state) {
        std::istringstream in(input);
        std::ofstream out("/dev/null");
        std::ostringstream progress;
        pylo::screen::runBatch(session, kDatabase, { in, out, progress }, [](const std::string&) {});
    }
    state.counters["reviews/s"]
        = benchmark::Counter(static_cast<double>(kReviews * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BatchPath)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void Service(benchmark::State& state)
{
    pylo::bench::ensureGeneratedDatabase(kDatabase);
    const int connections = static_cast<int>(state.range(0));
    ServiceProcess service;
    // Warm-up: every connection's thread and the service's connections made.
    drive(service.port(), connections, 20, Clock::time_point::max());
    Traffic traffic;
    for (auto _ : state) {
        traffic = drive(service.port(), connections, 2 * kReviews / connections, Clock::time_point::max());
    }
    state.counters["reviews/s"] = benchmark::Counter(
        static_cast<double>(traffic.answered) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["p50_ms"] = percentile(traffic.latenciesMs, 0.50);
    state.counters["p99_ms"] = percentile(traffic.latenciesMs, 0.99);
    state.counters["failed"] = static_cast<double>(traffic.failed);
}
BENCHMARK(Service)
    ->ArgNames({ "connections" })
    ->Arg(8)
    ->Arg(32)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// A thousand clients that have sent part of a request head and then wait:
// health's latency and the throughput of 8 keep-alive clients beside them.
void ServiceWithSlowConnectionsOpen(benchmark::State& state)
{
    pylo::bench::ensureGeneratedDatabase(kDatabase);
    rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    const int slow = static_cast<int>(state.range(0));
    ServiceProcess service({ "--timeout", "300" });
    std::vector<int> sockets;
    for (int i = 0; i < slow; ++i) {
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(service.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const std::string part = "POST /v1/reviews/group HTTP/1.1\r\nHost: x\r\n";
            ::send(socket, part.data(), part.size(), MSG_NOSIGNAL);
        }
        sockets.push_back(socket);
    }
    std::vector<double> healthMs;
    Traffic traffic;
    for (auto _ : state) {
        httplib::Client client("127.0.0.1", service.port());
        client.set_keep_alive(false);
        for (int i = 0; i < 200; ++i) {
            const auto start = Clock::now();
            const auto answer = client.Get("/v1/health");
            healthMs.push_back(answer && answer->status == 200
                                   ? std::chrono::duration<double, std::milli>(Clock::now() - start).count()
                                   : 1e9);
        }
        traffic = drive(service.port(), 8, kReviews / 8, Clock::time_point::max());
    }
    for (const int socket : sockets) {
        ::close(socket);
    }
    state.counters["slow_open"] = slow;
    state.counters["health_p50_ms"] = percentile(healthMs, 0.50);
    state.counters["health_max_ms"] = *std::max_element(healthMs.begin(), healthMs.end());
    state.counters["reviews/s"] = benchmark::Counter(
        static_cast<double>(traffic.answered) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["p99_ms"] = percentile(traffic.latenciesMs, 0.99);
    state.counters["failed"] = static_cast<double>(traffic.failed);
}
BENCHMARK(ServiceWithSlowConnectionsOpen)
    ->ArgNames({ "slow" })
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// wrk, the external load generator, on the same service beside the clients above:
// one review posted over and over for 10 s.
void Wrk(benchmark::State& state)
{
    pylo::bench::ensureGeneratedDatabase(kDatabase);
    const int connections = static_cast<int>(state.range(0));
    ServiceProcess service;
    const std::string script = kDirectory + "/wrk-review.lua";
    std::ofstream(script) << "wrk.method = \"POST\"\nwrk.headers[\"Content-Type\"] = \"application/json\"\nwrk.body = "
                          << nlohmann::json(reviews().front()).dump() << "\n";
    const std::string output = kDirectory + "/wrk-output.txt";
    for (auto _ : state) {
        std::ofstream(output, std::ios::trunc).flush(); // the spawned wrk writes into it
        const pid_t pid = spawn({ "/usr/bin/wrk", "-t2", "-c" + std::to_string(connections), "-d10s", "--latency", "-s",
                                  script, "http://127.0.0.1:" + std::to_string(service.port()) + "/v1/reviews/group" },
                                "/dev/null", output);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("wrk failed (is it installed?)");
        }
    }
    std::ifstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        std::string value;
        words >> first >> value;
        const auto milliseconds = [](const std::string& text) {
            const double number = std::atof(text.c_str());
            return text.ends_with("us") ? number / 1000 : text.ends_with("ms") ? number : number * 1000;
        };
        if (first == "Requests/sec:") {
            state.counters["reviews/s"] = std::atof(value.c_str());
        } else if (first == "50%") {
            state.counters["p50_ms"] = milliseconds(value);
        } else if (first == "99%") {
            state.counters["p99_ms"] = milliseconds(value);
        } else if (first == "Non-2xx") {
            state.counters["failed"] = std::atof(line.substr(line.find(':') + 1).c_str());
        }
    }
}
BENCHMARK(Wrk)->ArgNames({ "connections" })->Arg(8)->Arg(32)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// What a hospital system would do without the service: one screener process per review.
void ProcessPerReview(benchmark::State& state)
{
    pylo::bench::ensureGeneratedDatabase(kDatabase);
    const std::string input = kDirectory + "/one-review.json";
    std::ofstream(input) << reviews().front();
    for (auto _ : state) {
        const pid_t pid = spawn({ PYLO_SCREEN_BINARY, "--data", kDirectory, "group" }, input, "/dev/null");
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("pylo-screen group failed");
        }
    }
    state.counters["reviews/s"]
        = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ProcessPerReview)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Resident memory of the service over a minute of traffic on 32 connections,
// against its value after ten seconds of warm-up.
void ResidentMemoryOverAMinute(benchmark::State& state)
{
    pylo::bench::ensureGeneratedDatabase(kDatabase);
    for (auto _ : state) {
        ServiceProcess service;
        drive(service.port(), 32, 1L << 40, Clock::now() + std::chrono::seconds(10));
        const long warm = service.residentKb();
        long highest = warm;
        long last = warm;
        std::atomic<bool> done = false;
        std::thread sampler([&] {
            while (!done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                last = service.residentKb();
                highest = std::max(highest, last);
            }
        });
        const Traffic traffic = drive(service.port(), 32, 1L << 40, Clock::now() + std::chrono::seconds(60));
        done = true;
        sampler.join();
        state.counters["rss_warm_MB"] = static_cast<double>(warm) / 1024.0;
        state.counters["rss_max_MB"] = static_cast<double>(highest) / 1024.0;
        state.counters["rss_end_MB"] = static_cast<double>(last) / 1024.0;
        state.counters["growth_%"] = 100.0 * static_cast<double>(highest - warm) / static_cast<double>(warm);
        state.counters["reviews"] = static_cast<double>(traffic.answered);
        state.counters["failed"] = static_cast<double>(traffic.failed);
    }
}
BENCHMARK(ResidentMemoryOverAMinute)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
