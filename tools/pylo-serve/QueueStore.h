#pragma once

#include "RecordStore.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pylo::serve {

struct Hold
{
    std::string account;
    std::string until;
};

// A record waiting for a pharmacist, as the queue shows it.
struct QueueItem
{
    std::string id;
    std::string at;
    std::string queuedAt; // when it entered the queue: the review, or the prescriber's appeal
    std::string patientId;
    std::string prescriber;
    std::string department;
    std::string prescriptionId;
    std::string status; // "pending" or "appealed"
    int level = 0; // the highest of its findings
    std::string summary; // its lines and findings, bounded: QueueSummary.h
    std::optional<Hold> hold;
    std::optional<AppealRecord> appeal; // the latest, of an appealed record
};

struct QueuePage
{
    std::int64_t waiting = 0; // all the records waiting, not only those of the page
    std::vector<QueueItem> items;
};

enum class QueueOutcome
{
    Done,
    UnknownRecord,
    HeldByOther, // another pharmacist holds it
    NotWaiting, // already decided
    NotAppealed, // 双签通过 needs the prescriber's appeal
    Appealed, // an appealed record is passed with 双签通过, not 通过
    NotReturned // only a returned record can be appealed
};

struct QueueResult
{
    QueueOutcome outcome = QueueOutcome::Done;
    std::string status; // the record's status after the call, or the one that refused it
    std::optional<Hold> hold; // with HeldByOther: whose
};

// Per day, the decisions of each kind.
struct DecisionDay
{
    std::string day;
    std::int64_t passed = 0;
    std::int64_t returned = 0;
    std::int64_t doubleSigned = 0;
    std::int64_t timeoutPassed = 0;
    std::int64_t systemPassed = 0;
};

// What pharmacists decided on the records with a finding of one rule.
struct RuleDecisions
{
    std::string kind;
    std::string rule;
    std::string label; // the drugs of one finding of the rule, for people to read
    std::int64_t passed = 0; // 通过 and 双签通过: the finding was overridden
    std::int64_t returned = 0;
};

// The pharmacists' side of the record store: the queue of records waiting for a decision, holds,
// decisions taken there, prescribers' appeals and the sweep of records nobody decided in time.
// Safe with several instances on one store: every change checks, in the statement that makes it,
// that the record is still as it was read. Every failure throws StoreError.
class QueueStore
{
public:
    explicit QueueStore(SqlConnection& connection)
        : m_connection(connection)
    {
    }

    // The records waiting with a finding at `threshold` or above: most severe first, then those
    // that entered the queue last. `now` decides which holds still hold.
    QueuePage queue(int threshold, std::size_t limit, const std::string& now);

    // Holds a waiting record for the account until `until`, or renews its hold.
    QueueResult hold(const std::string& recordId, const std::string& account, const std::string& until,
                     const std::string& now);
    void release(const std::string& recordId, const std::string& account);
    std::optional<Hold> holdOf(const std::string& recordId, const std::string& now);

    // A pharmacist's decision on a waiting record: 通过 or 退回 of a pending one, 双签通过 or 退回 of an
    // appealed one; refused while another holds it. The account's hold ends with it.
    QueueResult decide(const std::string& recordId, const DecisionRecord& decision, const std::string& client);

    // The prescriber insists on a returned record: it waits again, marked appealed.
    QueueResult appeal(const std::string& recordId, const AppealRecord& appeal);

    // Passes (超时通过) the records that have waited since before `cutoff` and that nobody holds;
    // returns how many. `reason` is recorded with each.
    std::int64_t passOverdue(const std::string& cutoff, const std::string& now, const std::string& reason);

    // Per day, the decisions taken that day of each kind, and the records the system passed.
    std::vector<DecisionDay> decisionDays(const std::string& from, const std::string& before);
    // Per rule of the findings of the records reviewed in the range, the pharmacists' decisions
    // on them, and a label.
    std::vector<RuleDecisions> ruleDecisions(const std::string& from, const std::string& before);

private:
    SqlConnection& m_connection;
};

} // namespace pylo::serve
