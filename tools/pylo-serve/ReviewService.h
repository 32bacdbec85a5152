#pragma once

#include "FhirFetcher.h"
#include "LoadedReference.h"
#include "RecordStore.h"
#include "ReviewRequest.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pylo::serve {

class RecordService;

// An HTTP answer: the status and a body, JSON unless said otherwise.
struct Answer
{
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers = {};
    std::string contentType = {}; // empty: JSON
};

// A JSON body {"error": message}; bytes that are not UTF-8 become U+FFFD.
Answer errorAnswer(int status, const std::string& message);

// What one request may ask of the service. The desktop program's limits
// (2,500 prescription and 2,000 history drugs) hold as well.
struct RequestLimits
{
    unsigned maxDrugs = 200; // prescription and history drugs of one review, together
    unsigned maxNameBytes = 256; // a drug name or a text given for a drug
    std::size_t maxAnswerBytes = 4 * 1024 * 1024;
    unsigned reviewMilliseconds = 5000; // one review's own work, the wait for a connection not counted
};

struct ServiceSettings
{
    std::string databasePath;
    unsigned connections = 1; // reviews that may run at once
    std::string errorLogPath;
    std::int32_t cdsDocLevel = 3;
    std::string codeSystem;
    std::string version;
    // Receives what could not be written to the error log.
    std::function<void(const std::string&)> warn;
    RequestLimits limits;
    FhirFetchSettings fhir; // for the data a CDS call neither prefetched nor left out
    RecordService* records = nullptr; // keeps a record of each review answered; none when null
    std::string demoSha256; // of the demo set's file, to tell when it is served; empty: unknown
};

// The header that carries a review's record id.
inline constexpr const char* kRecordIdHeader = "Pylo-Record-Id";

struct SearchQuery
{
    std::optional<std::string> text;
    std::string kind = "pinyin";
    std::string mode = "prefix";
    std::string limit = "20";
};

// The reviews, searches and CDS Hooks services over the reference database
// currently loaded. Every call may come from any thread; each review runs on
// a connection of its own and on the data loaded when it started, while a
// reload swaps in a new database for the calls after it.
class ReviewService
{
public:
    // Loads the database. Throws DataError.
    explicit ReviewService(ServiceSettings settings);

    // `caller` names the credential the request came with, for the record.
    Answer group(const std::string& body, const std::string& caller = "anonymous");
    Answer single(const std::string& body, const std::string& caller = "anonymous");
    Answer drugs(const SearchQuery& query);
    Answer info();
    // Whether the data in force is the demo set, not for clinical use.
    bool servesDemoData() const;
    // "ready", or "degraded" while records cannot be kept as they should.
    std::string health() const;
    Answer cdsDiscovery();
    Answer cdsService(const std::string& id, const std::string& body, const std::string& caller = "anonymous");

    // The texts of the detail reports of a recorded review's findings, in the order of its findings:
    // the review is run again on its recorded input with the data loaded now, and each finding
    // gets the report of the finding of that run with the same kind, rule and drugs ("" where the
    // data no longer has it, or the input cannot be run again).
    // Those before `first` are left "": a page of the findings needs only its own.
    std::vector<std::string> findingDetails(const StoredRecord& stored, std::size_t first = 0);

    // Loads the database file again beside the one in use and swaps it in;
    // when it cannot be loaded, the old one goes on serving and the failure
    // is kept for info(). Returns the outcome.
    Answer reload();

private:
    std::shared_ptr<const LoadedReference> current() const;
    void logError(const std::string& message);
    // The review's JSON; a review that failed on an error answers 500 and is logged.
    template<typename Run>
    Answer review(const LoadedReference& reference, Run run,
                  const std::function<ReviewRecord(const engine::Review&, std::chrono::microseconds)>& recordOf);
    // Keeps the record and names it in the answer; a 503 when it must be kept and cannot be.
    Answer recorded(Answer answer, ReviewRecord record);
    // A 422 or 400 answer when the request asks more than the limits allow.
    std::optional<Answer> refusedByLimits(const screen::GroupRequest& request) const;
    // A 503 answer when the review took too long or its answer is too large.
    std::optional<Answer> overLimits(std::chrono::steady_clock::duration taken, std::size_t answerBytes) const;

    ServiceSettings m_settings;
    mutable std::mutex m_currentMutex;
    std::shared_ptr<const LoadedReference> m_current;
    std::mutex m_reloadMutex; // one reload at a time
    mutable std::mutex m_lastReloadMutex;
    std::string m_lastReload; // JSON of the last reload's outcome, or empty
    std::mutex m_logMutex;
};

} // namespace pylo::serve
