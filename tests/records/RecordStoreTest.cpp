// The record store, the same tests on SQLite and on a real PostgreSQL server.
#include "RecordStore.h"

#include "PostgresConnection.h"
#include "QueueStore.h"
#include "RecordBackends.h"
#include "RecordFindings.h"
#include "RecordWriter.h"
#include "SqliteConnection.h"
#include "TempDirectory.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <set>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace pylo::serve::test {
namespace {

// Builds a record whose text fields are the same on each call, while its id and the two card ids
// are new. Several samples can therefore sit in one store without clashing, and their findings
// still fall under the same rules when statistics are taken.
ReviewRecord sampleRecord(const std::string& at, const std::string& patient = "P-1")
{
    ReviewRecord record;
    record.id = newUuid();
    record.at = at;
    record.route = "/cds-services/pylo-order-sign";
    record.caller = "token";
    record.patientId = patient;
    record.encounterId = "E-7";
    record.prescriptionId = "RX-9";
    record.prescriber = "王医生";
    record.department = "心内科";
    record.input = R"({"prescription":[{"drugcode1":101,"drugname":"华法林","iroute":7}],"history":[]})";
    record.docLevel = 3;
    record.databaseFile = "/srv/pylo/pylo.sqlite";
    record.databaseSize = 123456789;
    record.databaseModified = "2026-01-02T03:04:05Z";
    record.databaseSha256 = std::string(64, 'a');
    record.programVersion = "0.1";
    record.takenMicroseconds = 1234;
    // Three shapes of finding: a rule with a card, a rule whose card id is empty, and a notice
    // with a card but no rule. Tests take findings[0] when they need a card that can receive
    // feedback, so the drug-drug entry has to stay first.
    record.findings = { { "drug-drug", "11-12", "华法林 和 阿司匹林", "严重", "critical", newUuid(), "出血" },
                        { "duplicate", "N02B", "A 和 B", "中等", "warning", "", "同组药物" },
                        { "notice", "", "", "", "info", newUuid(), "未审查的药品" } };
    return record;
}

// The reason lands in overrideDisplay and stays empty for outcomes that have none. A wrong card id
// is not noticed here; it shows when the feedback is handed to addFeedback.
FeedbackRecord feedbackOn(const std::string& card, const std::string& outcome, const std::string& reason = {})
{
    FeedbackRecord feedback;
    feedback.id = newUuid();
    feedback.cardUuid = card;
    feedback.outcome = outcome;
    feedback.acceptedSuggestions = "[]";
    feedback.overrideDisplay = reason;
    feedback.outcomeAt = "2026-03-01T10:00:00Z";
    feedback.receivedAt = recordTime();
    feedback.caller = "token";
    return feedback;
}

// Fills in a reason for 退回 and leaves it empty for other verdicts. The default pharmacist, 李药师, is
// deliberately not the one who takes the hold in the rules test, so a hold there counts against
// this default.
DecisionRecord decisionOf(const std::string& verdict, const std::string& at, const std::string& pharmacist = "李药师")
{
    return { newUuid(), at, verdict, pharmacist, verdict == "退回" ? "剂量过大" : "", "", "audit" };
}

// Decides through a QueueStore on the store's own connection, so the decision lands in the same
// database that find, list and stats read afterwards. Just the outcome is passed back, because the
// tests compare nothing else of the result.
QueueOutcome decide(RecordStore& store, const std::string& recordId, const DecisionRecord& decision)
{
    return QueueStore(store.connection()).decide(recordId, decision, "audit").outcome;
}

// Runs each TEST_P below once per backend. A test makes its own store, so the counts it expects
// depend on nothing but what it wrote itself.
class RecordStoreTest : public ::testing::TestWithParam<Backend>
{
protected:
    // The check sits in SetUp because a skip here keeps the test body from running. The members,
    // m_maker included, are already constructed by then.
    void SetUp() override { PYLO_SKIP_WITHOUT_BACKEND(GetParam()); }

