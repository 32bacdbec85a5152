// The pharmacists' workbench under load: the queue answered with 10,000 prescriptions waiting,
// and with 31 prescriptions of 200 lines each, and the round trip of a decision (hold, then decide) with 8 pharmacists
// at work while the service answers reviews at 8 connections. The service runs as its own process on the generated
// database, its records in SQLite.

#include "AccountStore.h"
#include "GeneratedDatabase.h"
#include "RecordStore.h"
#include "RecordWriter.h"
#include "ReferenceGenerator.h"
#include "Secrets.h"
#include "ServiceLoad.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <mutex>
#include <random>
#include <thread>

namespace {

using pylo::bench::Clock;
using pylo::bench::percentile;
using pylo::bench::ServiceProcess;
using json = nlohmann::json;

const std::string kDirectory = PYLO_BENCH_DATA_DIR;
const std::string kDatabase = kDirectory + "/pylo.sqlite";
const std::string kRecords = kDirectory + "/bench-workbench.sqlite";
// freshStore hashes this for the accounts and Pharmacist signs in with it, so both must use the
// same text.
const std::string kPassword = "bench password 1";
constexpr int kWaiting = 10000;
// The accounts are named 药师0 to 药师7; the benchmarks sign in under these names, so freshStore must
// have made them first.
constexpr int kPharmacists = 8;

// A signed-in pharmacist: the session cookie and CSRF token on each request.
class Pharmacist
{
public:
    // Signs in once and keeps what the later requests must carry. Throws when the service refuses
    // or doesn't answer, so a constructed Pharmacist has a session.
    Pharmacist(int port, const std::string& name)
        : m_client("127.0.0.1", port)
        , m_origin("http://127.0.0.1:" + std::to_string(port))
    {
        m_client.set_read_timeout(std::chrono::seconds(60));
        const auto answer = m_client.Post(
            "/v1/workbench/session", json { { "name", name }, { "password", kPassword } }.dump(), "application/json");
        if (!answer || answer->status != 200) {
            throw std::runtime_error("cannot sign in " + name);
        }
        const std::string cookie = answer->get_header_value("Set-Cookie");
        // Only the name and value go back to the service: of "a=b; Path=/" the part "a=b" is kept.
        // Without a semicolon find gives npos and substr keeps the whole header.
        m_headers = { { "Cookie", cookie.substr(0, cookie.find(';')) },
                      { "Origin", m_origin },
                      { "X-Pylo-CSRF", json::parse(answer->body)["csrf"].get<std::string>() } };
    }

