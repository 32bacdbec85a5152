#pragma once

#include "ReasonList.h"
#include "RecordStore.h"
#include "RecordWriter.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace pylo::serve {

struct Answer;

// A reason a clinician may give for overriding a card.
using OverrideReason = ListedReason;

inline constexpr const char* kOverrideReasonSystem = "urn:pylo:override-reason";

// The reasons offered when a hospital gives none of its own.
std::vector<OverrideReason> defaultOverrideReasons();

// Reads a hospital's own reasons: a JSON array of {"code", "display"}. On a
// file that cannot be read or holds something else, returns false with the
// reason in `problem`.
bool readOverrideReasons(const std::string& path, std::vector<OverrideReason>& reasons, std::string& problem);

struct RecordSettings
{
    bool required = false; // a review whose record cannot be queued answers 503
    std::vector<OverrideReason> overrideReasons = defaultOverrideReasons();
    // How long a decision or feedback waits for its record to leave the queue.
    std::chrono::milliseconds waitForQueued { 3000 };
    // Findings of this level or above (FindingLevel.h) make a signed prescription wait for a pharmacist.
    int reviewThreshold = 2;
};

// The whole record as the records routes show it: input, findings, feedback, decisions, appeals.
nlohmann::ordered_json recordJson(const StoredRecord& stored);

// The records side of the service: keeping each review's record, and the
// routes that read records, add decisions and feedback, and count them.
// Every call may come from any thread.
class RecordService
{
public:
    // `open` opens a connection to the store for the reading routes.
    RecordService(RecordWriter& writer, std::function<std::unique_ptr<RecordStore>()> open, RecordSettings settings);

    const RecordSettings& settings() const { return m_settings; }

    enum class Kept
    {
        Queued,
        Lost, // the queue was full: counted and logged, the review is answered
        Refused // the queue was full and records are required: the review must not be answered
    };
    Kept keep(ReviewRecord record);

    Answer decision(const std::string& recordId, const std::string& body, const std::string& caller);
    Answer record(const std::string& recordId);
    // What the hospital system may read of a record with the review token: its status, the
    // pharmacists' decisions and the prescribers' appeals.
    Answer outcome(const std::string& recordId);
    // A prescriber insists on a returned prescription (body {"reason", "prescriber"}).
    Answer appeal(const std::string& recordId, const std::string& body, const std::string& caller);
    // The records' ids of the page are added to `read`, for the access log.
    Answer list(const std::vector<std::pair<std::string, std::string>>& query, std::vector<std::string>& read);
    Answer stats(const std::vector<std::pair<std::string, std::string>>& query, bool csv);
    Answer feedback(const std::string& serviceId, const std::string& body, const std::string& caller);

    // "degraded" while the store is out of reach or once a record was lost; else "ready". Asks the
    // store itself, so that a server that went away while nothing was written is not reported ready.
    std::string health();
    // For /v1/info: the store and the writer's counts.
    nlohmann::ordered_json info() const;

private:
    // Runs `work` on the reading connection; a StoreError answers 503.
    Answer withStore(const std::function<Answer(RecordStore&)>& work);
    // Waits for a record that is still queued; an answer when it must not go on.
    std::optional<Answer> waitIfQueued(const std::string& recordId);
    // Whether the reading connection answers now; when a request is using it, that it was last time.
    bool storeAnswers();

    RecordWriter& m_writer;
    std::function<std::unique_ptr<RecordStore>()> m_open;
    RecordSettings m_settings;
    std::mutex m_storeMutex;
    std::unique_ptr<RecordStore> m_store;
    std::chrono::steady_clock::time_point m_probeFailedAt {};
    std::string m_describe;
};

} // namespace pylo::serve