    // The caller owns the store. As a local of the test body it is closed before the fixture, and
    // m_maker with it, is destroyed. Tests that open one store several times take a URL from
    // m_maker themselves instead.
    std::unique_ptr<RecordStore> newStore()
    {
        m_url = m_maker.newUrl();
        return openRecordStore(m_url);
    }

    // GetParam() can be used in this initializer because GoogleTest sets the parameter before it
    // constructs the fixture.
    StoreMaker m_maker { GetParam() };
    std::string m_url;
};

// Stores one record twice and a second one with packed findings, then reads both back through the
// same checks. The second write with the same id must neither fail nor double the findings, which
// the size check further down would show.
TEST_P(RecordStoreTest, keepsEveryPartOfARecordAndWritesItOnce)
{
    auto store = newStore();
    EXPECT_EQ(store->schemaVersion(), kRecordSchemaVersion);
    const ReviewRecord record = sampleRecord("2026-03-01T09:00:00.000Z");
    store->write({ record });
    store->write({ record }); // a batch written again after a lost acknowledgement
    // The service packs the findings before queuing: stored the same.
    ReviewRecord packed = sampleRecord(record.at);
    packed.id = newUuid();
    // The copy has to be taken before packFindings, which empties the findings. It shares its id
    // with the packed record, so it finds that record in the store and still holds the findings
    // and card ids to compare with.
    const ReviewRecord unpacked = packed;
    packFindings(packed);
    ASSERT_TRUE(packed.findings.empty());
    store->write({ packed });
    // The plain fields are compared with record in both rounds, since the two samples differ just
    // in their ids. The findings are compared with made, because their card ids were generated
    // separately.
    for (const ReviewRecord* made : { &record, &unpacked }) {
        SCOPED_TRACE(made == &record ? "as made" : "packed");
        const auto found = store->find(made->id);
        ASSERT_TRUE(found);
        const ReviewRecord& back = found->review;
        EXPECT_EQ(back.at, record.at);
        EXPECT_EQ(back.route, record.route);
        EXPECT_EQ(back.caller, record.caller);
        EXPECT_EQ(back.patientId, record.patientId);
        EXPECT_EQ(back.encounterId, record.encounterId);
        EXPECT_EQ(back.prescriptionId, record.prescriptionId);
        EXPECT_EQ(back.prescriber, record.prescriber);
        EXPECT_EQ(back.department, record.department);
        EXPECT_EQ(back.input, record.input);
        EXPECT_EQ(back.docLevel, 3);
        EXPECT_EQ(back.databaseFile, record.databaseFile);
        EXPECT_EQ(back.databaseSize, record.databaseSize);
        EXPECT_EQ(back.databaseModified, record.databaseModified);
        EXPECT_EQ(back.databaseSha256, record.databaseSha256);
        EXPECT_EQ(back.programVersion, record.programVersion);
        EXPECT_EQ(back.takenMicroseconds, record.takenMicroseconds);
        // Must be an ASSERT: the loop indexes back.findings up to the size of the other list and
        // would read past the end if fewer had come back.
        ASSERT_EQ(back.findings.size(), made->findings.size());
        for (std::size_t i = 0; i < made->findings.size(); ++i) {
            EXPECT_EQ(back.findings[i].kind, made->findings[i].kind);
            EXPECT_EQ(back.findings[i].rule, made->findings[i].rule);
            EXPECT_EQ(back.findings[i].drugs, made->findings[i].drugs);
            EXPECT_EQ(back.findings[i].cardUuid, made->findings[i].cardUuid);
            EXPECT_EQ(back.findings[i].summary, made->findings[i].summary);
        }
        EXPECT_EQ(found->status, "pending");
        // The cards are there to take feedback.
        std::string unknown;
        // In the packed round this shows that a card can be found by its id although its finding
        // was handed over packed.
        EXPECT_EQ(store->addFeedback(made->route, { feedbackOn(made->findings[0].cardUuid, "accepted") }, unknown),
                  StoreOutcome::Done)
            << unknown;
    }
    EXPECT_FALSE(store->find(newUuid()));
}

// Every decision, the workbench's and the records routes', follows one rule set: 双签通过 only
// after the prescriber's appeal, 通过 not on an appealed prescription, none on a decided one, and
// none by another pharmacist while one holds it.
TEST_P(RecordStoreTest, everyDecisionFollowsTheQueuesRules)
{
    auto store = newStore();
    const ReviewRecord record = sampleRecord("2026-03-01T09:00:00.000Z");
    store->write({ record });
    QueueStore queue(store->connection());
    // The rows run in order against one record, and each relies on the state the rows before it
    // left. The first is by the holder 王药师, so that the missing appeal is what refuses it and not
    // the hold. After 退回 the record is decided, so the last row meets NotWaiting instead of
    // HeldByOther.
    const struct
    {
        const char* verdict;
        const char* pharmacist;
        QueueOutcome outcome;
    } before[] = {
        { "双签通过", "王药师", QueueOutcome::NotAppealed },
        { "通过", "李药师", QueueOutcome::HeldByOther },
        { "退回", "王药师", QueueOutcome::Done }, // by the holder: the hold ends with it
        { "通过", "李药师", QueueOutcome::NotWaiting },
    };
    // The hold runs until 2999, so it cannot expire during the test. It ends through the holder's
    // decision instead.
    ASSERT_EQ(queue.hold(record.id, "王药师", "2999-01-01T00:00:00.000Z", "2026-03-01T09:01:00.000Z").outcome,
              QueueOutcome::Done);
    // Gives a later time on each call: 09:12 first, since 10 + 2 is 12, then 09:13 and so on.
    // Starting above 10 keeps the minutes at two digits, so the times also sort correctly as text;
    // this holds up to minute 59.
    int minute = 2;
    const auto at = [&] {
        return "2026-03-01T09:" + std::to_string(10 + minute++) + ":00.000Z";
    };
    for (const auto& step : before) {
        EXPECT_EQ(decide(*store, record.id, decisionOf(step.verdict, at(), step.pharmacist)), step.outcome)
            << step.verdict << " by " << step.pharmacist;
    }
    // The appeal puts the returned record back in the queue. 李药师 then meets Appealed rather than
    // HeldByOther for 通过, because the hold of 王药师 ended with the 退回. 双签通过 settles the record, so
    // the next decision finds it no longer waiting.
    ASSERT_EQ(queue.appeal(record.id, { newUuid(), at(), "坚持", "王医生", "token" }).outcome, QueueOutcome::Done);
    EXPECT_EQ(decide(*store, record.id, decisionOf("通过", at())), QueueOutcome::Appealed);
    EXPECT_EQ(decide(*store, record.id, decisionOf("双签通过", at())), QueueOutcome::Done);
    EXPECT_EQ(decide(*store, record.id, decisionOf("退回", at())), QueueOutcome::NotWaiting);

    const auto found = store->find(record.id);
    ASSERT_TRUE(found);
    // Seven attempts were made on this record and two were accepted: the refused ones must leave
    // no row, and the appeal is not counted as a decision. The accepted ones come back oldest
    // first, 09:14 before 09:18.
    ASSERT_EQ(found->decisions.size(), 2u);
    EXPECT_EQ(found->decisions[0].verdict, "退回");
    EXPECT_EQ(found->decisions[0].reason, "剂量过大");
    EXPECT_EQ(found->decisions[1].verdict, "双签通过");
    EXPECT_EQ(found->status, "passed");
    EXPECT_EQ(decide(*store, newUuid(), decisionOf("通过", at())), QueueOutcome::UnknownRecord);
}

// The good card comes first in the mixed batch, so a store that wrote entries one by one without
// undoing them would leave it behind. The single feedback found at the end confirms that neither
// refused call stored anything.
TEST_P(RecordStoreTest, feedbackIsStoredAllOrNone)
{
    auto store = newStore();
    const ReviewRecord record = sampleRecord("2026-03-01T09:00:00.000Z");
    store->write({ record });
    const std::string card = record.findings[0].cardUuid;
    std::string unknown;
    // The second card is unknown: the first is not stored either.
    EXPECT_EQ(store->addFeedback(
                  record.route,
                  { feedbackOn(card, "overridden", "获益大于风险"), feedbackOn("no-such-card", "accepted") }, unknown),
              StoreOutcome::UnknownCard);
    // The out parameter names the card that was refused, so a caller can tell which entry of a
    // batch was at fault.
    EXPECT_EQ(unknown, "no-such-card");
    EXPECT_TRUE(store->find(record.id)->feedback.empty());
    // A card of another service is not found under this one.
    EXPECT_EQ(store->addFeedback("/cds-services/other", { feedbackOn(card, "accepted") }, unknown),
              StoreOutcome::UnknownCard);
    ASSERT_EQ(store->addFeedback(record.route, { feedbackOn(card, "overridden", "获益大于风险") }, unknown),
              StoreOutcome::Done);
    const auto found = store->find(record.id);
    ASSERT_EQ(found->feedback.size(), 1u);
    EXPECT_EQ(found->feedback[0].cardUuid, card);
    EXPECT_EQ(found->feedback[0].overrideDisplay, "获益大于风险");
}

TEST_P(RecordStoreTest, listsByPatientTimeAndStatusPageByPage)
{
    auto store = newStore();
    std::vector<ReviewRecord> records;
    // With i / 2 the days run 01, 01, 02, 02, 03, 03, 04, and i % 3 == 0 gives P-A the records 0,
    // 3 and 6. The counts expected below, 3 for P-A and 4 for the range, follow from this, so
    // changing either expression changes them.
    for (int i = 0; i < 7; ++i) {
        // Two records share each time: the cursor must not skip or repeat either.
        records.push_back(
            sampleRecord("2026-03-0" + std::to_string(1 + i / 2) + "T08:00:00.000Z", i % 3 == 0 ? "P-A" : "P-B"));
    }
    store->write(records);
    ASSERT_EQ(decide(*store, records[1].id, decisionOf("通过", recordTime())), QueueOutcome::Done);
    ASSERT_EQ(decide(*store, records[2].id, decisionOf("退回", recordTime())), QueueOutcome::Done);

    RecordFilter filter;
    // Pages of 3 over 7 records cut between two records of the same time, whether the list runs
    // from old to new or from new to old. That is the case where a cursor holding the time alone
    // would go wrong.
    filter.limit = 3;
    std::vector<std::string> seen;
    // Three pages of 3, 3 and 1 are enough. The bound of ten makes a cursor that never advances
    // fail the size check below instead of looping for ever.
    for (int page = 0; page < 10; ++page) {
        const RecordPage got = store->list(filter);
        for (const auto& summary : got.records) {
            seen.push_back(summary.id);
        }
        if (!got.nextCursor) {
            break;
        }
        filter.afterCursor = got.nextCursor;
    }
    // The two checks work together: the right total alone could hide one record skipped and
    // another repeated, and the set of distinct ids rules that out.
    ASSERT_EQ(seen.size(), records.size());
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), records.size());

    // Takes the filter by value, so raising the limit does not touch the caller's. A limit of 100
    // is far above the 7 records, so the result is the number of matches and not the size of a
    // page.
    const auto count = [&](RecordFilter chosen) {
        chosen.limit = 100;
        return store->list(chosen).records.size();
    };
    RecordFilter patient;
    patient.patientId = "P-A";
    EXPECT_EQ(count(patient), 3u);
    RecordFilter passed;
    passed.status = "passed";
    EXPECT_EQ(count(passed), 1u);
    // Seven records less the one passed and the one returned leaves 5.
    RecordFilter pending;
    pending.status = "pending";
    EXPECT_EQ(count(pending), 5u);
    RecordFilter range;
    // A bare date is a prefix of the times on that day and sorts before them, so 2026-03-02 takes
    // in the whole day. The range covers the 2nd and the 3rd with two records each.
    range.from = "2026-03-02";
    range.before = "2026-03-04"; // exclusive: every time of 2026-03-03 sorts before it
    EXPECT_EQ(count(range), 4u);
}

