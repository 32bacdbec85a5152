// The review service against the screener on the same reviews of 8 drugs and
// 2 history drugs, on a generated reference database of the default sizes:
// the batch path in this process, the service as its own process with
// keep-alive clients on loopback, and one screener process per review.

#include "BatchCommand.h"
#include "GeneratedDatabase.h"
#include "ScreeningSession.h"
#include "ServiceLoad.h"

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
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Defined before kDatabase, which is built from it while globals are initialised. The service and
// the screener get the directory, the batch session gets the file, so all of them read the same
// database; the benchmarks also put their scratch files here.
const std::string kDirectory = PYLO_BENCH_DATA_DIR;
const std::string kDatabase = kDirectory + "/pylo.sqlite";
constexpr int kReviews = 4000;

using pylo::bench::Clock;
using pylo::bench::drive;
using pylo::bench::percentile;
using pylo::bench::ServiceProcess;
using pylo::bench::spawn;
using pylo::bench::Traffic;

// The same reviews for every path: random codes, reproducible.
const std::vector<std::string>& reviews()
{
    // Generated on first use and then shared, so every path gets the same texts in the same order.
    static const std::vector<std::string> made = pylo::bench::generatedReviews(kReviews);
    return made;
}

// The service on the generated database, without records: this measures the reviews.
std::vector<std::string> serviceOptions(const std::vector<std::string>& extra = {})
{
    std::vector<std::string> options = { "--data", kDirectory, "--records", "none" };
    options.insert(options.end(), extra.begin(), extra.end());
    return options;
}

