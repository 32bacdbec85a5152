/*
 * Answers the requests about kept review records: it hands new records to a background writer, and
 * reads, lists, counts, decides and appeals stored ones. A request is checked in full first, then
 * waits if its record is still queued, and only then runs its work through withStore, which shares
 * one lazily opened store under a mutex and turns a store failure into a 503. Decisions and
 * appeals go through QueueStore on that same connection. Feedback names cards rather than records,
 * so it tries the store first and waits for the queue only when a card is not found.
 */
#include "RecordService.h"

#include "CsvField.h"
#include "FindingLevel.h"
#include "QueueStore.h"
#include "RecordFindings.h"
#include "ReviewService.h"
#include "TimeRange.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>
#include <set>

namespace pylo::serve {

namespace {

using json = nlohmann::ordered_json;

// The page size of a list request that gives no limit.
constexpr std::size_t kDefaultPage = 50;
// A larger limit is refused with a 400, not cut down to this.
constexpr std::size_t kLargestPage = 500;
// Verdicts are matched exactly as written here, and decision() tests two of them by name as well,
// so a change here has to be followed there.
const std::set<std::string> kVerdicts = { "通过", "退回", "双签通过" };

// Text that is not valid UTF-8 would make dump throw with its default handler; here the bad bytes
// are replaced, so a record holding such text can still be answered. Members come out in the order
// they were written, as the type is ordered_json.
std::string dumped(const json& value)
{
    return value.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// When a name is given twice the first value wins. A parameter present without text gives "",
// which is not the same as an absent one.
std::optional<std::string> valueOf(const std::vector<std::pair<std::string, std::string>>& query,
                                   const std::string& name)
{
    for (const auto& [key, value] : query) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

// The key "cardUuid" is present even for a finding without a card, where it stays null.
json findingJson(const FindingRecord& finding)
{
    json made = { { "kind", finding.kind },   { "rule", finding.rule },         { "drugs", finding.drugs },
                  { "grade", finding.grade }, { "severity", finding.severity }, { "summary", finding.summary },
                  { "cardUuid", nullptr } };
    if (!finding.cardUuid.empty()) {
        made["cardUuid"] = finding.cardUuid;
    }
    return made;
}

// An empty string in a record stands for "not given", and callers see it as null.
json textOrNull(const std::string& text)
{
    return text.empty() ? json(nullptr) : json(text);
}

// Shared by the full record and the shorter outcome, so that both show a decision in the same
// form.
json decisionsJson(const StoredRecord& stored)
{
    json decisions = json::array();
    for (const auto& decision : stored.decisions) {
        decisions.push_back({ { "id", decision.id },
                              { "at", decision.at },
                              { "verdict", decision.verdict },
                              { "pharmacist", decision.pharmacist },
                              { "reason", textOrNull(decision.reason) },
                              { "comment", textOrNull(decision.comment) },
                              { "caller", decision.caller } });
    }
    return decisions;
}

// The reason is written as it is, without textOrNull, since appeal() refuses an appeal whose
// reason is empty; the prescriber is optional there.
json appealsJson(const StoredRecord& stored)
{
    json appeals = json::array();
    for (const auto& appeal : stored.appeals) {
        appeals.push_back({ { "id", appeal.id },
                            { "at", appeal.at },
                            { "reason", appeal.reason },
                            { "prescriber", textOrNull(appeal.prescriber) },
                            { "caller", appeal.caller } });
    }
    return appeals;
}

} // namespace

// The whole record as one object. The input is kept as text and is put in as JSON, so callers can
// read its members directly; a text that does not parse is given as a plain string instead of
// being dropped.
json recordJson(const StoredRecord& stored)
{
    const ReviewRecord& record = stored.review;
    json input = json::parse(record.input, nullptr, false);
    json findings = json::array();
    for (const auto& finding : record.findings) {
        findings.push_back(findingJson(finding));
    }
    json feedback = json::array();
    for (const auto& item : stored.feedback) {
        // Feedback is shown close to the form it was sent in: the stored text of accepted
        // suggestion ids becomes an array again, and "overrideReason" is an object for an
        // overridden card, even if all three of its members are null, and null for other outcomes.
        feedback.push_back({ { "card", item.cardUuid },
                             { "outcome", item.outcome },
                             { "acceptedSuggestions", json::parse(item.acceptedSuggestions, nullptr, false) },
                             { "overrideReason",
                               item.outcome == "overridden" ? json { { "code", textOrNull(item.overrideCode) },
                                                                     { "display", textOrNull(item.overrideDisplay) },
                                                                     { "userComment", textOrNull(item.userComment) } }
                                                            : json(nullptr) },
                             { "outcomeTimestamp", item.outcomeAt },
                             { "receivedAt", item.receivedAt },
                             { "caller", item.caller } });
    }
    return { { "id", record.id },
             { "at", record.at },
             { "route", record.route },
             { "caller", record.caller },
             { "patientId", textOrNull(record.patientId) },
             { "encounterId", textOrNull(record.encounterId) },
             { "prescriptionId", textOrNull(record.prescriptionId) },
             { "prescriber", textOrNull(record.prescriber) },
             { "department", textOrNull(record.department) },
             { "status", stored.status },
             { "docLevel", record.docLevel },
             { "input", input.is_discarded() ? json(record.input) : input },
             { "findings", findings },
             { "feedback", feedback },
             { "decisions", decisionsJson(stored) },
             { "appeals", appealsJson(stored) },
             { "database",
               { { "file", record.databaseFile },
                 { "size", record.databaseSize },
                 { "modified", record.databaseModified },
                 { "sha256", record.databaseSha256 } } },
             { "version", record.programVersion },
             { "takenMicroseconds", record.takenMicroseconds } };
}

namespace {

// A text member of a JSON object: absent is "", another type throws.
std::string optionalText(const nlohmann::json& object, const std::string& key, const std::string& where)
{
    // A null member counts as absent, so {"reason": null} gives "". The exception carries `where`
    // and the key, and callers turn it into a 400 with that text.
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return {};
    }
    if (!found->is_string()) {
        throw std::invalid_argument(where + key + " must be a string");
    }
    return found->get<std::string>();
}

// Three decimals: 1 of 3 gives "0.333". snprintf is bounded by the array's size and ends the text
// with a zero, so it can be returned as it is.
std::string rateText(double rate)
{
    std::array<char, 16> text {};
    std::snprintf(text.data(), text.size(), "%.3f", rate);
    return text.data();
}

} // namespace

// The codes are what feedback is matched by, and the words replace the caller's own when the
// feedback is stored.
std::vector<OverrideReason> defaultOverrideReasons()
{
    return { { "benefit-outweighs-risk", "获益大于风险" },
             { "will-monitor", "将加强监测" },
             { "long-term-tolerated", "患者已长期合用且耐受" },
             { "dose-adjusted", "已调整剂量" },
             { "other", "其他" } };
}

// The vector is passed on by reference, so OverrideReason has to stay the same type as
// ListedReason.
bool readOverrideReasons(const std::string& path, std::vector<OverrideReason>& reasons, std::string& problem)
{
    return readReasonList(path, "override reasons", reasons, problem);
}

// No store is opened here. The first request or health check that needs one calls `open`, so the
// service can be built while the database is down.
RecordService::RecordService(RecordWriter& writer, std::function<std::unique_ptr<RecordStore>()> open,
                             RecordSettings settings)
    : m_writer(writer)
    , m_open(std::move(open))
    , m_settings(std::move(settings))
{
}

// The order matters: the status is worked out while the findings are still in the record, and
// packFindings needs that status to know whether to make the queue's summary, then empties the
// findings. When the writer does not take the record, the result depends on the setting: Refused
// where records are required, Lost where they are not.
RecordService::Kept RecordService::keep(ReviewRecord record)
{
    record.status = statusOnArrival(record, m_settings.reviewThreshold);
    packFindings(record);
    if (m_writer.submit(std::move(record), !m_settings.required)) {
        return Kept::Queued;
    }
    return m_settings.required ? Kept::Refused : Kept::Lost;
}

// The mutex is held while the store is opened and for the whole of `work`, so requests use the
// store one after another and slow work delays the others. Only StoreError becomes a 503; another
// exception passes through to the caller.
Answer RecordService::withStore(const std::function<Answer(RecordStore&)>& work)
{
    const std::lock_guard lock(m_storeMutex);
    try {
        if (!m_store) {
            m_store = m_open();
        }
        return work(*m_store);
    } catch (const StoreError& e) {
        m_store.reset(); // a lost connection is opened again at the next call
        return errorAnswer(503, std::string("the record store is unavailable: ") + e.what());
    }
}

// An empty result means "go on", an answer means the wait ran out. It is called before withStore,
// so that a request waiting for the writer does not hold the store's mutex against the others.
std::optional<Answer> RecordService::waitIfQueued(const std::string& recordId)
{
    if (!m_writer.waitWritten(recordId, m_settings.waitForQueued)) {
        return errorAnswer(
            503, "record " + recordId + " is still waiting to be written to the record store; try again shortly");
    }
    return std::nullopt;
}

// Everything that can be wrong with the body is found before the wait and the store, so a bad
// request gets its 400 at once. Whether the record may be decided at all is left to QueueStore,
// whose outcome is turned into a status code at the end.
Answer RecordService::decision(const std::string& recordId, const std::string& body, const std::string& caller)
{
    const nlohmann::json given = nlohmann::json::parse(body, nullptr, false);
    if (!given.is_object()) {
        return errorAnswer(400,
                           "the decision must be a JSON object: {\"verdict\", \"pharmacist\", \"reason\", "
                           "\"comment\"}");
    }
    // An unknown key is refused rather than ignored: with "reasons" written for "reason", the
    // decision would otherwise be stored without its reason.
    for (const auto& [key, value] : given.items()) {
        if (key != "verdict" && key != "pharmacist" && key != "reason" && key != "comment") {
            return errorAnswer(
                400, "the decision has an unknown key \"" + key + "\" (known: verdict, pharmacist, reason, comment)");
        }
    }
    DecisionRecord decision;
    try {
        // `where` is empty because the handler below puts "the decision's " in front, giving "the
        // decision's verdict must be a string".
        decision.verdict = optionalText(given, "verdict", "");
        decision.pharmacist = optionalText(given, "pharmacist", "");
        decision.reason = optionalText(given, "reason", "");
        decision.comment = optionalText(given, "comment", "");
    } catch (const std::invalid_argument& e) {
        return errorAnswer(400, std::string("the decision's ") + e.what());
    }
    // This also catches an absent verdict, which was read as "".
    if (!kVerdicts.contains(decision.verdict)) {
        return errorAnswer(400,
                           "the decision's verdict must be 通过, 退回 or 双签通过, not \"" + decision.verdict + "\"");
    }
    if (decision.pharmacist.empty()) {
        return errorAnswer(400, "the decision needs the pharmacist who took it (\"pharmacist\")");
    }
    // The other two verdicts may come without a reason, which is later shown as null.
    if (decision.verdict == "退回" && decision.reason.empty()) {
        return errorAnswer(400, "a prescription is returned (退回) with a reason (\"reason\")");
    }
    // The id and time are set before the wait, so the time stored is that of the request and not
    // of the moment the record reached the store.
    decision.id = newUuid();
    decision.at = recordTime();
    decision.caller = caller;
    if (auto waiting = waitIfQueued(recordId)) {
        return *waiting;
    }
    return withStore([&](RecordStore& store) {
        // The workbench's own rules: one path for every decision, whoever takes it.
        const QueueResult result = QueueStore(store.connection()).decide(recordId, decision, caller);
        // One form for every 409: the record's present status and who holds it, both also as
        // members of their own, so a client need not read the sentence. "heldBy" is null when
        // nobody does.
        const auto refused = [&](const std::string& why) {
            return Answer { 409,
                            dumped({ { "error", "record " + recordId + " is " + result.status + ": " + why },
                                     { "status", result.status },
                                     { "heldBy", result.hold ? json(result.hold->account) : json(nullptr) } }) };
        };
        switch (result.outcome) {
        case QueueOutcome::Done:
            return Answer { 201,
                            dumped({ { "record", recordId },
                                     { "decision", decision.id },
                                     { "at", decision.at },
                                     { "status", result.status } }) };
        case QueueOutcome::UnknownRecord:
            return errorAnswer(404, "no record " + recordId + " (it may have been removed after its keeping time)");
        case QueueOutcome::HeldByOther:
            // The hold is read without a test here, so this outcome has to come with one.
            return refused(result.hold->account + " has it open on the workbench until " + result.hold->until
                           + "; only they can decide it meanwhile");
        case QueueOutcome::NotAppealed:
            return refused("双签通过 passes only a prescription its prescriber appealed");
        case QueueOutcome::Appealed:
            return refused("its prescriber appealed it: decide it with 双签通过 or 退回");
        // The remaining outcomes share one message; an outcome added to the enum lands here until
        // it gets a case.
        default:
            return refused("only a prescription waiting for a pharmacist (pending or appealed) is decided");
        }
    });
}

// The wait comes first because a record still queued would not be found in the store and would be
// answered with a 404, although it is about to be written.
Answer RecordService::record(const std::string& recordId)
{
    if (auto waiting = waitIfQueued(recordId)) {
        return *waiting;
    }
    return withStore([&](RecordStore& store) {
        const auto found = store.find(recordId);
        if (!found) {
            return errorAnswer(404, "no record " + recordId);
        }
        return Answer { 200, dumped(recordJson(*found)) };
    });
}

// The same lookup as record(), but the answer carries only the status, decisions and appeals,
// without the input or the findings.
Answer RecordService::outcome(const std::string& recordId)
{
    if (auto waiting = waitIfQueued(recordId)) {
        return *waiting;
    }
    return withStore([&](RecordStore& store) {
        const auto found = store.find(recordId);
        if (!found) {
            return errorAnswer(404, "no record " + recordId);
        }
        return Answer { 200,
                        dumped({ { "id", found->review.id },
                                 { "at", found->review.at },
                                 { "prescriptionId", textOrNull(found->review.prescriptionId) },
                                 { "status", found->status },
                                 { "decisions", decisionsJson(*found) },
                                 { "appeals", appealsJson(*found) } }) };
    });
}

// Takes the same steps as decision(): check the body, set the id and time, wait for a queued
// record, then let QueueStore apply the rule under the store's lock.
Answer RecordService::appeal(const std::string& recordId, const std::string& body, const std::string& caller)
{
    const nlohmann::json given = nlohmann::json::parse(body, nullptr, false);
    if (!given.is_object()) {
        return errorAnswer(400, "the appeal must be a JSON object: {\"reason\", \"prescriber\"}");
    }
    for (const auto& [key, value] : given.items()) {
        if (key != "reason" && key != "prescriber") {
            return errorAnswer(400, "the appeal has an unknown key \"" + key + "\" (known: reason, prescriber)");
        }
    }
    AppealRecord appeal;
    try {
        appeal.reason = optionalText(given, "reason", "");
        appeal.prescriber = optionalText(given, "prescriber", "");
    } catch (const std::invalid_argument& e) {
        return errorAnswer(400, std::string("the appeal's ") + e.what());
    }
    // An absent, null or empty reason ends here, as optionalText gives "" for all three.
    if (appeal.reason.empty()) {
        return errorAnswer(400, "an appeal needs the prescriber's reason (\"reason\")");
    }
    appeal.id = newUuid();
    appeal.at = recordTime();
    appeal.caller = caller;
    if (auto waiting = waitIfQueued(recordId)) {
        return *waiting;
    }
    return withStore([&](RecordStore& store) {
        const QueueResult result = QueueStore(store.connection()).appeal(recordId, appeal);
        if (result.outcome == QueueOutcome::UnknownRecord) {
            return errorAnswer(404, "no record " + recordId);
        }
        // Whatever else stopped the appeal is one 409, which names the status the record has now.
        if (result.outcome != QueueOutcome::Done) {
            return errorAnswer(
                409, "only a returned prescription can be appealed; record " + recordId + " is " + result.status);
        }
        return Answer {
            201,
            dumped(
                { { "record", recordId }, { "appeal", appeal.id }, { "at", appeal.at }, { "status", result.status } })
        };
    });
}

// `read` is given the ids of the records in the answer, so the caller knows whose data was shown.
// They are appended, without clearing what it held, and nothing is added when the query is refused
// or the store cannot list.
Answer RecordService::list(const std::vector<std::pair<std::string, std::string>>& query,
                           std::vector<std::string>& read)
{
    static const std::set<std::string> kKnown = { "patient", "from", "to", "status", "cursor", "limit" };
    // Without this a misspelt filter would be ignored and the list would show more records than
    // were asked for.
    for (const auto& [key, value] : query) {
        if (!kKnown.contains(key)) {
            return errorAnswer(
                400, "unknown query parameter \"" + key + "\" (known: patient, from, to, status, cursor, limit)");
        }
    }
    RecordFilter filter;
    filter.patientId = valueOf(query, "patient");
    std::string problem;
    const auto range = timeRangeOf(query, problem);
    if (!range) {
        return errorAnswer(400, problem);
    }
    filter.from = range->from;
    filter.before = range->before;
    if (const auto status = valueOf(query, "status")) {
        if (!isRecordStatus(*status)) {
            std::string known;
            // The message is made from the same array of statuses the code keeps, so it need not
            // be edited when one is added.
            for (const char* each : kRecordStatuses) {
                known += (known.empty() ? "" : ", ") + std::string(each);
            }
            return errorAnswer(400, "status must be one of " + known + ", not \"" + *status + "\"");
        }
        filter.status = *status;
    }
    filter.afterCursor = valueOf(query, "cursor");
    // Checked before the store is used, so a damaged cursor gives a 400 and not a wrong or empty
    // page.
    if (filter.afterCursor && !isRecordCursor(*filter.afterCursor)) {
        return errorAnswer(400,
                           "cursor must be the \"next\" of the page before, as this service wrote it; not \""
                               + *filter.afterCursor + "\"");
    }
    filter.limit = kDefaultPage;
    if (const auto limit = valueOf(query, "limit")) {
        std::size_t value = 0;
        const auto [end, error] = std::from_chars(limit->data(), limit->data() + limit->size(), value);
        // The number has to use up the whole text: "20x" stops at the x and is refused. So are "",
        // "-5", "0", "501" and a number too large for size_t, which from_chars reports as an
        // error.
        if (error != std::errc() || end != limit->data() + limit->size() || value < 1 || value > kLargestPage) {
            return errorAnswer(
                400, "limit must be a whole number 1 ... " + std::to_string(kLargestPage) + ", not \"" + *limit + "\"");
        }
        filter.limit = value;
    }
    return withStore([&](RecordStore& store) {
        const RecordPage page = store.list(filter);
        json records = json::array();
        for (const auto& summary : page.records) {
            read.push_back(summary.id);
            records.push_back({ { "id", summary.id },
                                { "at", summary.at },
                                { "route", summary.route },
                                { "patientId", textOrNull(summary.patientId) },
                                { "prescriptionId", textOrNull(summary.prescriptionId) },
                                { "findings", summary.findingCount },
                                { "status", summary.status } });
        }
        // A null "next" tells the client there is no further page.
        return Answer { 200,
                        dumped({ { "records", records },
                                 { "next", page.nextCursor ? json(*page.nextCursor) : json(nullptr) } }) };
    });
}

// The JSON answer holds both tables and the totals, while CSV has room for one, chosen by "table".
// That parameter is checked in both cases but changes only the CSV.
Answer RecordService::stats(const std::vector<std::pair<std::string, std::string>>& query, bool csv)
{
    for (const auto& [key, value] : query) {
        if (key != "from" && key != "to" && key != "table") {
            return errorAnswer(400, "unknown query parameter \"" + key + "\" (known: from, to, table)");
        }
    }
    std::string problem;
    const auto range = timeRangeOf(query, problem);
    if (!range) {
        return errorAnswer(400, problem);
    }
    const std::optional<std::string> from = range->from;
    const std::optional<std::string> before = range->before;
    const std::string table = valueOf(query, "table").value_or("rules");
    if (table != "rules" && table != "days") {
        return errorAnswer(400, "table must be rules or days, not \"" + table + "\"");
    }
    return withStore([&](RecordStore& store) {
        const StoreStats stats = store.stats(from, before);
        if (csv) {
            Answer answer;
            answer.contentType = "text/csv; charset=utf-8";
            if (table == "days") {
                answer.body = "day,reviews,with_findings\r\n";
                for (const auto& day : stats.days) {
                    answer.body += day.day + "," + std::to_string(day.reviews) + "," + std::to_string(day.withFindings)
                        + "\r\n";
                }
                return answer;
            }
            answer.body = "kind,rule,shown,accepted,overridden,override_rate,reasons\r\n";
            for (const auto& rule : stats.rules) {
                // All the reasons of a rule share one cell, such as "dose adjusted (3); other
                // (1)", so that a rule stays one line; csvField is applied to the joined text.
                std::string reasons;
                for (const auto& [reason, count] : rule.reasons) {
                    reasons += (reasons.empty() ? "" : "; ") + reason + " (" + std::to_string(count) + ")";
                }
                // The rate is taken over the cards that were answered, not those shown: 20 shown,
                // 3 accepted and 1 overridden give 1 / 4, "0.250". With no answer the cell stays
                // empty, so it is not taken for a rate of 0.
                const std::int64_t answered = rule.accepted + rule.overridden;
                answer.body += csvField(rule.kind) + "," + csvField(rule.rule) + "," + std::to_string(rule.shown) + ","
                    + std::to_string(rule.accepted) + "," + std::to_string(rule.overridden) + ","
                    + (answered > 0 ? rateText(static_cast<double>(rule.overridden) / answered) : "") + ","
                    + csvField(reasons) + "\r\n";
            }
            return answer;
        }
        json rules = json::array();
        for (const auto& rule : stats.rules) {
            json reasons = json::array();
            for (const auto& [reason, count] : rule.reasons) {
                reasons.push_back({ { "reason", reason }, { "count", count } });
            }
            // The same rate as in the CSV, but not rounded, and null when nobody answered.
            const std::int64_t answered = rule.accepted + rule.overridden;
            rules.push_back({ { "kind", rule.kind },
                              { "rule", rule.rule },
                              { "shown", rule.shown },
                              { "accepted", rule.accepted },
                              { "overridden", rule.overridden },
                              { "overrideRate",
                                answered > 0 ? json(static_cast<double>(rule.overridden) / answered) : json(nullptr) },
                              { "reasons", reasons } });
        }
        // The totals are summed from the days, so they cover the same range as the table. With 40
        // reviews of which 10 have findings, "findingShare" is 0.25; with no reviews it is null,
        // which also avoids a division by zero.
        std::int64_t reviews = 0;
        std::int64_t withFindings = 0;
        json days = json::array();
        for (const auto& day : stats.days) {
            reviews += day.reviews;
            withFindings += day.withFindings;
            days.push_back({ { "day", day.day }, { "reviews", day.reviews }, { "withFindings", day.withFindings } });
        }
        // "from" and "to" repeat the caller's own text, not the bounds worked out from it. Reading
        // them with value() relies on timeRangeOf setting a bound only when its parameter was
        // given.
        return Answer {
            200,
            dumped(
                { { "from", from ? json(valueOf(query, "from").value()) : json(nullptr) },
                  { "to", before ? json(valueOf(query, "to").value()) : json(nullptr) },
                  { "reviews", reviews },
                  { "withFindings", withFindings },
                  { "findingShare", reviews > 0 ? json(static_cast<double>(withFindings) / reviews) : json(nullptr) },
                  { "days", days },
                  { "rules", rules },
                  { "decisions",
                    { { "decided", stats.decided },
                      { "medianSecondsToDecision",
                        stats.medianSecondsToDecision ? json(*stats.medianSecondsToDecision) : json(nullptr) } } } })
        };
    });
}

// Every item is checked and built before the store sees one, so a fault in the last refuses them
// all. Nothing in an item names its record, only a card, which is why the wait for queued records
// differs from that of the other requests.
Answer RecordService::feedback(const std::string& serviceId, const std::string& body, const std::string& caller)
{
    const nlohmann::json given = nlohmann::json::parse(body, nullptr, false);
    if (!given.is_object() || !given.contains("feedback") || !given["feedback"].is_array()
        || given["feedback"].empty()) {
        return errorAnswer(400, "the body must be a JSON object with a non-empty \"feedback\" array");
    }
    // One time for the whole request, so its items can be seen to have come together.
    const std::string receivedAt = recordTime();
    std::vector<FeedbackRecord> items;
    std::vector<std::string> queuedRecords;
    try {
        for (std::size_t i = 0; i < given["feedback"].size(); ++i) {
            const nlohmann::json& item = given["feedback"][i];
            // Places are written like a JSON path, counted from 0: the third item's card is
            // "feedback[2].card".
            const std::string where = "feedback[" + std::to_string(i) + "].";
            if (!item.is_object()) {
                // Drops the dot at the end, giving "feedback[2] must be an object".
                throw std::invalid_argument(where.substr(0, where.size() - 1) + " must be an object");
            }
            FeedbackRecord record;
            record.id = newUuid();
            record.receivedAt = receivedAt;
            record.caller = caller;
            record.cardUuid = optionalText(item, "card", where);
            record.outcome = optionalText(item, "outcome", where);
            record.outcomeAt = optionalText(item, "outcomeTimestamp", where);
            if (record.cardUuid.empty()) {
                throw std::invalid_argument(where + "card must name the card's uuid");
            }
            if (record.outcome != "accepted" && record.outcome != "overridden") {
                throw std::invalid_argument(where + "outcome must be accepted or overridden, not \"" + record.outcome
                                            + "\"");
            }
            if (record.outcomeAt.empty()) {
                throw std::invalid_argument(where + "outcomeTimestamp is missing");
            }
            // Starts as an empty array, so an item without suggestions is stored as "[]" and can
            // be parsed again by recordJson.
            nlohmann::json accepted = nlohmann::json::array();
            if (const auto found = item.find("acceptedSuggestions"); found != item.end()) {
                // Stricter than overrideReason below: null is refused here, and so is an empty
                // array sent with an overridden card.
                if (!found->is_array() || record.outcome != "accepted") {
                    throw std::invalid_argument(
                        where + "acceptedSuggestions must be an array, and only with outcome accepted");
                }
                for (const auto& suggestion : *found) {
                    if (!suggestion.is_object() || !suggestion.contains("id") || !suggestion["id"].is_string()) {
                        throw std::invalid_argument(where + "acceptedSuggestions must hold objects with an \"id\"");
                    }
                    // Only the id is kept; other members of a suggestion are dropped.
                    accepted.push_back(suggestion["id"]);
                }
            }
            record.acceptedSuggestions = accepted.dump();
            if (const auto found = item.find("overrideReason"); found != item.end() && !found->is_null()) {
                if (!found->is_object() || record.outcome != "overridden") {
                    throw std::invalid_argument(where
                                                + "overrideReason must be an object, and only with outcome "
                                                  "overridden");
                }
                // The comment stands beside "reason", not inside it, so an override may carry a
                // comment without a coded reason.
                record.userComment = optionalText(*found, "userComment", where + "overrideReason.");
                if (const auto reason = found->find("reason"); reason != found->end() && !reason->is_null()) {
                    if (!reason->is_object()) {
                        throw std::invalid_argument(where + "overrideReason.reason must be a Coding");
                    }
                    record.overrideCode = optionalText(*reason, "code", where + "overrideReason.reason.");
                    record.overrideDisplay = optionalText(*reason, "display", where + "overrideReason.reason.");
                    // A code of the list offered is counted under the list's words.
                    for (const auto& offered : m_settings.overrideReasons) {
                        // The system has to match as well as the code. "other" from our list is
                        // stored with the list's words, while "other" from another system keeps
                        // the display its sender gave. Without the test, two different meanings
                        // would be counted as one.
                        if (offered.code == record.overrideCode
                            && optionalText(*reason, "system", where) == kOverrideReasonSystem) {
                            record.overrideDisplay = offered.display;
                        }
                    }
                }
            }
            items.push_back(std::move(record));
        }
    } catch (const std::invalid_argument& e) {
        return errorAnswer(400, e.what());
    }
    // A card of a review whose record is still queued is waited for, once.
    std::string unknownCard;
    // May run twice for one request, with the same items and ids. `unknownCard` is cleared at each
    // run and tells the code below whether a missing card, and not some other failure, was the
    // cause.
    const auto store = [&] {
        return withStore([&](RecordStore& records) {
            unknownCard.clear();
            if (records.addFeedback("/cds-services/" + serviceId, items, unknownCard) == StoreOutcome::UnknownCard) {
                return errorAnswer(404,
                                   "no card " + unknownCard + " of service " + serviceId
                                       + " in the records; nothing of this feedback was stored");
            }
            return Answer { 200, dumped({ { "stored", items.size() } }) };
        });
    };
    Answer answer = store();
    // The missing card may belong to any queued record, so the whole queue is waited for. This
    // happens outside withStore, so the store stays free for others meanwhile. The second try is
    // final: a card still missing then gets the 404.
    if (!unknownCard.empty()) {
        if (!m_writer.waitDrained(m_settings.waitForQueued)) {
            return errorAnswer(503,
                               "card " + unknownCard
                                   + " may belong to a record still waiting to be written; nothing of this "
                                     "feedback was stored; try again shortly");
        }
        answer = store();
    }
    return answer;
}

// Tells a health check whether the database answers now. It only tries the lock, so it does not
// stand in line behind a slow request.
bool RecordService::storeAnswers()
{
    const std::unique_lock lock(m_storeMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        return true; // a request is using the store; its own failure is the writer's and its caller's to see
    }
    // A host that does not answer would hold every health check for the connection timeout.
    const auto now = std::chrono::steady_clock::now();
    // A zero time point means no probe has failed yet. After a failed one, checks within the next
    // second answer false without opening a connection; with a store already open this does not
    // apply and the query below decides.
    if (!m_store && m_probeFailedAt != std::chrono::steady_clock::time_point {}
        && now - m_probeFailedAt < std::chrono::seconds(1)) {
        return false;
    }
    try {
        if (!m_store) {
            m_store = m_open();
        }
        // An open connection may have been lost since its last use, and only a statement shows it.
        m_store->connection().query("SELECT 1", {});
        return true;
    } catch (const StoreError&) {
        // Dropped so that the next request or probe opens a new connection.
        m_store.reset();
        m_probeFailedAt = now;
        return false;
    }
}

// The cheap tests come first: the database is asked only when the writer reports its store
// available and no record lost. A single lost record is enough for "degraded", even if the
// database answers.
std::string RecordService::health()
{
    const WriterCounts counts = m_writer.counts();
    return counts.storeAvailable && counts.lost == 0 && storeAnswers() ? "ready" : "degraded";
}

// Made from the writer's counts and the settings alone, so it takes no store lock and can be
// answered while the database is down.
json RecordService::info() const
{
    const WriterCounts counts = m_writer.counts();
    return { { "available", counts.storeAvailable },
             { "queued", counts.queued },
             { "written", counts.written },
             { "lost", counts.lost },
             { "refused", counts.refused },
             { "required", m_settings.required },
             { "lastError", counts.lastError.empty() ? json(nullptr) : json(counts.lastError) } };
}

} // namespace pylo::serve