TEST_P(RecordStoreTest, countsWhatEachRuleMetWith)
{
    auto store = newStore();
    const ReviewRecord first = sampleRecord("2026-03-01T09:00:00.000Z");
    const ReviewRecord second = sampleRecord("2026-03-02T09:00:00.000Z");
    // A review without findings on the second day separates the two day counts: it adds to reviews
    // but not to withFindings, hence 2 and 1 below.
    ReviewRecord clean = sampleRecord("2026-03-02T10:00:00.000Z");
    clean.findings.clear();
    store->write({ first, second, clean });
    std::string unknown;
    store->addFeedback(first.route, { feedbackOn(first.findings[0].cardUuid, "overridden", "获益大于风险") }, unknown);
    store->addFeedback(first.route, { feedbackOn(second.findings[0].cardUuid, "overridden", "获益大于风险") }, unknown);
    // The decisions come 60 and 180 seconds after their reviews. With an even number of values the
    // median is the mean of the middle two, (60 + 180) / 2 = 120. The undecided review does not
    // enter into it.
    ASSERT_EQ(decide(*store, first.id, decisionOf("通过", "2026-03-01T09:01:00.000Z")), QueueOutcome::Done);
    ASSERT_EQ(decide(*store, second.id, decisionOf("通过", "2026-03-02T09:03:00.000Z")), QueueOutcome::Done);

    const StoreStats stats = store->stats(std::nullopt, std::nullopt);
    ASSERT_EQ(stats.rules.size(), 2u); // notices are not rules
    // Picks the rule by its kind, so the test does not depend on the order in which the rules are
    // returned.
    const RuleStats& pair = stats.rules[0].kind == "drug-drug" ? stats.rules[0] : stats.rules[1];
    EXPECT_EQ(pair.rule, "11-12");
    EXPECT_EQ(pair.shown, 2);
    EXPECT_EQ(pair.overridden, 2);
    EXPECT_EQ(pair.accepted, 0);
    // Both overrides gave the same reason, so they are merged into one entry with a count of 2.
    ASSERT_EQ(pair.reasons.size(), 1u);
    EXPECT_EQ(pair.reasons[0], (std::pair<std::string, std::int64_t> { "获益大于风险", 2 }));
    ASSERT_EQ(stats.days.size(), 2u);
    EXPECT_EQ(stats.days[1].day, "2026-03-02");
    EXPECT_EQ(stats.days[1].reviews, 2);
    EXPECT_EQ(stats.days[1].withFindings, 1);
    EXPECT_EQ(stats.decided, 2);
    ASSERT_TRUE(stats.medianSecondsToDecision);
    EXPECT_DOUBLE_EQ(*stats.medianSecondsToDecision, 120.0);

    // The end of the range is exclusive here as it is in the list filter: the reviews of
    // 2026-03-02 stay out.
    const StoreStats firstDay = store->stats(std::string("2026-03-01"), std::string("2026-03-02"));
    ASSERT_EQ(firstDay.days.size(), 1u);
    EXPECT_EQ(firstDay.days[0].reviews, 1);
}

