// What keeping a record of every review costs the review service: throughput
// at 8 and 32 connections with records off, on SQLite and on PostgreSQL (a
// server started for the run in a temporary directory), the store's size per
// 100,000 reviews, the records one writer writes per second, the service's
// memory over a minute of traffic with records on, and the memory a queued record takes.

#include "GeneratedDatabase.h"
#include "PostgresConnection.h"
#include "PostgresServer.h"
#include "RecordStore.h"
#include "RecordWriter.h"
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
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using pylo::bench::Clock;
using pylo::bench::drive;
using pylo::bench::percentile;
using pylo::bench::ServiceProcess;
using pylo::bench::Traffic;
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

// The reviews of the service benchmark, each naming one of 500 patients.
const std::vector<std::string>& reviews()
{
    static const std::vector<std::string> made = pylo::bench::generatedReviews(kReviews, 500);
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

// The service on the generated database with the records of `records`, open to the audit token.
ServiceProcess serviceWith(const std::string& records)
{
    const std::string tokenFile = kDirectory + "/bench-audit-token";
    std::ofstream(tokenFile) << kAuditToken << "\n";
    return ServiceProcess({ "--data", kDirectory, "--records", records, "--audit-token-file", tokenFile });
}

// The record counts of /v1/info.
json recordCounts(int port)
{
    httplib::Client client("127.0.0.1", port);
    const auto info = client.Get("/v1/info");
    return info ? json::parse(info->body)["records"] : json();
}

// Waits until nothing is queued.
void waitDrained(int port)
{
    for (int attempt = 0; attempt < 1200; ++attempt) {
        const json counts = recordCounts(port);
        if (counts.is_null() || counts["queued"] == 0) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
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
    ServiceProcess service = serviceWith(records);
    drive(service.port(), reviews(), connections, 20, Clock::time_point::max());
    Traffic traffic;
    const double cpuBefore = service.cpuSeconds();
    for (auto _ : state) {
        traffic = drive(service.port(), reviews(), connections, 2 * kReviews / connections, Clock::time_point::max());
    }
    if (store != kNone) {
        waitDrained(service.port()); // the records' writing belongs to the reviews' cost
    }
    // Less noisy than the rate where the clients share the machine's processors with the service.
    state.counters["service_cpu_ms_per_review"]
        = 1000.0 * (service.cpuSeconds() - cpuBefore) / static_cast<double>(traffic.answered * state.iterations());
    state.counters["reviews/s"] = benchmark::Counter(
        static_cast<double>(traffic.answered) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["p50_ms"] = percentile(traffic.latenciesMs, 0.50);
    state.counters["p99_ms"] = percentile(traffic.latenciesMs, 0.99);
    state.counters["failed"] = static_cast<double>(traffic.failed);
    if (store == kNone) {
        return;
    }
    const json counts = recordCounts(service.port());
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
        ServiceProcess service = serviceWith(storeFor(kSqlite));
        drive(service.port(), reviews(), 32, 1L << 40, Clock::now() + std::chrono::seconds(10));
        const long warm = service.residentKb();
        long highest = warm;
        std::atomic<bool> done = false;
        std::thread sampler([&] {
            while (!done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                highest = std::max(highest, service.residentKb());
            }
        });
        const Traffic traffic = drive(service.port(), reviews(), 32, 1L << 40, Clock::now() + std::chrono::seconds(60));
        done = true;
        sampler.join();
        state.counters["rss_warm_MB"] = static_cast<double>(warm) / 1024.0;
        state.counters["rss_max_MB"] = static_cast<double>(highest) / 1024.0;
        state.counters["growth_%"] = 100.0 * static_cast<double>(highest - warm) / static_cast<double>(warm);
        state.counters["reviews"] = static_cast<double>(traffic.answered);
        state.counters["failed"] = static_cast<double>(traffic.failed);
        state.counters["lost"] = recordCounts(service.port()).value("lost", 0.0);
    }
}
BENCHMARK(ResidentMemoryWithRecords)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// Memory a queued record takes: the service with a PostgreSQL store that cannot be reached,
// so that every record waits in the queue, against the service without records under the
// same reviews (the reference data's caches grow with the reviews either way).
void QueuedRecordMemory(benchmark::State& state)
{
    pylo::bench::ensureGeneratedDatabase(kDatabase);
    constexpr int kQueued = 8000;
    const std::string nowhere = kDirectory + "/no-postgres";
    std::filesystem::create_directories(nowhere);
    // Resident growth over the reviews, and the records queued meanwhile.
    const auto growth = [&](const std::string& records) {
        ServiceProcess service(
            { "--data", kDirectory, "--records", records, "--records-queue", std::to_string(kQueued + 1000) });
        // Warm: every review thread has taken its session and its buffers.
        drive(service.port(), reviews(), 8, 25, Clock::time_point::max());
        const long before = service.residentKb();
        const auto queuedNow = [&] {
            const json counts = recordCounts(service.port());
            return counts.is_object() ? counts.value("queued", 0.0) : 0.0;
        };
        const double queuedBefore = queuedNow();
        drive(service.port(), reviews(), 8, kQueued / 8, Clock::time_point::max());
        const double queued = queuedNow() - queuedBefore;
        return std::pair { static_cast<double>(service.residentKb() - before), queued };
    };
    for (auto _ : state) {
        const auto [withoutKb, none] = growth("none");
        const auto [queuingKb, queued] = growth("postgresql:///none?host=" + nowhere + "&port=1&connect_timeout=1");
        state.counters["queued"] = queued;
        state.counters["kB_per_record"] = queued > 0 ? (queuingKb - withoutKb) / queued : 0;
        state.counters["MB_per_10k"] = queued > 0 ? (queuingKb - withoutKb) / queued * 10000 / 1024 : 0;
    }
}
BENCHMARK(QueuedRecordMemory)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
