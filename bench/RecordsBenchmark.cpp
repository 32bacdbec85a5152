// What keeping a record of every review costs the review service: throughput
// at 8 and 32 connections with records off, on SQLite and on PostgreSQL (a
// server started for the run in a temporary directory), the store's size per
// 100,000 reviews, the records one writer writes per second, and the service's
// memory over a minute of traffic with records on.

#include "GeneratedDatabase.h"
#include "PostgresConnection.h"
#include "PostgresServer.h"
#include "RecordStore.h"
#include "RecordWriter.h"
#include "ReferenceGenerator.h"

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
#include <netinet/in.h>
#include <random>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

const std::string kDirectory = PYLO_BENCH_DATA_DIR;
const std::string kDatabase = kDirectory + "/pylo.sqlite";
const std::string kAuditToken = "bench-audit-token-0123456789";
constexpr int kReviews = 4000;

enum Store
{
    kNone = 0,
    kSqlite = 1,
    kPostgres = 2
};

// The reviews of the service benchmark: 8 prescription and 2 history drugs, random codes, reproducible.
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
            json review = { { "prescription", json::array() },
                            { "history", json::array() },
                            { "patientId", "P-" + std::to_string(r % 500) } };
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

// One PostgreSQL server for the run.
pylo::test::PostgresServer& postgres()
{
    static pylo::test::PostgresServer server;
    return server;
}

std::string newPostgresDatabase()
{
    static int counter = 0;
    return postgres().createDatabase("bench_" + std::to_string(getpid()) + "_" + std::to_string(++counter));
}

std::int64_t postgresSize(const std::string& url)
{
    const auto rows = pylo::serve::PostgresConnection(url).query("SELECT pg_database_size(current_database())", {});
    return std::stoll(rows.front().front().value_or("0"));
}

int freePort()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(socket);
    return ntohs(address.sin_port);
}

// The service as its own process, with the records the arguments ask for.
class ServiceProcess
{
public:
    explicit ServiceProcess(const std::string& records)
        : m_port(freePort())
    {
        const std::string tokenFile = kDirectory + "/bench-audit-token";
        std::ofstream(tokenFile) << kAuditToken << "\n";
        std::vector<std::string> args
            = { PYLO_SERVE_BINARY, "--data", kDirectory,           "--listen", "127.0.0.1:" + std::to_string(m_port),
                "--records",       records,  "--audit-token-file", tokenFile };
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start pylo-serve");
        }
        posix_spawn_file_actions_destroy(&actions);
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

    json records() const
    {
        httplib::Client client("127.0.0.1", m_port);
        const auto info = client.Get("/v1/info");
        return info ? json::parse(info->body)["records"] : json();
    }