TEST_P(RecordStoreTest, removesOldRecordsWithTheirDecisionsAndFeedback)
{
    auto store = newStore();
    const ReviewRecord old = sampleRecord("2025-01-01T00:00:00.000Z");
    const ReviewRecord recent = sampleRecord("2026-03-01T00:00:00.000Z");
    store->write({ old, recent });
    std::string unknown;
    // The old record gets a feedback and a decision first, so that the removal has dependent rows
    // to deal with and not just the record itself.
    store->addFeedback(old.route, { feedbackOn(old.findings[0].cardUuid, "accepted") }, unknown);
    ASSERT_EQ(decide(*store, old.id, decisionOf("通过", recordTime())), QueueOutcome::Done);
    EXPECT_EQ(store->removeBefore("2026-01-01T00:00:00.000Z"), 1);
    EXPECT_FALSE(store->find(old.id));
    EXPECT_TRUE(store->find(recent.id));
    // A card of a removed record is unknown now; a decision too.
    EXPECT_EQ(store->addFeedback(old.route, { feedbackOn(old.findings[0].cardUuid, "accepted") }, unknown),
              StoreOutcome::UnknownCard);
    EXPECT_EQ(decide(*store, old.id, decisionOf("通过", recordTime())), QueueOutcome::UnknownRecord);
    // The one decision belonged to the removed record. Were it left behind, it would still be
    // counted here.
    EXPECT_EQ(store->stats(std::nullopt, std::nullopt).decided, 0);
}

