/*
 * Keeps the queue of waiting records in SQL and moves a record from one status to the next. The
 * status column drives the flow: a waiting record can be held and decided, a returned one can be
 * appealed and then waits again, and one left too long is passed by the sweep. Each of these
 * status changes names the expected status in its UPDATE and goes on only when exactly one row
 * changed; the decision or appeal row follows in the same transaction. Times are passed as strings
 * and compared in SQL, so callers must keep to one sortable format. The two reports at the end
 * only read.
 */
#include "QueueStore.h"

#include "AccountStore.h"
#include "QueueSummary.h"
#include "RecordFindings.h"
#include "RecordWriter.h"

#include <map>
#include <set>

namespace pylo::serve {

namespace {

// A NULL column reads as an empty string, so callers cannot tell the two apart; code that needs to
// know tests the optional itself, as queue() does for the hold.
std::string text(const std::optional<std::string>& value)
{
    return value.value_or(std::string());
}

// NULL and empty text count as 0; other text goes to std::stoll, which throws when it does not
// start with a number.
std::int64_t number(const std::optional<std::string>& value)
{
    return value && !value->empty() ? std::stoll(*value) : 0;
}

// The counterpart of text(): an optional field left empty is stored as NULL and reads back as
// empty.
SqlValue orNull(const std::string& value)
{
    return value.empty() ? SqlValue(nullptr) : SqlValue(value);
}

// Pasted into the WHERE clauses of queue() and passOverdue(). hold() and decide() test the same
// two statuses in C++, so a new waiting status has to be added there too.
constexpr const char* kWaiting = "status IN ('pending', 'appealed')";

} // namespace

QueuePage QueueStore::queue(int threshold, std::size_t limit, const std::string& now)
{
    QueuePage page;
    const std::vector<SqlValue> level { std::int64_t { threshold } };
    // COUNT(*) without GROUP BY returns exactly one row, so both front() calls have something to
    // read. The count ignores `limit`.
    page.waiting = number(
        m_connection
            .query(std::string("SELECT COUNT(*) FROM review_records WHERE ") + kWaiting + " AND top_level >= $1", level)
            .front()
            .front());
    // The page's order from the queue's index alone, then its rows: a record's row, with its
    // findings, spans several pages, and reading every waiting one to sort them is slow.
    const auto order
        = m_connection.query(std::string("SELECT id FROM review_records WHERE ") + kWaiting
                                 + " AND top_level >= $1 ORDER BY top_level DESC, queued_at DESC, id DESC LIMIT $2",
                             { std::int64_t { threshold }, static_cast<std::int64_t>(limit) });
    // With no ids the lists below would become "IN ()", which PostgreSQL rejects as a syntax
    // error. The page still carries its count, which can be above 0 here when `limit` is 0.
    if (order.empty()) {
        return page;
    }
    std::map<std::string, std::size_t> place;
    std::string ids;
    std::vector<SqlValue> idValues;
    for (const auto& row : order) {
        // Remembers each id's position in the sorted order, since the IN query below returns its
        // rows in no promised order. Three ids give positions 0, 1 and 2 and the placeholder list
        // "$1, $2, $3".
        place[text(row[0])] = idValues.size();
        idValues.push_back(text(row[0]));
        ids += (ids.empty() ? "$" : ", $") + std::to_string(idValues.size());
    }
    page.items.resize(idValues.size());
    // `now` is bound after the ids: with three ids it is $4. It goes into a copy because the
    // appeals query further down reuses `ids` with idValues alone, and there the number of values
    // must match the placeholders.
    std::vector<SqlValue> rowValues = idValues;
    rowValues.push_back(now);
    // The test on h.until belongs to the join, not to the WHERE clause: a record whose hold ran
    // out must still come back, with NULL in the hold's columns. In the WHERE clause it would drop
    // every record that nobody holds.
    const auto rows = m_connection.query(
        "SELECT r.id, r.at, r.queued_at, r.patient_id, r.prescriber, r.department, r.prescription_id, r.status, "
        "r.top_level, r.queue_summary, h.account, h.until FROM review_records r LEFT JOIN record_holds h ON "
        "h.record_id = r.id AND h.until > $"
            + std::to_string(rowValues.size()) + " WHERE r.id IN (" + ids + ")",
        rowValues);
    std::vector<std::string> unsummarised;
    for (const auto& row : rows) {
        QueueItem& item = page.items[place[text(row[0])]];
        item.id = text(row[0]);
        item.at = text(row[1]);
        item.queuedAt = text(row[2]);
        item.patientId = text(row[3]);
        item.prescriber = text(row[4]);
        item.department = text(row[5]);
        item.prescriptionId = text(row[6]);
        item.status = text(row[7]);
        item.level = static_cast<int>(number(row[8]));
        item.summary = text(row[9]);
        if (item.summary.empty()) {
            // Noted by id, not by position, because the erase below can shift the items.
            unsummarised.push_back(item.id);
        }
        // NULL here means that the join found no hold still running, so the item's hold stays
        // unset.
        if (row[10]) {
            item.hold = Hold { text(row[10]), text(row[11]) };
        }
    }
    // A record removed between the two statements leaves no empty row behind.
    std::erase_if(page.items, [](const QueueItem& item) { return item.id.empty(); });
    // Erasing moves later items forward, so the positions are built anew. If the second of three
    // records is gone, the third moves from 2 to 1, and its old position would point past the end.
    place.clear();
    for (std::size_t i = 0; i < page.items.size(); ++i) {
        place[page.items[i].id] = i;
    }
    // Records kept before their rows had summaries: made from their findings, as they were then.
    if (!unsummarised.empty()) {
        auto findings = findingsOfRecords(m_connection, unsummarised);
        for (const std::string& id : unsummarised) {
            // The input is read only for these records, one query each. If the record has gone by
            // now, an empty input is passed on, which gives a summary without lines. The result
            // goes into the page and is not written back to the row.
            const auto input = m_connection.query("SELECT input FROM review_records WHERE id = $1", { id });
            page.items[place[id]].summary
                = queueSummaryOf(input.empty() ? std::string() : text(input.front().front()), findings[id]);
        }
    }
    // Rows come oldest first and each overwrites the one before, so the last assignment is the
    // latest appeal. The lookup uses find() because `ids` still names records that were erased
    // from the page.
    for (const auto& row : m_connection.query("SELECT record_id, id, at, reason, prescriber, caller FROM "
                                              "record_appeals WHERE record_id IN ("
                                                  + ids + ") ORDER BY at, id",
                                              idValues)) {
        // The latest is kept.
        if (const auto found = place.find(text(row[0])); found != place.end()) {
            page.items[found->second].appeal
                = AppealRecord { text(row[1]), text(row[2]), text(row[3]), text(row[4]), text(row[5]) };
        }
    }
    return page;
}

// Tries to take the hold, then reads the row back to learn who has it, so a refusal can name the
// holder and the time it ends. Only a waiting record can be held; the two early returns come
// before anything is written.
QueueResult QueueStore::hold(const std::string& recordId, const std::string& account, const std::string& until,
                             const std::string& now)
{
    SqlTransaction transaction(m_connection);
    const auto rows = m_connection.query("SELECT status FROM review_records WHERE id = $1", { recordId });
    if (rows.empty()) {
        return { QueueOutcome::UnknownRecord, {}, {} };
    }
    const std::string status = text(rows.front().front());
    if (status != "pending" && status != "appealed") {
        return { QueueOutcome::NotWaiting, status, {} };
    }
    // Taken when nobody holds it, when the hold ran out, or renewed by its holder; in one statement,
    // so that of two instances taking it at once one wins.
    m_connection.run("INSERT INTO record_holds (record_id, account, until) VALUES ($1, $2, $3) ON CONFLICT (record_id) "
                     "DO UPDATE SET account = excluded.account, until = excluded.until WHERE record_holds.account = "
                     "excluded.account OR record_holds.until <= $4",
                     { recordId, account, until, now });
    // The statement above changes nothing when another account's hold is still running. For
    // example, if A holds until 10:05 and B asks at 10:00, the row read here is still A's and B
    // gets HeldByOther; at 10:05 exactly, `until <= now` lets B take it.
    const auto held = m_connection.query("SELECT account, until FROM record_holds WHERE record_id = $1", { recordId });
    transaction.commit();
    const Hold holder { text(held.front()[0]), text(held.front()[1]) };
    return { holder.account == account ? QueueOutcome::Done : QueueOutcome::HeldByOther, status, holder };
}

// The account is part of the condition, so releasing a hold that someone else has taken over, or
// that is already gone, changes nothing.
void QueueStore::release(const std::string& recordId, const std::string& account)
{
    m_connection.run("DELETE FROM record_holds WHERE record_id = $1 AND account = $2", { recordId, account });
}

// A hold that ends exactly at `now` is over, which matches the `until <= $4` test in hold().
// Expired rows are not deleted here, just passed over.
std::optional<Hold> QueueStore::holdOf(const std::string& recordId, const std::string& now)
{
    const auto rows = m_connection.query("SELECT account, until FROM record_holds WHERE record_id = $1 AND until > $2",
                                         { recordId, now });
    if (rows.empty()) {
        return std::nullopt;
    }
    return Hold { text(rows.front()[0]), text(rows.front()[1]) };
}

// Checks the holder, the status and the verdict in that order, then changes the record, writes the
// decision, drops the hold and logs the event in one transaction. All the refusals come before the
// first row is changed, and the first one that applies decides the outcome.
QueueResult QueueStore::decide(const std::string& recordId, const DecisionRecord& decision, const std::string& client)
{
    SqlTransaction transaction(m_connection);
    const auto rows = m_connection.query("SELECT status FROM review_records WHERE id = $1", { recordId });
    if (rows.empty()) {
        return { QueueOutcome::UnknownRecord, {}, {} };
    }
    const std::string status = text(rows.front().front());
    // holdOf() runs on the same connection and so inside this transaction. The decision's own time
    // serves as `now`, and a record with no running hold may be decided by anyone.
    if (auto holder = holdOf(recordId, decision.at); holder && holder->account != decision.pharmacist) {
        return { QueueOutcome::HeldByOther, status, holder };
    }
    if (status != "pending" && status != "appealed") {
        return { QueueOutcome::NotWaiting, status, {} };
    }
    // Together with the next test this ties the passing verdict to the status: 双签通过 goes with
    // appealed, 通过 with pending. 退回 meets neither test and is accepted for both.
    if (decision.verdict == "双签通过" && status != "appealed") {
        return { QueueOutcome::NotAppealed, status, {} };
    }
    if (decision.verdict == "通过" && status == "appealed") {
        return { QueueOutcome::Appealed, status, {} };
    }
    const std::string next = statusOfVerdict(decision.verdict);
    // The status read above is checked again where it changes: another instance may have decided meanwhile.
    if (m_connection.run("UPDATE review_records SET status = $2, status_at = $3, queued_at = NULL WHERE id = $1 AND "
                         "status = $4",
                         { recordId, next, decision.at, status })
        != 1) {
        return { QueueOutcome::NotWaiting, status, {} };
    }
    m_connection.run("INSERT INTO review_decisions (id, record_id, at, verdict, pharmacist, reason, comment, caller) "
                     "VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
                     { decision.id, recordId, decision.at, decision.verdict, decision.pharmacist,
                       orNull(decision.reason), orNull(decision.comment), decision.caller });
    // Removes the hold whoever's it is: by now it can be the pharmacist's own or one that ran out.
    m_connection.run("DELETE FROM record_holds WHERE record_id = $1", { recordId });
    // The event is written through the same connection before the commit, so it is kept or lost
    // together with the decision.
    AccountStore(m_connection)
        .addEvent({ decision.at, decision.pharmacist, "decision", client, recordId, decision.verdict });
    transaction.commit();
    return { QueueOutcome::Done, next, {} };
}

QueueResult QueueStore::appeal(const std::string& recordId, const AppealRecord& appeal)
{
    SqlTransaction transaction(m_connection);
    const auto rows = m_connection.query("SELECT status FROM review_records WHERE id = $1", { recordId });
    if (rows.empty()) {
        return { QueueOutcome::UnknownRecord, {}, {} };
    }
    const std::string status = text(rows.front().front());
    // The UPDATE runs only if the status read was "returned", and it checks that again, so of two
    // appeals arriving together one gets NotReturned. queued_at becomes the time of the appeal, so
    // the record sorts by it in the queue and its overdue time starts afresh.
    if (status != "returned"
        || m_connection.run("UPDATE review_records SET status = 'appealed', status_at = $2, queued_at = $2 WHERE id = "
                            "$1 AND status = 'returned'",
                            { recordId, appeal.at })
            != 1) {
        return { QueueOutcome::NotReturned, status, {} };
    }
    m_connection.run("INSERT INTO record_appeals (id, record_id, at, reason, prescriber, caller) VALUES ($1, $2, $3, "
                     "$4, $5, $6)",
                     { appeal.id, recordId, appeal.at, appeal.reason, orNull(appeal.prescriber), appeal.caller });
    transaction.commit();
    return { QueueOutcome::Done, "appealed", {} };
}

// Works in batches, with one transaction per record, so a failure part way keeps the records
// already passed. Passed records lose their waiting status and drop out of the next SELECT, so no
// offset is needed. With 1200 overdue, the batches are 500, 500 and 200, and the short third one
// ends the loop.
std::int64_t QueueStore::passOverdue(const std::string& cutoff, const std::string& now, const std::string& reason)
{
    constexpr std::int64_t kBatch = 500;
    std::int64_t passed = 0;
    for (;;) {
        const auto rows = m_connection.query(
            std::string("SELECT id, status FROM review_records WHERE ") + kWaiting
                + " AND queued_at < $1 AND id NOT IN (SELECT record_id FROM record_holds WHERE until > $2) LIMIT $3",
            { cutoff, now, kBatch });
        std::int64_t passedNow = 0;
        for (const auto& row : rows) {
            const std::string id = text(row[0]);
            SqlTransaction transaction(m_connection);
            // Another instance's sweep, or a pharmacist, may have come first.
            if (m_connection.run(
                    "UPDATE review_records SET status = 'timeout-passed', status_at = $2, queued_at = NULL "
                    "WHERE id = $1 AND status = $3 AND queued_at < $4",
                    { id, now, text(row[1]), cutoff })
                == 1) {
                m_connection.run("INSERT INTO review_decisions (id, record_id, at, verdict, pharmacist, reason, "
                                 "comment, caller) VALUES ($1, $2, $3, '超时通过', '系统', $4, NULL, 'system')",
                                 { newUuid(), id, now, reason });
                m_connection.run("DELETE FROM record_holds WHERE record_id = $1", { id });
                ++passedNow;
            }
            transaction.commit();
        }
        passed += passedNow;
        // The second condition stops the loop when a full batch changed nothing, since selecting
        // again could bring the same rows for ever.
        if (static_cast<std::int64_t>(rows.size()) < kBatch || passedNow == 0) {
            return passed;
        }
    }
}

// Both queries cover `from` up to, but not including, `before`, and take the first ten characters
// of `at` as the day. A day appears if either query has a row for it; days without any are left
// out. The map's keys put the result in ascending order.
std::vector<DecisionDay> QueueStore::decisionDays(const std::string& from, const std::string& before)
{
    std::map<std::string, DecisionDay> days;
    for (const auto& row : m_connection.query(
             "SELECT substr(at, 1, 10), verdict, COUNT(*) FROM review_decisions WHERE at >= $1 AND at < $2 GROUP BY "
             "substr(at, 1, 10), verdict",
             { from, before })) {
        DecisionDay& day = days[text(row[0])];
        day.day = text(row[0]);
        const std::string verdict = text(row[1]);
        const std::int64_t count = number(row[2]);
        if (verdict == "通过") {
            day.passed += count;
        } else if (verdict == "退回") {
            day.returned += count;
        } else if (verdict == "双签通过") {
            day.doubleSigned += count;
        } else if (verdict == "超时通过") {
            day.timeoutPassed += count;
        }
    }
    // Counted from the records by their own `at`, whereas the counts above go by the time of the
    // decision. The query has one row per day, so the value is assigned, not added.
    for (const auto& row : m_connection.query("SELECT substr(at, 1, 10), COUNT(*) FROM review_records WHERE at >= $1 "
                                              "AND at < $2 AND status = 'system-passed' GROUP BY substr(at, 1, 10)",
                                              { from, before })) {
        DecisionDay& day = days[text(row[0])];
        day.day = text(row[0]);
        day.systemPassed = number(row[1]);
    }
    std::vector<DecisionDay> ordered;
    for (auto& [key, day] : days) {
        ordered.push_back(std::move(day));
    }
    return ordered;
}

// Selects by the time of the review, not of the decision: a decision taken after `before` still
// counts if its record was reviewed in the range. Timeouts are left out by the verdict list. A
// record returned and later passed with 双签通过 adds one to both counts of each of its rules.
std::vector<RuleDecisions> QueueStore::ruleDecisions(const std::string& from, const std::string& before)
{
    std::map<std::pair<std::string, std::string>, RuleDecisions> rules;
    // Finds or creates the entry of a kind and rule. The label does not follow the order of the
    // findings: drugs "B" then "A" leave "A", and so do "A" then "B".
    const auto ruleOf = [&rules](const FindingRecord& finding) -> RuleDecisions& {
        RuleDecisions& rule = rules[{ finding.kind, finding.rule }];
        rule.kind = finding.kind;
        rule.rule = finding.rule;
        // The first drugs named, as a label a pharmacist recognises.
        if (rule.label.empty() || finding.drugs < rule.label) {
            rule.label = finding.drugs;
        }
        return rule;
    };
    std::vector<std::string> ids;
    for (const auto& row : m_connection.query(
             "SELECT id FROM review_records WHERE at >= $1 AND at < $2 AND finding_count > 0", { from, before })) {
        ids.push_back(text(row[0]));
    }
    const auto findings = findingsOfRecords(m_connection, ids);
    // Creates the entries before any decision is counted, so a rule whose records are still
    // undecided is listed with zeros.
    for (const auto& [id, list] : findings) {
        for (const FindingRecord& finding : list) {
            if (finding.kind != "notice") {
                ruleOf(finding);
            }
        }
    }
    // Each decision counts once for each rule its record shows.
    for (const auto& row : m_connection.query(
             "SELECT d.record_id, d.verdict FROM review_decisions d JOIN review_records r ON r.id = d.record_id "
             "WHERE r.at >= $1 AND r.at < $2 AND d.verdict IN ('通过', '双签通过', '退回')",
             { from, before })) {
        const auto record = findings.find(text(row[0]));
        if (record == findings.end()) {
            continue;
        }
        // A new set for each decision: three findings of one rule in a record add 1 to that rule,
        // not 3, while a second decision on the record counts again.
        std::set<std::pair<std::string, std::string>> counted;
        for (const FindingRecord& finding : record->second) {
            if (finding.kind != "notice" && counted.insert({ finding.kind, finding.rule }).second) {
                RuleDecisions& rule = ruleOf(finding);
                (text(row[1]) == "退回" ? rule.returned : rule.passed) += 1;
            }
        }
    }
    std::vector<RuleDecisions> list;
    for (auto& [key, rule] : rules) {
        list.push_back(std::move(rule));
    }
    return list;
}

} // namespace pylo::serve