    // Waits until nothing is queued.
    void drained() const
    {
        for (int attempt = 0; attempt < 1200; ++attempt) {
            const json counts = records();
            if (counts.is_null() || counts["queued"] == 0) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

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
    int m_port;
    pid_t m_pid = 0;
};

struct Traffic
{
    long answered = 0;
    long failed = 0;
    std::vector<double> latenciesMs;
};

Traffic drive(int port, int connections, long perClient, Clock::time_point until)
{
    std::vector<Traffic> results(static_cast<std::size_t>(connections));
    std::vector<std::thread> clients;
    for (int c = 0; c < connections; ++c) {
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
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

std::string storeFor(int store)
{
    if (store == kNone) {
        return "none";
    }
    if (store == kSqlite) {
        const std::string file = kDirectory + "/bench-records.sqlite";
        for (const char* suffix : { "", "-wal", "-shm" }) {
            std::filesystem::remove(file + suffix);
        }
        return file;
    }
    return newPostgresDatabase();
}

// Throughput of the JSON reviews with the records off, on SQLite and on
// PostgreSQL; with records on, the store's size per 100,000 reviews.
void ServiceWithRecords(benchmark::State& state)
{
    pylo::bench::ensureGeneratedDatabase(kDatabase);
    const int store = static_cast<int>(state.range(0));
    const int connections = static_cast<int>(state.range(1));
    const std::string records = storeFor(store);
    const std::int64_t emptySize = store == kPostgres ? postgresSize(records) : 0;
    ServiceProcess service(records);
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
    if (store == kNone) {
        return;
    }
    service.drained();
    const json counts = service.records();
    state.counters["lost"] = counts.value("lost", 0.0);
    const double written = counts.value("written", 0.0);
    double bytes = 0;
    if (store == kSqlite) {
        for (const char* suffix : { "", "-wal" }) {
            std::error_code ec;
            bytes += static_cast<double>(std::filesystem::file_size(records + suffix, ec));
        }
    } else {
        bytes = static_cast<double>(postgresSize(records) - emptySize);
    }
    state.counters["MB_per_100k"] = written > 0 ? bytes / written * 100000.0 / 1e6 : 0;
}
BENCHMARK(ServiceWithRecords)
    ->ArgNames({ "store", "connections" })
    ->ArgsProduct({ { kNone, kSqlite, kPostgres }, { 8, 32 } })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// Records of the size a review of 10 drugs gives, through one writer: records written per second.
void RecordsWritten(benchmark::State& state)
{
    const int store = static_cast<int>(state.range(0));
    constexpr int kRecords = 20000;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string url = storeFor(store);
        pylo::serve::WriterSettings settings;
        settings.queueLimit = kRecords;
        pylo::serve::RecordWriter writer([url] { return pylo::serve::openRecordStore(url); }, settings);
        std::vector<pylo::serve::ReviewRecord> records(kRecords);
        for (int i = 0; i < kRecords; ++i) {
            auto& record = records[static_cast<std::size_t>(i)];
            record.id = pylo::serve::newUuid();
            record.at = pylo::serve::recordTime();
            record.route = "/v1/reviews/group";
            record.caller = "token";
            record.patientId = "P-" + std::to_string(i % 500);
            record.input = reviews()[static_cast<std::size_t>(i % kReviews)];
            record.databaseFile = kDatabase;
            record.databaseSha256 = std::string(64, 'a');
            record.findings = { { "drug-drug", "101-202", "药1 和 药2", "严重", "critical", "", "药1 和 药2" },
                                { "drug-drug", "103-204", "药3 和 药4", "中等", "warning", "", "药3 和 药4" },
                                { "reaction", "7-8", "药5 和 史1", "", "warning", "", "药5：药疹" } };
        }
        state.ResumeTiming();
        for (auto& record : records) {
            writer.submit(std::move(record), true);
        }
        writer.waitDrained(std::chrono::minutes(10));
        state.PauseTiming();
        state.counters["lost"] = static_cast<double>(writer.counts().lost);
        writer.stop(std::chrono::seconds(0));
        state.ResumeTiming();
    }
    state.counters["records/s"]
        = benchmark::Counter(static_cast<double>(kRecords * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(RecordsWritten)
    ->ArgNames({ "store" })
    ->Arg(kSqlite)
    ->Arg(kPostgres)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// Resident memory of the service over a minute at 32 connections with records on SQLite.
void ResidentMemoryWithRecords(benchmark::State& state)
{
    pylo::bench::ensureGeneratedDatabase(kDatabase);
    for (auto _ : state) {
        ServiceProcess service(storeFor(kSqlite));
        drive(service.port(), 32, 1L << 40, Clock::now() + std::chrono::seconds(10));
        const long warm = service.residentKb();
        long highest = warm;
        std::atomic<bool> done = false;
        std::thread sampler([&] {
            while (!done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                highest = std::max(highest, service.residentKb());
            }
        });
        const Traffic traffic = drive(service.port(), 32, 1L << 40, Clock::now() + std::chrono::seconds(60));
        done = true;
        sampler.join();
        state.counters["rss_warm_MB"] = static_cast<double>(warm) / 1024.0;
        state.counters["rss_max_MB"] = static_cast<double>(highest) / 1024.0;
        state.counters["growth_%"] = 100.0 * static_cast<double>(highest - warm) / static_cast<double>(warm);
        state.counters["reviews"] = static_cast<double>(traffic.answered);
        state.counters["failed"] = static_cast<double>(traffic.failed);
        state.counters["lost"] = service.records().value("lost", 0.0);
    }
}
BENCHMARK(ResidentMemoryWithRecords)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
