#pragma once

#include "SqlConnection.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pylo::serve {

// One finding of a review as recorded; `cardUuid` is set when a CDS card showed it.
struct FindingRecord
{
    std::string kind; // "drug-drug", "drug-food", "reaction", "duplicate" or "notice"
    std::string rule; // what the finding fired on: a class pair, a duplicate group, ...
    std::string drugs; // the drugs' names, "A 和 B"
    std::string grade;
    std::string severity; // "critical", "warning" or "info"
    std::string cardUuid;
    std::string summary;
};

// A record's findings in the form its row keeps them.
struct PackedFindings
{
    struct Card
    {
        std::string uuid;
        std::string kind;
        std::string rule;
    };
    std::string text; // as findingsText writes it
    std::int64_t count = 0; // notices not counted
    std::int64_t topLevel = -1; // of findingLevel; -1 without a finding
    std::vector<Card> cards;
    std::string queueSummary; // of a record that waits for a pharmacist (QueueSummary.h), else ""
};

// Everything the service knew when it answered one review.
struct ReviewRecord
{
    std::string id;
    std::string at; // UTC, ISO 8601 to the millisecond
    std::string route;
    std::string caller; // the credential the request came with
    std::string patientId;
    std::string encounterId;
    std::string prescriptionId;
    std::string prescriber;
    std::string department;
    std::string input; // JSON: codes, names, routes, history with symptoms
    std::int64_t docLevel = 0;
    std::string databaseFile;
    std::int64_t databaseSize = 0;
    std::string databaseModified;
    std::string databaseSha256;
    std::string programVersion;
    std::int64_t takenMicroseconds = 0;
    std::vector<FindingRecord> findings;
    // The findings as the row keeps them; set by packFindings, which empties `findings`.
    std::optional<PackedFindings> packed;
    // What the record starts as: "pending" (waits for a pharmacist; also when empty), "system-passed"
    // (no finding at or above the hospital's threshold) or "not-for-review" (no signed prescription).
    std::string status;
};

// A pharmacist's verdict on a record; appended, never changed.
struct DecisionRecord
{
    std::string id;
    std::string at;
    std::string verdict; // "通过", "退回" or "双签通过"
    std::string pharmacist;
    std::string reason;
    std::string comment;
    std::string caller;
};

// What a clinician did with one card.
struct FeedbackRecord
{
    std::string id;
    std::string cardUuid;
    std::string outcome; // "accepted" or "overridden"
    std::string acceptedSuggestions; // JSON array of suggestion uuids
    std::string overrideCode;
    std::string overrideDisplay;
    std::string userComment;
    std::string outcomeAt; // as the client gave it
    std::string receivedAt;
    std::string caller;
};

// A prescriber's insistence on a returned prescription: it waits for a pharmacist again.
struct AppealRecord
{
    std::string id;
    std::string at;
    std::string reason;
    std::string prescriber;
    std::string caller;
};

struct StoredRecord
{
    ReviewRecord review;
    std::string status; // one of kRecordStatuses
    std::vector<FeedbackRecord> feedback;
    std::vector<DecisionRecord> decisions;
    std::vector<AppealRecord> appeals;
};

struct RecordSummary
{
    std::string id;
    std::string at;
    std::string route;
    std::string patientId;
    std::string prescriptionId;
    std::int64_t findingCount = 0;
    std::string status;
};

struct RecordFilter
{
    std::optional<std::string> patientId;
    std::optional<std::string> from; // inclusive
    std::optional<std::string> before; // exclusive
    std::optional<std::string> status;
    std::optional<std::string> afterCursor; // the cursor of the page before
    std::size_t limit = 50;
};

// Whether the text is a cursor as RecordStore::list writes it.
bool isRecordCursor(const std::string& cursor);

struct RecordPage
{
    std::vector<RecordSummary> records;
    std::optional<std::string> nextCursor; // nullopt on the last page
};

// Per rule, what the cards of that rule met with.
struct RuleStats
{
    std::string kind;
    std::string rule;
    std::int64_t shown = 0;
    std::int64_t accepted = 0;
    std::int64_t overridden = 0;
    std::vector<std::pair<std::string, std::int64_t>> reasons; // commonest first
};

struct DayStats
{
    std::string day;
    std::int64_t reviews = 0;
    std::int64_t withFindings = 0;
};

struct StoreStats
{
    std::vector<RuleStats> rules;
    std::vector<DayStats> days;
    std::int64_t decided = 0;
    std::optional<double> medianSecondsToDecision;
};

enum class StoreOutcome
{
    Done,
    UnknownRecord,
    UnknownCard
};

inline constexpr int kRecordSchemaVersion = 6;

// Every status a record may have. Waiting for a pharmacist: pending, appealed (the prescriber signed
// again). Decided: passed, returned, system-passed, timeout-passed. Never waits: not-for-review.
inline constexpr const char* kRecordStatuses[]
    = { "pending", "appealed", "passed", "returned", "system-passed", "timeout-passed", "not-for-review" };
bool isRecordStatus(const std::string& status);

// The status a decision's verdict gives its record.
std::string statusOfVerdict(const std::string& verdict);

// The records of reviews, decisions and card feedback, in any SQL database
// the connection reaches. One schema for all of them; its version is kept in
// the store and every older version is migrated on open. Not for use by two
// threads at once. Every failure throws StoreError.
class RecordStore
{
public:
    // Migrates the store to this program's schema. Throws StoreError, also
    // when the store was made by a newer program.
    explicit RecordStore(std::unique_ptr<SqlConnection> connection);

    int schemaVersion();
    std::string describe() const { return m_connection->describe(); }
    // For the stores of the workbench, which share the schema and its migrations.
    SqlConnection& connection() { return *m_connection; }

    // All of them in one transaction; a record already stored is left as it is.
    void write(const std::vector<ReviewRecord>& records);
    void write(const std::vector<const ReviewRecord*>& records);
    // All or none: `unknownCard` names the first card not found for the route.
    StoreOutcome addFeedback(const std::string& route, const std::vector<FeedbackRecord>& feedback,
                             std::string& unknownCard);
    std::optional<StoredRecord> find(const std::string& recordId);
    RecordPage list(const RecordFilter& filter);
    StoreStats stats(const std::optional<std::string>& from, const std::optional<std::string>& before);
    // Removes the records from before the time, with their decisions and feedback; returns how many.
    std::int64_t removeBefore(const std::string& time);

private:
    void migrate();
    void insertRows(const std::string& head, std::size_t columns, std::vector<SqlValue> values);

    std::unique_ptr<SqlConnection> m_connection;
};

// Opens the store a --records value names: "postgresql://..." or "postgres://..."
// (a libpq connection URI), else an SQLite file path (an "sqlite:" prefix is
// allowed). Throws StoreError.
std::unique_ptr<RecordStore> openRecordStore(const std::string& url);

bool isPostgresUrl(const std::string& url);

} // namespace pylo::serve