TEST_P(RecordStoreTest, refusesAStoreOfANewerSchemaAndReopensItsOwn)
{
    const std::string url = m_maker.newUrl();
    const ReviewRecord record = sampleRecord("2026-03-01T09:00:00.000Z");
    // The store is a temporary and closes at the end of the statement, so the next line really
    // reopens it from its URL.
    openRecordStore(url)->write({ record });
    EXPECT_TRUE(openRecordStore(url)->find(record.id)); // opened again: nothing migrated twice, nothing lost
    {
        // The version is changed over a second connection while a store is open. The block closes
        // both before the next attempt, which must therefore read the version from the database.
        auto store = openRecordStore(url);
        // Another program's newer schema.
        if (GetParam() == Backend::Sqlite) {
            SqliteConnection(url).run("UPDATE pylo_schema SET version = $1", { std::int64_t { 99 } });
        } else {
            PostgresConnection(url).run("UPDATE pylo_schema SET version = $1", { std::int64_t { 99 } });
        }
    }
    try {
        openRecordStore(url);
        // FAIL returns from the test and throws nothing by default, so the handler below does not
        // swallow it. An exception of another type than StoreError also fails the test.
        FAIL() << "a store of schema 99 was opened";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("schema version 99"), std::string::npos) << e.what();
    }
}