void BatchPath(benchmark::State& state)
{
    // Each benchmark makes sure of the database itself, since the stock main at the end has no
    // place for set-up and a filter may select any one of them to run alone.
    pylo::bench::ensureGeneratedDatabase(kDatabase);
    std::string input;
    for (const auto& line : reviews()) {
        // One review per line, the form the batch reads.
        input += line + '\n';
    }
    pylo::screen::ScreeningSession session(kDatabase, pylo::engine::ScreeningTables::Texts::InMemory);
    for (auto _ : state) {
        std::istringstream in(input);
        std::ofstream out("/dev/null");
        std::ostringstream progress;
        pylo::screen::runBatch(session, kDatabase, { in, out, progress }, [](const std::string&) {});
    }
    // The reviews of all iterations, 4,000 times 3, which the rate counter divides by the elapsed
    // time.
    state.counters["reviews/s"]
        = benchmark::Counter(static_cast<double>(kReviews * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BatchPath)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void Service(benchmark::State& state)
{
    pylo::bench::ensureGeneratedDatabase(kDatabase);
    const int connections = static_cast<int>(state.range(0));
    ServiceProcess service(serviceOptions());
    // Warm-up: every connection's thread and the service's connections made.
    drive(service.port(), reviews(), connections, 20, Clock::time_point::max());
    Traffic traffic;
    for (auto _ : state) {
        // The total stays the same whatever the number of connections: 8 send 1,000 requests each
        // and 32 send 250 each, 8,000 in both cases. The latest possible time point means that the
        // count, not the clock, ends the traffic.
        traffic = drive(service.port(), reviews(), connections, 2 * kReviews / connections, Clock::time_point::max());
    }
    state.counters["reviews/s"] = benchmark::Counter(
        static_cast<double>(traffic.answered) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // traffic is replaced on each pass, so the percentiles and the failures describe the last pass
    // only.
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
    // Raises the soft limit on open files to the hard one, because each slow client holds a socket
    // in this process. It is done before the service starts, as a child process inherits the
    // limits and needs a descriptor for each connection too.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    const int slow = static_cast<int>(state.range(0));
    ServiceProcess service(serviceOptions({ "--timeout", "300" }));
    std::vector<int> sockets;
    for (int i = 0; i < slow; ++i) {
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(service.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            // The head lacks the blank line that would end it, so the request stays incomplete and
            // the service has to go on waiting. MSG_NOSIGNAL turns a send to a closed connection
            // into an error instead of a signal that would end the benchmark.
            const std::string part = "POST /v1/reviews/group HTTP/1.1\r\nHost: x\r\n";
            ::send(socket, part.data(), part.size(), MSG_NOSIGNAL);
        }
        sockets.push_back(socket);
    }
    std::vector<double> healthMs;
    Traffic traffic;
    for (auto _ : state) {
        httplib::Client client("127.0.0.1", service.port());
        // Each health request opens a connection of its own, so its time includes being accepted
        // beside the slow ones.
        client.set_keep_alive(false);
        for (int i = 0; i < 200; ++i) {
            const auto start = Clock::now();
            const auto answer = client.Get("/v1/health");
            // A failed answer counts as 1e9 ms, so it shows up in the maximum instead of silently
            // dropping out of the figures.
            healthMs.push_back(answer && answer->status == 200
                                   ? std::chrono::duration<double, std::milli>(Clock::now() - start).count()
                                   : 1e9);
        }
        traffic = drive(service.port(), reviews(), 8, kReviews / 8, Clock::time_point::max());
    }
    // Closed only after the loop: the slow connections have to stay open through both the health
    // requests and the traffic.
    for (const int socket : sockets) {
        ::close(socket);
    }
    state.counters["slow_open"] = slow;
    state.counters["health_p50_ms"] = percentile(healthMs, 0.50);
    // Each pass adds 200 values, so there is always a maximum to point to.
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
    ServiceProcess service(serviceOptions());
    const std::string script = kDirectory + "/wrk-review.lua";
    // dump() turns the review, itself JSON text, into a quoted string with its inner quotes
    // escaped, which the Lua script can take as a literal. The temporary stream closes at the end
    // of the statement, so the file is complete before wrk reads it.
    std::ofstream(script) << "wrk.method = \"POST\"\nwrk.headers[\"Content-Type\"] = \"application/json\"\nwrk.body = "
                          << nlohmann::json(reviews().front()).dump() << "\n";
    const std::string output = kDirectory + "/wrk-output.txt";
    for (auto _ : state) {
        std::ofstream(output, std::ios::trunc).flush(); // the spawned wrk writes into it
        // Two threads for ten seconds; --latency makes wrk print the 50% and 99% lines that are
        // read below.
        const pid_t pid = spawn({ "/usr/bin/wrk", "-t2", "-c" + std::to_string(connections), "-d10s", "--latency", "-s",
                                  script, "http://127.0.0.1:" + std::to_string(service.port()) + "/v1/reviews/group" },
                                "/dev/null", output);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The exit status only has a meaning if the process ended by itself, so that is tested
        // first. ProcessPerReview does the same.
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
            // The longer units are tested first because all of them end in s: 850us gives 0.85,
            // 1.20ms gives 1.2 and 1.5s gives 1500. atof stops reading at the unit.
            return text.ends_with("us") ? number / 1000 : text.ends_with("ms") ? number : number * 1000;
        };
        if (first == "Requests/sec:") {
            state.counters["reviews/s"] = std::atof(value.c_str());
        } else if (first == "50%") {
            state.counters["p50_ms"] = milliseconds(value);
        } else if (first == "99%") {
            state.counters["p99_ms"] = milliseconds(value);
        } else if (first == "Non-2xx") {
            // The second word of this line is not the number, so the value is read from behind the
            // colon. wrk prints the line only when there were such answers; otherwise the counter
            // is not set.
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
        // The processes run one after the other, and each time includes starting the program and
        // opening the database, costs that the service pays once.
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
        ServiceProcess service(serviceOptions());
        // 2 to the power of 40 requests per connection are never reached, so here the deadline
        // ends the traffic, the reverse of the benchmarks above.
        drive(service.port(), reviews(), 32, 1L << 40, Clock::now() + std::chrono::seconds(10));
        const long warm = service.residentKb();
        long highest = warm;
        long last = warm;
        // Atomic because two threads use it. highest and last need no lock: while the sampler runs
        // only it touches them, and this thread reads them after the join.
        std::atomic<bool> done = false;
        std::thread sampler([&] {
            while (!done) {
                // Sleeping comes before measuring, so when done is set during the sleep one more
                // sample follows. last is then a value from just after the traffic, and the join
                // may take about half a second.
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                last = service.residentKb();
                highest = std::max(highest, last);
            }
        });
        const Traffic traffic = drive(service.port(), reviews(), 32, 1L << 40, Clock::now() + std::chrono::seconds(60));
        done = true;
        sampler.join();
        state.counters["rss_warm_MB"] = static_cast<double>(warm) / 1024.0;
        state.counters["rss_max_MB"] = static_cast<double>(highest) / 1024.0;
        state.counters["rss_end_MB"] = static_cast<double>(last) / 1024.0;
        // highest starts at warm, so the growth is never negative: from 200,000 KB to 210,000 KB
        // is 5%.
        state.counters["growth_%"] = 100.0 * static_cast<double>(highest - warm) / static_cast<double>(warm);
        state.counters["reviews"] = static_cast<double>(traffic.answered);
        state.counters["failed"] = static_cast<double>(traffic.failed);
    }
}
BENCHMARK(ResidentMemoryOverAMinute)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

// Supplies the standard main, which reads the benchmark flags and runs the registered benchmarks.
BENCHMARK_MAIN();