    httplib::Result get(const std::string& path) { return m_client.Get(path, m_headers); }
    httplib::Result post(const std::string& path, const std::string& body)
    {
        // A post without a body, such as the hold, names no content type.
        return m_client.Post(path, m_headers, body, body.empty() ? "" : "application/json");
    }

private:
    httplib::Client m_client;
    std::string m_origin;
    httplib::Headers m_headers;
};

std::string webRoot()
{
    const std::string root = kDirectory + "/bench-web";
    std::filesystem::create_directories(root);
    // The temporary stream is closed at the end of this statement, so the page is on disk before
    // the service is started with this directory.
    std::ofstream(root + "/index.html") << "<!doctype html><title>bench</title>";
    return root;
}

// A store with the pharmacists' accounts and nothing else.
void freshStore()
{
    // SQLite keeps its write-ahead log and shared memory beside the database under these suffixes.
    // They go with it, as a leftover log belongs to the old file. A missing file is no error for
    // remove. This has to run while no service has the store open.
    for (const char* suffix : { "", "-wal", "-shm" }) {
        std::filesystem::remove(kRecords + suffix);
    }
    auto store = pylo::serve::openRecordStore(kRecords);
    pylo::serve::AccountStore accounts(store->connection());
    // Hashed once and reused, since the accounts share one password.
    const std::string hash = pylo::serve::hashPassword(kPassword);
    for (int i = 0; i < kPharmacists; ++i) {
        accounts.add({ "药师" + std::to_string(i), "pharmacist", hash, false, pylo::serve::recordTime(), 0, {}, {} });
    }
}

ServiceProcess workbenchService()
{
    // ServiceProcess can be neither copied nor moved. Returning it as a temporary builds it
    // straight in the caller's variable, so the process is stopped once, when that variable goes
    // out of scope.
    return ServiceProcess(
        { "--data", kDirectory, "--records", kRecords, "--review-threshold", "无报道", "--web-root", webRoot() });
}

// Fills the queue through the service itself: the generated reviews all have findings.
void fillQueue(int port, int count)
{
    // 4000 reviews over 500 patients give each patient 8 different ones. A fill of 10,000 goes
    // through the list more than once.
    const auto& reviews = pylo::bench::generatedReviews(4000, 500);
    // Each of the 8 connections sends an eighth: 1250 for 10,000 and 250 for 2000. The division
    // rounds down, so count should be a multiple of 8. The ten minutes are only an upper limit.
    pylo::bench::drive(port, reviews, 8, count / 8, Clock::now() + std::chrono::minutes(10));
    httplib::Client client("127.0.0.1", port);
    // Waits until the service reports that no record is queued any more, so that writing the fill
    // doesn't overlap with what is measured next. After 1200 tries, about two minutes, it returns
    // all the same.
    for (int attempt = 0; attempt < 1200; ++attempt) {
        const auto info = client.Get("/v1/info");
        if (info && json::parse(info->body)["records"]["queued"] == 0) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The queue's first 100 prescriptions and the count, with 10,000 waiting.
void QueueWith10000Waiting(benchmark::State& state)
{
    // The order matters: the service is given the directory of the generated database and the
    // record store on its command line, so both are prepared before it starts, and the queue is
    // filled before the pharmacist signs in and the timing begins.
    pylo::bench::ensureGeneratedDatabase(kDatabase);
    freshStore();
    ServiceProcess service = workbenchService();
    fillQueue(service.port(), kWaiting);
    Pharmacist pharmacist(service.port(), "药师0");
    std::vector<double> milliseconds;
    long waiting = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto started = Clock::now();
        const auto answer = pharmacist.get("/v1/workbench/queue?limit=100");
        // Taken before the status check and the parsing below, so only the request and its answer
        // are timed.
        const double taken = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        if (!answer || answer->status != 200) {
            state.SkipWithError("the queue was not answered");
            // The loop may be left early only because SkipWithError was called. The return also
            // ends the service through its destructor.
            return;
        }
        milliseconds.push_back(taken);
        // Manual time is given in seconds, while the percentiles are kept in milliseconds.
        state.SetIterationTime(taken / 1000.0);
        // Overwritten on each pass: the counters show the count and size of the last answer.
        waiting = json::parse(answer->body)["waiting"].get<long>();
        bytes = answer->body.size();
    }
    state.counters["waiting"] = static_cast<double>(waiting);
    state.counters["p50_ms"] = percentile(milliseconds, 0.50);
    // Of 200 values this is the one at index 198, the second slowest.
    state.counters["p99_ms"] = percentile(milliseconds, 0.99);
    state.counters["answer_kB"] = static_cast<double>(bytes) / 1024.0;
}
// With a fixed count the library runs the function once instead of searching for a suitable
// number, which would repeat the fill of 10,000 each time.
BENCHMARK(QueueWith10000Waiting)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// 31 prescriptions of 200 lines waiting, thousands of findings each: the queue the page polls
// every 3 s, its time and size.
void QueueWith31PrescriptionsOf200Lines(benchmark::State& state)
{
    pylo::bench::ensureGeneratedDatabase(kDatabase);
    freshStore();
    ServiceProcess service = workbenchService();
    // The same fixed seed on each run, so the prescriptions and their findings can be compared
    // between runs.
    std::mt19937_64 random(2026);
    const pylo::gendb::GeneratorOptions sizes;
    httplib::Client his("127.0.0.1", service.port());
    // Far more than the 60 s of the other clients, because one review here checks 200 drugs
    // against each other.
    his.set_read_timeout(std::chrono::minutes(5));
    for (int r = 0; r < 31; ++r) {
        // Each prescription has its own patient, P-0 to P-30.
        json review = { { "prescription", json::array() }, { "patientId", "P-" + std::to_string(r) } };
        for (int i = 0; i < 200; ++i) {
            review["prescription"].push_back(
                { { "drugcode1", pylo::gendb::kFirstDrugCode + static_cast<std::int32_t>(random() % sizes.drugs) },
                  { "drugname", "药" + std::to_string(i) } });
        }
        // Posted one after another and outside the timed loop. A single failure ends the
        // benchmark, because the queue could then not reach 31.
        const auto answer = his.Post("/v1/reviews/group", review.dump(), "application/json");
        if (!answer || answer->status != 200) {
            state.SkipWithError("a review of 200 lines was not answered");
            return;
        }
    }
    Pharmacist pharmacist(service.port(), "药师0");
    // An answered review may not be in the queue yet, so this polls until all 31 are waiting, for
    // about a minute at most, and then goes on either way. The limit of 100 in the request is
    // above 31, so the list can hold them all.
    for (int attempt = 0; attempt < 600; ++attempt) {
        const auto queue = pharmacist.get("/v1/workbench/queue?limit=100");
        if (queue && queue->status == 200 && json::parse(queue->body)["waiting"] == 31) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::vector<double> milliseconds;
    std::size_t bytes = 0;
    long findings = 0;
    for (auto _ : state) {
        const auto started = Clock::now();
        const auto answer = pharmacist.get("/v1/workbench/queue?limit=100");
        const double taken = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        if (!answer || answer->status != 200) {
            state.SkipWithError("the queue was not answered");
            return;
        }
        milliseconds.push_back(taken);
        state.SetIterationTime(taken / 1000.0);
        bytes = answer->body.size();
        // Reset on each pass, so the counter is the sum over the items of one answer and not over
        // all iterations.
        findings = 0;
        const json queue = json::parse(answer->body);
        for (const auto& item : queue["items"]) {
            findings += item["findingCount"].get<long>();
        }
    }
    state.counters["findings"] = static_cast<double>(findings);
    state.counters["p50_ms"] = percentile(milliseconds, 0.50);
    // With 100 iterations the index is 99, so this is the slowest answer.
    state.counters["p99_ms"] = percentile(milliseconds, 0.99);
    state.counters["answer_kB"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(QueueWith31PrescriptionsOf200Lines)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

// 8 pharmacists at the page's pace for 30 s: each polls the queue every 3 s, as the page does,
// and opens (holds) and decides one prescription a poll, while 8 connections post reviews as
// fast as the service answers them. The round trip is the hold and the decision.
void DecisionRoundTrip(benchmark::State& state)
{
    pylo::bench::ensureGeneratedDatabase(kDatabase);
    freshStore();
    ServiceProcess service = workbenchService();
    // Enough for the pharmacists to have work from the first poll: each polls about 10 times in 30
    // s and decides at most one prescription a poll, about 80 in all.
    fillQueue(service.port(), 2000);
    for (auto _ : state) {
        constexpr int kSeconds = 30;
        const auto until = Clock::now() + std::chrono::seconds(kSeconds);
        std::atomic<long> conflicts = 0;
        // Guards failed, roundTrips, queueTimes and the counter written by the review thread.
        // conflicts is atomic instead, because it is raised inside the polling loop.
        std::mutex mutex;
        std::vector<double> roundTrips;
        std::vector<double> queueTimes;
        long failed = 0;
        std::thread reviews([&] {
            const auto traffic
                = pylo::bench::drive(service.port(), pylo::bench::generatedReviews(4000, 500), 8, 1000000, until);
            const std::lock_guard lock(mutex);
            state.counters["reviews/s"] = static_cast<double>(traffic.answered) / kSeconds;
            failed += traffic.failed;
        });
        std::vector<std::thread> pharmacists;
        for (int i = 0; i < kPharmacists; ++i) {
            pharmacists.emplace_back([&, i] {
                Pharmacist pharmacist(service.port(), "药师" + std::to_string(i));
                // Collected per thread and merged under the lock at the end, so that recording a
                // time doesn't make the pharmacists wait for each other.
                std::vector<double> mine;
                std::vector<double> myQueue;
                // The starts are spread evenly over the 3 s between polls: 3000 / 8 = 375 ms, so
                // the last pharmacist begins 2.625 s after its sign-in. The next time is counted
                // from the planned one, not from the end of the work, so slow answers don't
                // stretch the pace.
                for (auto poll = Clock::now() + std::chrono::milliseconds(375 * i); poll < until;
                     poll += std::chrono::seconds(3)) {
                    std::this_thread::sleep_until(poll);
                    const auto listed = Clock::now();
                    const auto queue = pharmacist.get("/v1/workbench/queue?limit=100");
                    myQueue.push_back(std::chrono::duration<double, std::milli>(Clock::now() - listed).count());
                    if (!queue || queue->status != 200) {
                        const std::lock_guard lock(mutex);
                        ++failed;
                        // Gives up this poll only; the loop still moves on to the next planned
                        // time.
                        continue;
                    }
                    const json items = json::parse(queue->body)["items"];
                    // Each takes its own place in the list first, as pharmacists spread over a queue.
                    for (std::size_t k = 0; k < items.size(); ++k) {
                        // Starts at the pharmacist's own number and wraps round: with 5 items,
                        // pharmacist 2 tries 2, 3, 4, 0, 1. An empty list skips the loop, so the
                        // remainder is not taken with 0.
                        const json& item = items[(k + static_cast<std::size_t>(i)) % items.size()];
                        // Already held when the list was made. A record taken since then shows up
                        // below, as a hold that is refused.
                        if (!item["heldBy"].is_null()) {
                            continue;
                        }
                        const std::string path = "/v1/workbench/records/" + item["id"].get<std::string>();
                        // Started anew for each record, so the time lost on a refused one isn't
                        // part of the round trip recorded.
                        const auto started = Clock::now();
                        const auto held = pharmacist.post(path + "/hold", "");
                        if (!held || held->status != 200) {
                            // A hold that is refused and one that gets no answer both count here,
                            // and the next record in the list is tried.
                            ++conflicts;
                            continue;
                        }
                        const auto decided = pharmacist.post(path + "/decision", R"({"verdict": "通过"})");
                        // A decision creates something and is answered with 201, unlike the hold's
                        // 200.
                        if (!decided || decided->status != 201) {
                            ++conflicts;
                            continue;
                        }
                        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
                        // One decision a poll; the rest of the list is left for the others.
                        break;
                    }
                }
                const std::lock_guard lock(mutex);
                roundTrips.insert(roundTrips.end(), mine.begin(), mine.end());
                queueTimes.insert(queueTimes.end(), myQueue.begin(), myQueue.end());
            });
        }
        // The threads use the variables of this iteration by reference, so all are joined before
        // those are read without the lock and before they go out of scope.
        for (auto& thread : pharmacists) {
            thread.join();
        }
        reviews.join();
        state.counters["decisions"] = static_cast<double>(roundTrips.size());
        state.counters["decision_p50_ms"] = percentile(roundTrips, 0.50);
        state.counters["decision_p99_ms"] = percentile(roundTrips, 0.99);
        state.counters["queue_p50_ms"] = percentile(queueTimes, 0.50);
        state.counters["queue_p99_ms"] = percentile(queueTimes, 0.99);
        state.counters["conflicts"] = static_cast<double>(conflicts.load());
        state.counters["failed"] = static_cast<double>(failed);
    }
}
// Wall-clock time, since the work is done in other threads while this one waits. One iteration
// already lasts 30 s.
BENCHMARK(DecisionRoundTrip)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