// The store as the first release left it: a row of review_findings per finding.
constexpr const char* kFirstSchema = R"(
CREATE TABLE pylo_schema (version INTEGER NOT NULL);
INSERT INTO pylo_schema (version) VALUES (1);
CREATE TABLE review_records (id TEXT PRIMARY KEY, at TEXT NOT NULL, route TEXT NOT NULL, caller TEXT NOT NULL,
    patient_id TEXT, encounter_id TEXT, prescription_id TEXT, prescriber TEXT, department TEXT, input TEXT NOT NULL,
    doc_level INTEGER NOT NULL, database_file TEXT NOT NULL, database_size BIGINT NOT NULL,
    database_modified TEXT NOT NULL, database_sha256 TEXT NOT NULL, program_version TEXT NOT NULL,
    taken_us BIGINT NOT NULL, finding_count INTEGER NOT NULL, status TEXT NOT NULL, status_at TEXT);
CREATE INDEX review_records_at ON review_records (at, id);
CREATE INDEX review_records_patient ON review_records (patient_id, at);
CREATE TABLE review_findings (record_id TEXT NOT NULL REFERENCES review_records (id), position INTEGER NOT NULL,
    kind TEXT NOT NULL, rule TEXT NOT NULL, drugs TEXT NOT NULL, grade TEXT NOT NULL, severity TEXT NOT NULL,
    summary TEXT NOT NULL, card_uuid TEXT UNIQUE, PRIMARY KEY (record_id, position));
CREATE TABLE card_feedback (id TEXT PRIMARY KEY, card_uuid TEXT NOT NULL,
    record_id TEXT NOT NULL REFERENCES review_records (id), outcome TEXT NOT NULL, accepted_suggestions TEXT NOT NULL,
    override_code TEXT, override_display TEXT, user_comment TEXT, outcome_at TEXT NOT NULL, received_at TEXT NOT NULL,
    caller TEXT NOT NULL);
CREATE INDEX card_feedback_record ON card_feedback (record_id);
CREATE INDEX card_feedback_card ON card_feedback (card_uuid);
CREATE TABLE review_decisions (id TEXT PRIMARY KEY, record_id TEXT NOT NULL REFERENCES review_records (id),
    at TEXT NOT NULL, verdict TEXT NOT NULL, pharmacist TEXT NOT NULL, reason TEXT, comment TEXT, caller TEXT NOT NULL);
CREATE INDEX review_decisions_record ON review_decisions (record_id, at);
)";

// A record of the first release's store, its findings a row each.
void writeFirstSchemaRecord(SqlConnection& connection, const ReviewRecord& record)
{
    const ReviewRecord& r = record;
    // The record goes in before its findings, because review_findings refers to it by a foreign
    // key.
    connection.run("INSERT INTO review_records (id, at, route, caller, patient_id, encounter_id, prescription_id, "
                   "prescriber, department, input, doc_level, database_file, database_size, database_modified, "
                   "database_sha256, program_version, taken_us, finding_count, status) VALUES ($1, $2, $3, $4, $5, "
                   "$6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, 'pending')",
                   { r.id, r.at, r.route, r.caller, r.patientId, r.encounterId, r.prescriptionId, r.prescriber,
                     r.department, r.input, r.docLevel, r.databaseFile, r.databaseSize, r.databaseModified,
                     r.databaseSha256, r.programVersion, r.takenMicroseconds, std::int64_t { 2 } });
    for (std::size_t i = 0; i < r.findings.size(); ++i) {
        const FindingRecord& f = r.findings[i];
        // An empty card id is stored as NULL: card_uuid is UNIQUE, and a second empty string would
        // be refused while several NULLs are allowed. Positions count from 1.
        connection.run("INSERT INTO review_findings (record_id, position, kind, rule, drugs, grade, severity, "
                       "summary, card_uuid) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
                       { r.id, static_cast<std::int64_t>(i + 1), f.kind, f.rule, f.drugs, f.grade, f.severity,
                         f.summary, f.cardUuid.empty() ? SqlValue(nullptr) : SqlValue(f.cardUuid) });
    }
}

// A store of the first release is migrated on open: its records read as before, their
// cards take feedback, and the statistics count them with the records written since.
TEST_P(RecordStoreTest, migratesAStoreOfTheFirstReleaseAndReadsItsRecords)
{
    const std::string url = m_maker.newUrl();
    const ReviewRecord old = sampleRecord("2026-03-01T09:00:00.000Z");
    {
        // Both backends are driven through SqlConnection, so one script and one insert routine
        // serve them. The block closes this connection before the store is opened and migrated.
        std::unique_ptr<SqlConnection> connection;
        if (GetParam() == Backend::Sqlite) {
            connection = std::make_unique<SqliteConnection>(url);
        } else {
            connection = std::make_unique<PostgresConnection>(url);
        }
        connection->script(kFirstSchema);
        writeFirstSchemaRecord(*connection, old);
    }
    auto store = openRecordStore(url);
    EXPECT_EQ(store->schemaVersion(), kRecordSchemaVersion);
    const ReviewRecord recent = sampleRecord("2026-03-02T09:00:00.000Z");
    store->write({ recent });

    for (const ReviewRecord* record : { &old, &recent }) {
        const auto found = store->find(record->id);
        ASSERT_TRUE(found);
        // Guards the loop below, which indexes three findings on both sides.
        ASSERT_EQ(found->review.findings.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            const FindingRecord& want = record->findings[i];
            const FindingRecord& got = found->review.findings[i];
            // Compares all seven fields, the card id included: the second finding's was written as
            // NULL in the old store and must read back as an empty string.
            EXPECT_EQ(
                std::tie(got.kind, got.rule, got.drugs, got.grade, got.severity, got.cardUuid, got.summary),
                std::tie(want.kind, want.rule, want.drugs, want.grade, want.severity, want.cardUuid, want.summary));
        }
    }
    std::string unknown;
    ASSERT_EQ(store->addFeedback(old.route, { feedbackOn(old.findings[0].cardUuid, "overridden", "其他") }, unknown),
              StoreOutcome::Done);
    ASSERT_EQ(store->addFeedback(recent.route, { feedbackOn(recent.findings[0].cardUuid, "accepted") }, unknown),
              StoreOutcome::Done);
    const StoreStats stats = store->stats(std::nullopt, std::nullopt);
    ASSERT_EQ(stats.rules.size(), 2u);
    // The old and the new record share rule 11-12, so their counts must add up across the two ways
    // of storing findings: shown twice, accepted once and overridden once.
    const RuleStats& pair = stats.rules[0].kind == "drug-drug" ? stats.rules[0] : stats.rules[1];
    EXPECT_EQ(pair.shown, 2);
    EXPECT_EQ(pair.accepted, 1);
    EXPECT_EQ(pair.overridden, 1);

    EXPECT_EQ(store->removeBefore("2026-03-02T00:00:00.000Z"), 1);
    EXPECT_FALSE(store->find(old.id));
    EXPECT_EQ(store->stats(std::nullopt, std::nullopt).rules.size(), 2u); // the recent record's
}

// Without this the TEST_P cases above would have no parameters to run with. backendName supplies
// the suffix that tells the two runs apart in the test names.
INSTANTIATE_TEST_SUITE_P(Backends, RecordStoreTest, ::testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

// Another program is about to write the file, as a second instance starting at the same time is
// while it turns the new file to write-ahead logging: SQLite refuses at once rather than wait
// (waiting could deadlock), and the store opens once the other lets go.
TEST(SqliteRecordFileTest, opensAFileAnotherProgramHoldsForAMoment)
{
    pylo::test::TempDirectory directory;
    const std::string path = directory.file("records.sqlite");
    // The pipe carries one byte from the child to the parent, sent once the lock is held. Opening
    // the store any earlier could miss the contention the test is about.
    int held[2];
    ASSERT_EQ(pipe(held), 0);
    // Another process: the file locks of one process do not stop its own connections.
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        close(held[0]);
        try {
            SQLite::Database database(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            // The table is created in a transaction of its own, so the file already has committed
            // content when the lock is taken.
            database.exec("CREATE TABLE held (x)");
            database.exec("BEGIN IMMEDIATE"); // others may read meanwhile, but not change the file's mode
            database.exec("INSERT INTO held VALUES (1)");
            const char ready = 'r';
            (void)!write(held[1], &ready, 1);
            std::this_thread::sleep_for(std::chrono::seconds(1)); // the moment the file is held
            database.exec("COMMIT");
        } catch (const std::exception&) {
            _exit(1);
        }
        // _exit ends the child at once: it neither returns into the copied test runner nor flushes
        // output buffers inherited from the parent. The handler above leaves the same way, with
        // status 1.
        _exit(0);
    }
    // Only the child writes: should it end before it does, the read ends too instead of waiting for ever.
    close(held[1]);
    char ready = 0;
    // Blocks until the byte arrives or the child's end of the pipe closes, in which case read
    // returns 0.
    const auto readyRead = read(held[0], &ready, 1);
    close(held[0]);
    if (readyRead != 1) {
        // The child is waited for before FAIL returns, both to collect its exit status for the
        // message and to leave no zombie behind.
        int status = 0;
        waitpid(other, &status, 0);
        FAIL() << "the other program could not hold the file (exit status " << WEXITSTATUS(status) << ")";
    }
    std::unique_ptr<RecordStore> store;
    // An EXPECT and not an ASSERT, so that the child is still waited for below if opening fails.
    // The store itself is checked after that, before it is used.
    EXPECT_NO_THROW(store = openRecordStore(path));
    int status = 0;
    waitpid(other, &status, 0);
    // Status 0 means the child's COMMIT went through as well: opening the store did not upset the
    // program that held the file.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->schemaVersion(), kRecordSchemaVersion);
}

} // namespace
} // namespace pylo::serve::test
