/*
 * Stores review records with their cards, feedback and decisions in SQL, and reads them back
 * singly, as pages or as counts. A URL picks the PostgreSQL or SQLite connection, and building the
 * store on it first brings the schema up to date, so the other methods can rely on the newest
 * tables. Writing flattens a batch of records into two lists of values, one for records and one
 * for cards, which go out as multi-row inserts in one transaction. Reading has to cope with two
 * layouts: findings packed into the record's own row, and older ones kept a row each. Times are
 * compared as text throughout, which works because their fixed layout sorts in time order.
 */
#include "RecordStore.h"

#include "FindingLevel.h"
#include "PostgresConnection.h"
#include "QueueSummary.h"
#include "RecordFindings.h"
#include "SqliteConnection.h"
#include "StoreTokenReplayGuard.h"
#include "TimeRange.h"

#include <algorithm>
#include <ctime>
#include <map>

namespace pylo::serve {

namespace {

// Each step takes the schema from the version before it to its own; steps are never changed once released.
struct Migration
{
    // Compared with the version kept in pylo_schema: a step runs when its number is higher than
    // the stored one.
    int version;
    const char* sql;
};

// Must stay in ascending order, because migrate() raises its version as it goes: with 5 listed
// before 4, a store at 3 would run 5 and then skip 4. A new step goes at the end, and
// kRecordSchemaVersion has to rise with it, or the next opening finds a stored version above that
// constant and throws.
constexpr Migration kMigrations[] = {
    { 1, R"(
CREATE TABLE review_records (
    id TEXT PRIMARY KEY,
    at TEXT NOT NULL,
    route TEXT NOT NULL,
    caller TEXT NOT NULL,
    patient_id TEXT,
    encounter_id TEXT,
    prescription_id TEXT,
    prescriber TEXT,
    department TEXT,
    input TEXT NOT NULL,
    doc_level INTEGER NOT NULL,
    database_file TEXT NOT NULL,
    database_size BIGINT NOT NULL,
    database_modified TEXT NOT NULL,
    database_sha256 TEXT NOT NULL,
    program_version TEXT NOT NULL,
    taken_us BIGINT NOT NULL,
    finding_count INTEGER NOT NULL,
    status TEXT NOT NULL,
    status_at TEXT
);
CREATE INDEX review_records_at ON review_records (at, id);
CREATE INDEX review_records_patient ON review_records (patient_id, at);
CREATE TABLE review_findings (
    record_id TEXT NOT NULL REFERENCES review_records (id),
    position INTEGER NOT NULL,
    kind TEXT NOT NULL,
    rule TEXT NOT NULL,
    drugs TEXT NOT NULL,
    grade TEXT NOT NULL,
    severity TEXT NOT NULL,
    summary TEXT NOT NULL,
    card_uuid TEXT UNIQUE,
    PRIMARY KEY (record_id, position)
);
CREATE TABLE card_feedback (
    id TEXT PRIMARY KEY,
    card_uuid TEXT NOT NULL,
    record_id TEXT NOT NULL REFERENCES review_records (id),
    outcome TEXT NOT NULL,
    accepted_suggestions TEXT NOT NULL,
    override_code TEXT,
    override_display TEXT,
    user_comment TEXT,
    outcome_at TEXT NOT NULL,
    received_at TEXT NOT NULL,
    caller TEXT NOT NULL
);
CREATE INDEX card_feedback_record ON card_feedback (record_id);
CREATE INDEX card_feedback_card ON card_feedback (card_uuid);
CREATE TABLE review_decisions (
    id TEXT PRIMARY KEY,
    record_id TEXT NOT NULL REFERENCES review_records (id),
    at TEXT NOT NULL,
    verdict TEXT NOT NULL,
    pharmacist TEXT NOT NULL,
    reason TEXT,
    comment TEXT,
    caller TEXT NOT NULL
);
CREATE INDEX review_decisions_record ON review_decisions (record_id, at);
)" },
    // A record's findings in one text of its own row rather than a row each: writing a review
    // of dozens of findings is then one row, not dozens. The findings of records written before
    // stay in review_findings and are read from there; the cards move to review_cards.
    { 2, R"(
ALTER TABLE review_records ADD COLUMN findings TEXT;
CREATE TABLE review_cards (
    card_uuid TEXT PRIMARY KEY,
    record_id TEXT NOT NULL REFERENCES review_records (id),
    kind TEXT NOT NULL,
    rule TEXT NOT NULL
);
INSERT INTO review_cards (card_uuid, record_id, kind, rule)
    SELECT card_uuid, record_id, kind, rule FROM review_findings WHERE card_uuid IS NOT NULL;
CREATE INDEX review_cards_record ON review_cards (record_id);
)" },
    // The pharmacists' workbench: the queue (each record's highest finding level and when it last
    // entered the queue), holds, prescribers' appeals, accounts, sessions and their events.
    // The levels of the records kept before are worked out as FindingLevel.cpp does.
    { 3, R"(
ALTER TABLE review_records ADD COLUMN top_level INTEGER NOT NULL DEFAULT -1;
ALTER TABLE review_records ADD COLUMN queued_at TEXT;
UPDATE review_records SET queued_at = at WHERE status = 'pending';
UPDATE review_records SET top_level = COALESCE((SELECT MAX(CASE
    WHEN f.grade = '严重' THEN 3 WHEN f.grade = '中等' THEN 2 WHEN f.grade = '轻微' THEN 1 WHEN f.grade = '无报道' THEN 0
    WHEN f.severity = 'critical' THEN 3 WHEN f.severity = 'warning' THEN 2 ELSE 1 END)
    FROM review_findings f WHERE f.record_id = review_records.id AND f.kind <> 'notice'), -1);
CREATE INDEX review_records_queue ON review_records (status, top_level, queued_at);
CREATE TABLE record_holds (
    record_id TEXT PRIMARY KEY REFERENCES review_records (id),
    account TEXT NOT NULL,
    until TEXT NOT NULL
);
CREATE TABLE record_appeals (
    id TEXT PRIMARY KEY,
    record_id TEXT NOT NULL REFERENCES review_records (id),
    at TEXT NOT NULL,
    reason TEXT NOT NULL,
    prescriber TEXT,
    caller TEXT NOT NULL
);
CREATE INDEX record_appeals_record ON record_appeals (record_id, at);
CREATE TABLE accounts (
    name TEXT PRIMARY KEY,
    role TEXT NOT NULL,
    password_hash TEXT NOT NULL,
    disabled INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    failures INTEGER NOT NULL DEFAULT 0,
    last_failure_at TEXT,
    locked_until TEXT
);
CREATE TABLE sessions (
    id_hash TEXT PRIMARY KEY,
    account TEXT NOT NULL REFERENCES accounts (name),
    csrf TEXT NOT NULL,
    created_at TEXT NOT NULL,
    last_seen TEXT NOT NULL,
    client TEXT
);
CREATE INDEX sessions_account ON sessions (account);
CREATE TABLE account_events (
    id TEXT PRIMARY KEY,
    at TEXT NOT NULL,
    account TEXT NOT NULL,
    kind TEXT NOT NULL,
    client TEXT,
    record_id TEXT,
    detail TEXT
);
CREATE INDEX account_events_at ON account_events (at);
)" },
    { 4, kUsedTokensSchema },
    // The queue's order read from its index alone.
    { 5, R"(
DROP INDEX review_records_queue;
CREATE INDEX review_records_queue ON review_records (status, top_level, queued_at, id);
)" },
    // What a row of the queue shows of a waiting record, bounded (QueueSummary.h); made from the
    // findings when it is read, for the records kept before.
    { 6, "ALTER TABLE review_records ADD COLUMN queue_summary TEXT;" },
};

// Reads NULL as an empty string, the reverse of orNull(), so an optional field that was written
// empty comes back empty.
std::string text(const std::optional<std::string>& value)
{
    return value.value_or(std::string());
}

// Columns arrive as text here. NULL and empty text count as 0, while text that does not begin with
// a number makes std::stoll throw.
std::int64_t number(const std::optional<std::string>& value)
{
    return value && !value->empty() ? std::stoll(*value) : 0;
}

template<typename... Values> void append(std::vector<SqlValue>& to, Values&&... values)
{
    (to.emplace_back(std::forward<Values>(values)), ...);
}

// Keeps an absent value as NULL instead of ''. The COALESCE in stats() depends on this: an empty
// override_display stored as '' would hide the override_code behind it.
SqlValue orNull(const std::string& value)
{
    return value.empty() ? SqlValue(nullptr) : SqlValue(value);
}

// "2026-12-15T21:17:48.123Z" as seconds since 1970; nullopt when it is not such a time.
std::optional<double> secondsOf(const std::string& time)
{
    std::tm parts {};
    int millis = 0;
    // Six conversions are enough, so a time without a fraction is accepted and millis stays 0.
    // Text after the matched part is not looked at.
    if (std::sscanf(time.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &millis)
        < 6) {
        return std::nullopt;
    }
    // std::tm counts years from 1900 and months from 0, so 2026-12 becomes 126 and 11.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    // timegm takes the parts as UTC, matching the "Z"; mktime would shift them by the machine's
    // time zone. Dividing by 1000.0 keeps the fraction, so 123 adds 0.123.
    return static_cast<double>(timegm(&parts)) + millis / 1000.0;
}

// These 18 columns are used by position: find() reads them as row[0] to row[17], with findings
// after them as row[18], and write() binds its values in the same order. A column added or moved
// here has to be moved in both.
constexpr const char* kRecordColumns
    = "id, at, route, caller, patient_id, encounter_id, prescription_id, prescriber, department, input, doc_level, "
      "database_file, database_size, database_modified, database_sha256, program_version, taken_us, status";

} // namespace

bool isRecordStatus(const std::string& status)
{
    return std::find(std::begin(kRecordStatuses), std::end(kRecordStatuses), status) != std::end(kRecordStatuses);
}

// Does not check the verdict: whatever is neither of the two texts compared here, unknown ones
// included, gives "passed". A caller has to reject unknown verdicts beforehand.
std::string statusOfVerdict(const std::string& verdict)
{
    if (verdict == "退回") {
        return "returned";
    }
    return verdict == "超时通过" ? "timeout-passed" : "passed";
}

bool isPostgresUrl(const std::string& url)
{
    return url.starts_with("postgresql://") || url.starts_with("postgres://");
}

// The store owns the connection made here. Its constructor migrates, so this call can change the
// schema of an existing database, and it throws when that database is too new.
std::unique_ptr<RecordStore> openRecordStore(const std::string& url)
{
    if (isPostgresUrl(url)) {
        return std::make_unique<RecordStore>(std::make_unique<PostgresConnection>(url));
    }
    // The prefix "sqlite:" is 7 characters long, so "sqlite:/data/records.db" gives
    // "/data/records.db". Text without a known prefix is taken whole as a file path, a mistyped
    // PostgreSQL scheme included.
    const std::string path = url.starts_with("sqlite:") ? url.substr(7) : url;
    return std::make_unique<RecordStore>(std::make_unique<SqliteConnection>(path));
}

RecordStore::RecordStore(std::unique_ptr<SqlConnection> connection)
    : m_connection(std::move(connection))
{
    migrate();
}

// Runs the missing steps and the version updates in one transaction, so that a step that fails
// does not leave a schema that disagrees with its recorded version.
void RecordStore::migrate()
{
    SqlTransaction transaction(*m_connection);
    // Comes before the version is read: two programs opening the same store at once could
    // otherwise both see the old version and both run the same CREATE TABLE.
    m_connection->lockSchema();
    m_connection->script("CREATE TABLE IF NOT EXISTS pylo_schema (version INTEGER NOT NULL)");
    const auto rows = m_connection->query("SELECT version FROM pylo_schema", {});
    int version = rows.empty() ? 0 : static_cast<int>(number(rows.front().front()));
    // The version lives in a single row that the steps below change with UPDATE. Without this
    // insert the UPDATE would match nothing, and the next opening would start again from step 1 on
    // tables that already exist.
    if (rows.empty()) {
        m_connection->run("INSERT INTO pylo_schema (version) VALUES (0)", {});
    }
    // Checked before a step runs, so a store from a newer program is left as it was.
    if (version > kRecordSchemaVersion) {
        throw StoreError("the record store " + m_connection->describe() + " has schema version "
                         + std::to_string(version) + ", newer than this program's "
                         + std::to_string(kRecordSchemaVersion) + "; use the pylo-serve that made it, or a newer one");
    }
    for (const auto& step : kMigrations) {
        // A store at version 3 runs steps 4, 5 and 6; a new one, at 0, runs the whole list; one
        // that is up to date runs none.
        if (step.version > version) {
            m_connection->script(step.sql);
            m_connection->run("UPDATE pylo_schema SET version = $1", { std::int64_t { step.version } });
            version = step.version;
        }
    }
    transaction.commit();
}

int RecordStore::schemaVersion()
{
    const auto rows = m_connection->query("SELECT version FROM pylo_schema", {});
    return rows.empty() ? 0 : static_cast<int>(number(rows.front().front()));
}

// Rows go in a few statements of many rows each: one statement per row costs a round trip
// to PostgreSQL, or a step of SQLite's, each. The statements hold 64, 16, 4 or 1 rows, so that
// a few statements are compiled once and used again, whatever the size of the batch.
void RecordStore::insertRows(const std::string& head, std::size_t columns, std::vector<SqlValue> values)
{
    // The values lie row after row, so their number must be a multiple of `columns`; the division
    // would drop an incomplete last row without an error.
    const std::size_t rows = values.size() / columns;
    std::size_t first = 0;
    // Largest size first, each used as often as it fits: 87 rows go as 64, 16, 4, 1, 1 and 1. The
    // list has to end in 1, or a remainder would never be written. Both databases limit the
    // parameters of one statement, and 64 rows of 23 columns already bind 1472, so larger sizes
    // need checking against that.
    for (const std::size_t perStatement : { 64, 16, 4, 1 }) {
        for (; rows - first >= perStatement; first += perStatement) {
            std::string sql = head + " VALUES ";
            for (std::size_t r = 0; r < perStatement; ++r) {
                sql += r == 0 ? "(" : ", (";
                for (std::size_t c = 0; c < columns; ++c) {
                    // Placeholders are numbered through the whole statement: with 4 columns the
                    // second row starts at 1 * 4 + 0 + 1, which is $5. They start at $1 again in
                    // the next statement, so statements of one size have the same text.
                    sql += (c == 0 ? "$" : ", $") + std::to_string(r * columns + c + 1);
                }
                sql += ")";
            }
            // A record already stored (its batch written before, the acknowledgement lost) is left as it is.
            sql += " ON CONFLICT DO NOTHING";
            // Moves the strings out instead of copying them. That is fine because `first` only
            // goes forward, so no value is taken twice, and because the vector is this method's
            // own.
            const auto begin = std::make_move_iterator(values.begin() + static_cast<std::ptrdiff_t>(first * columns));
            m_connection->run(
                sql, std::vector<SqlValue>(begin, begin + static_cast<std::ptrdiff_t>(perStatement * columns)));
        }
    }
}

// Passes on pointers into the caller's vector, which stays alive and unchanged for the length of
// the call, so no record is copied.
void RecordStore::write(const std::vector<ReviewRecord>& records)
{
    std::vector<const ReviewRecord*> pointers;
    for (const auto& record : records) {
        pointers.push_back(&record);
    }
    write(pointers);
}

// Takes records with their findings already packed, or packs them here. The records and their
// cards are committed together.
void RecordStore::write(const std::vector<const ReviewRecord*>& records)
{
    std::vector<SqlValue> recordValues;
    std::vector<SqlValue> cardValues;
    recordValues.reserve(records.size() * 20);
    for (const ReviewRecord* record : records) {
        // `findings` refers to this local or to the record's own packed findings, which avoids a
        // copy; the local therefore has to live as long as the reference does.
        const PackedFindings packed = record->packed ? PackedFindings {} : packedFindingsOf(record->findings);
        const PackedFindings& findings = record->packed ? *record->packed : packed;
        // A record without a status starts as "pending", which also gives it a queued_at and a
        // queue summary below.
        const std::string status = record->status.empty() ? std::string("pending") : record->status;
        const bool waits = status == "pending";
        // The summary is built here just for a waiting record that came unpacked. One that came
        // packed keeps what it brought, even if empty; the empty text is then stored as NULL.
        const std::string summary = waits && findings.queueSummary.empty() && !record->packed
            ? queueSummaryOf(record->input, record->findings)
            : findings.queueSummary;
        // The order is that of kRecordColumns, then finding_count, findings, top_level and
        // queued_at. The compiler cannot see a swapped pair, since the values share one type, so
        // compare with the column list when changing this.
        for (SqlValue value :
             std::initializer_list<SqlValue> { record->id,
                                               record->at,
                                               record->route,
                                               record->caller,
                                               orNull(record->patientId),
                                               orNull(record->encounterId),
                                               orNull(record->prescriptionId),
                                               orNull(record->prescriber),
                                               orNull(record->department),
                                               record->input,
                                               record->docLevel,
                                               record->databaseFile,
                                               record->databaseSize,
                                               record->databaseModified,
                                               record->databaseSha256,
                                               record->programVersion,
                                               record->takenMicroseconds,
                                               status,
                                               findings.count,
                                               findings.text,
                                               findings.topLevel,
                                               status == "pending" ? SqlValue(record->at) : SqlValue(nullptr) }) {
            recordValues.push_back(std::move(value));
        }
        // The 23rd and last value of the row. The insert below passes 23 as its column count, so
        // the two change together.
        recordValues.push_back(waits ? orNull(summary) : SqlValue(nullptr));
        for (const auto& card : findings.cards) {
            for (SqlValue value : std::initializer_list<SqlValue> { card.uuid, record->id, card.kind, card.rule }) {
                cardValues.push_back(std::move(value));
            }
        }
    }
    // Opened after the values are ready, so packing and summarising do not lengthen the
    // transaction.
    SqlTransaction transaction(*m_connection);
    insertRows(std::string("INSERT INTO review_records (") + kRecordColumns
                   + ", finding_count, findings, top_level, queued_at, queue_summary)",
               23, std::move(recordValues));
    // After the records, because review_cards.record_id refers to review_records; the other way
    // round the foreign key could refuse the cards.
    insertRows("INSERT INTO review_cards (card_uuid, record_id, kind, rule)", 4, std::move(cardValues));
    transaction.commit();
}

// Takes the whole list or nothing: the first card that is not found ends the call with its id in
// `unknownCard`. An empty list gives Done.
StoreOutcome RecordStore::addFeedback(const std::string& route, const std::vector<FeedbackRecord>& feedback,
                                      std::string& unknownCard)
{
    SqlTransaction transaction(*m_connection);
    for (const auto& item : feedback) {
        // The join on the route makes a card shown by another route count as unknown. The query
        // also yields the record the card belongs to, so the caller does not have to supply it.
        const auto rows = m_connection->query("SELECT c.record_id FROM review_cards c JOIN review_records r ON "
                                              "r.id = c.record_id WHERE c.card_uuid = $1 AND r.route = $2",
                                              { item.cardUuid, route });
        if (rows.empty()) {
            unknownCard = item.cardUuid;
            // Returns without commit(), so feedback inserted for earlier items of the list is not
            // kept either.
            return StoreOutcome::UnknownCard;
        }
        // Unlike insertRows() this has no ON CONFLICT clause, so a repeated feedback id breaks the
        // primary key and is an error rather than being passed over.
        m_connection->run(
            "INSERT INTO card_feedback (id, card_uuid, record_id, outcome, accepted_suggestions, override_code, "
            "override_display, user_comment, outcome_at, received_at, caller) VALUES ($1, $2, $3, $4, $5, $6, $7, "
            "$8, $9, $10, $11)",
            { item.id, item.cardUuid, text(rows.front().front()), item.outcome, item.acceptedSuggestions,
              orNull(item.overrideCode), orNull(item.overrideDisplay), orNull(item.userComment), item.outcomeAt,
              item.receivedAt, item.caller });
    }
    transaction.commit();
    return StoreOutcome::Done;
}

// Gathers one record from its own row and the tables that refer to it; nullopt means no record has
// this id. Lists without rows stay empty.
std::optional<StoredRecord> RecordStore::find(const std::string& recordId)
{
    const auto rows = m_connection->query(
        std::string("SELECT ") + kRecordColumns + ", findings FROM review_records WHERE id = $1", { recordId });
    if (rows.empty()) {
        return std::nullopt;
    }
    const SqlRow& row = rows.front();
    StoredRecord stored;
    ReviewRecord& record = stored.review;
    record.id = text(row[0]);
    record.at = text(row[1]);
    record.route = text(row[2]);
    record.caller = text(row[3]);
    record.patientId = text(row[4]);
    record.encounterId = text(row[5]);
    record.prescriptionId = text(row[6]);
    record.prescriber = text(row[7]);
    record.department = text(row[8]);
    record.input = text(row[9]);
    record.docLevel = number(row[10]);
    record.databaseFile = text(row[11]);
    record.databaseSize = number(row[12]);
    record.databaseModified = text(row[13]);
    record.databaseSha256 = text(row[14]);
    record.programVersion = text(row[15]);
    record.takenMicroseconds = number(row[16]);
    stored.status = text(row[17]);
    // write() stores the packed text as it is, never as NULL, so NULL here marks a row from before
    // schema version 2.
    if (row[18]) {
        record.findings = findingsOf(*row[18]);
    } else {
        // Written before the findings were kept in the record's own row.
        for (const auto& finding : m_connection->query("SELECT kind, rule, drugs, grade, severity, card_uuid, summary "
                                                       "FROM review_findings WHERE record_id = $1 ORDER BY position",
                                                       { recordId })) {
            // Filled by position, in the order of the SELECT, which puts card_uuid before summary
            // although the table has them the other way round.
            record.findings.push_back({ text(finding[0]), text(finding[1]), text(finding[2]), text(finding[3]),
                                        text(finding[4]), text(finding[5]), text(finding[6]) });
        }
    }
    for (const auto& item : m_connection->query(
             "SELECT id, card_uuid, outcome, accepted_suggestions, override_code, override_display, user_comment, "
             "outcome_at, received_at, caller FROM card_feedback WHERE record_id = $1 ORDER BY received_at, id",
             { recordId })) {
        // Also filled by position. The id in ORDER BY settles the order of entries with the same
        // time, so repeated reads list them alike.
        stored.feedback.push_back({ text(item[0]), text(item[1]), text(item[2]), text(item[3]), text(item[4]),
                                    text(item[5]), text(item[6]), text(item[7]), text(item[8]), text(item[9]) });
    }
    for (const auto& item : m_connection->query("SELECT id, at, verdict, pharmacist, reason, comment, caller FROM "
                                                "review_decisions WHERE record_id = $1 ORDER BY at, id",
                                                { recordId })) {
        stored.decisions.push_back({ text(item[0]), text(item[1]), text(item[2]), text(item[3]), text(item[4]),
                                     text(item[5]), text(item[6]) });
    }
    for (const auto& item : m_connection->query(
             "SELECT id, at, reason, prescriber, caller FROM record_appeals WHERE record_id = $1 ORDER BY at, id",
             { recordId })) {
        stored.appeals.push_back({ text(item[0]), text(item[1]), text(item[2]), text(item[3]), text(item[4]) });
    }
    return stored;
}

// Checks the shape alone, not whether such a record exists. list() itself accepts a malformed
// cursor, so this is the check to make on one that comes from outside.
bool isRecordCursor(const std::string& cursor)
{
    // The time and id of the last record of a page: "YYYY-MM-DDTHH:MM:SS.mmmZ|" and a UUID.
    const auto bar = cursor.find('|');
    if (bar == std::string::npos || !isStoreTime(cursor.substr(0, bar))) {
        return false;
    }
    const std::string id = cursor.substr(bar + 1);
    for (std::size_t i = 0; i < id.size(); ++i) {
        // A UUID is grouped 8-4-4-4-12, which puts its hyphens at indexes 8, 13, 18 and 23. Other
        // places take lower-case hex digits; upper case is refused.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? id[i] != '-' : std::string_view("0123456789abcdef").find(id[i]) == std::string_view::npos) {
            return false;
        }
    }
    // The loop covers just the characters present, so an empty or cut-off id passes it and is
    // refused here.
    return id.size() == 36;
}

// Builds one page, newest first, from whichever filters are set. It continues from the last record
// seen instead of counting an offset, so records added meanwhile do not shift the next page.
RecordPage RecordStore::list(const RecordFilter& filter)
{
    // The condition that is always true lets each filter add " AND ..." without knowing whether it
    // is the first.
    std::string sql = "SELECT id, at, route, patient_id, prescription_id, finding_count, status FROM review_records "
                      "WHERE 1 = 1";
    std::vector<SqlValue> parameters;
    // Binds a value and returns its placeholder. The size is taken after the push, so the first
    // value is $1. Filter values reach the database as parameters and never become part of the SQL
    // text.
    const auto parameter = [&](SqlValue value) {
        parameters.push_back(std::move(value));
        return "$" + std::to_string(parameters.size());
    };
    if (filter.patientId) {
        sql += " AND patient_id = " + parameter(*filter.patientId);
    }
    if (filter.from) {
        sql += " AND at >= " + parameter(*filter.from);
    }
    if (filter.before) {
        sql += " AND at < " + parameter(*filter.before);
    }
    if (filter.status) {
        sql += " AND status = " + parameter(*filter.status);
    }
    if (filter.afterCursor) {
        // The cursor is the time and id of the last record of the page before, newest first.
        const auto bar = filter.afterCursor->find('|');
        const std::string at = filter.afterCursor->substr(0, bar);
        // Without a bar the whole cursor is the time and the id is empty; no id sorts below that,
        // so just the earlier times match.
        const std::string id = bar == std::string::npos ? std::string() : filter.afterCursor->substr(bar + 1);
        const std::string atParameter = parameter(at);
        // Several records can share one time, so the id decides among them: after "T|b", the
        // record "T|a" still follows, while "T|c" was on the page before. The time is bound once
        // and its placeholder used twice.
        sql += " AND (at < " + atParameter + " OR (at = " + atParameter + " AND id < " + parameter(id) + "))";
    }
    // Asks for one row more than the page holds, to learn whether another page follows: with a
    // limit of 50, a 51st row means there is one.
    sql += " ORDER BY at DESC, id DESC LIMIT " + parameter(static_cast<std::int64_t>(filter.limit + 1));
    const auto rows = m_connection->query(sql, parameters);
    RecordPage page;
    for (std::size_t i = 0; i < rows.size() && i < filter.limit; ++i) {
        const SqlRow& row = rows[i];
        page.records.push_back(
            { text(row[0]), text(row[1]), text(row[2]), text(row[3]), text(row[4]), number(row[5]), text(row[6]) });
    }
    // With a limit of 0 a row may come back while the page is empty, and back() must not be called
    // then.
    if (rows.size() > filter.limit && !page.records.empty()) {
        // Taken from the last record shown, not from the extra row: the next page starts strictly
        // after the cursor, so using the extra row would skip it.
        page.nextCursor = page.records.back().at + "|" + page.records.back().id;
    }
    return page;
}

// Counts over records with `from` <= at < `before`; an unset bound leaves that side open. Feedback
// and decisions are chosen by their record's time, not their own, so one given after `before`
// still counts for a record inside the range.
StoreStats RecordStore::stats(const std::optional<std::string>& from, const std::optional<std::string>& before)
{
    // "~" sorts after every time.
    const std::vector<SqlValue> range { from.value_or(""), before.value_or("~") };
    StoreStats stats;
    // Keyed by kind and rule, so that the separate queries below add to the same entry. Its sorted
    // order also settles ties in the sorts further down.
    std::map<std::pair<std::string, std::string>, RuleStats> rules;
    for (const auto& row : m_connection->query(
             "SELECT f.kind, f.rule, COUNT(*) FROM review_findings f JOIN review_records r ON r.id = f.record_id "
             "WHERE r.at >= $1 AND r.at < $2 AND f.kind <> 'notice' GROUP BY f.kind, f.rule",
             range)) {
        RuleStats& rule = rules[{ text(row[0]), text(row[1]) }];
        rule.kind = text(row[0]);
        rule.rule = text(row[1]);
        // Assigns rather than adds, so this loop has to run before the next one, which increments
        // the same counter.
        rule.shown = number(row[2]);
    }
    // NULL findings are those the query above counted, so no record is counted twice. A rule with
    // 5 findings in old rows and 3 in packed ones ends at 8.
    for (const auto& row : m_connection->query("SELECT findings FROM review_records WHERE at >= $1 AND at < $2 AND "
                                               "finding_count > 0 AND findings IS NOT NULL",
                                               range)) {
        for (const FindingRecord& finding : findingsOf(text(row[0]))) {
            if (finding.kind != "notice") {
                RuleStats& rule = rules[{ finding.kind, finding.rule }];
                rule.kind = finding.kind;
                rule.rule = finding.rule;
                ++rule.shown;
            }
        }
    }
    std::map<std::pair<std::string, std::string>, std::map<std::string, std::int64_t>> reasons;
    // Goes through review_cards, which holds the cards of both layouts since schema version 2. The
    // reason is the display text, or the code where that is NULL, or empty where both are.
    for (const auto& row : m_connection->query(
             "SELECT f.kind, f.rule, fb.outcome, COALESCE(fb.override_display, fb.override_code, ''), COUNT(*) FROM "
             "card_feedback fb JOIN review_cards f ON f.card_uuid = fb.card_uuid JOIN review_records r ON r.id = "
             "f.record_id WHERE r.at >= $1 AND r.at < $2 AND f.kind <> 'notice' GROUP BY f.kind, f.rule, fb.outcome, "
             "COALESCE(fb.override_display, fb.override_code, '')",
             range)) {
        const std::pair key { text(row[0]), text(row[1]) };
        RuleStats& rule = rules[key];
        rule.kind = key.first;
        rule.rule = key.second;
        const std::int64_t count = number(row[4]);
        if (text(row[2]) == "accepted") {
            rule.accepted += count;
        } else {
            // An outcome other than "accepted" counts as overridden. Without a reason it is left
            // out of `reasons`, so the reasons of a rule can add up to less than its overridden
            // count.
            rule.overridden += count;
            if (!text(row[3]).empty()) {
                reasons[key][text(row[3])] += count;
            }
        }
    }
    for (auto& [key, rule] : rules) {
        for (const auto& reason : reasons[key]) {
            rule.reasons.push_back(reason);
        }
        // Most frequent first. The reasons come out of a map in text order, and the stable sort
        // keeps that order for equal counts.
        std::stable_sort(rule.reasons.begin(), rule.reasons.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        // Empties the map's entry, so `rules` is not to be read after this loop.
        stats.rules.push_back(std::move(rule));
    }
    std::stable_sort(stats.rules.begin(), stats.rules.end(),
                     [](const RuleStats& a, const RuleStats& b) { return a.shown > b.shown; });
    // The first 10 characters of a time are its date, "2026-12-15" for example. A day without
    // records has no row and so no entry, rather than one with zeros.
    for (const auto& row : m_connection->query(
             "SELECT substr(at, 1, 10), COUNT(*), SUM(CASE WHEN finding_count > 0 THEN 1 ELSE 0 END) FROM "
             "review_records WHERE at >= $1 AND at < $2 GROUP BY substr(at, 1, 10) ORDER BY substr(at, 1, 10)",
             range)) {
        stats.days.push_back({ text(row[0]), number(row[1]), number(row[2]) });
    }
    std::vector<double> waits;
    // MIN takes the first decision when a record has several. The inner join leaves out records
    // that have none.
    for (const auto& row : m_connection->query(
             "SELECT r.at, MIN(d.at) FROM review_records r JOIN review_decisions d ON d.record_id = r.id WHERE r.at >= "
             "$1 AND r.at < $2 GROUP BY r.id, r.at",
             range)) {
        const auto reviewed = secondsOf(text(row[0]));
        const auto decided = secondsOf(text(row[1]));
        if (reviewed && decided) {
            // A decision stamped earlier than its review, as differing clocks can cause, counts as
            // a wait of 0 rather than pulling the median below it.
            waits.push_back(std::max(0.0, *decided - *reviewed));
        }
    }
    // Counts the waits that could be worked out; a record with an unreadable time is missing from
    // it.
    stats.decided = static_cast<std::int64_t>(waits.size());
    if (!waits.empty()) {
        std::sort(waits.begin(), waits.end());
        const std::size_t middle = waits.size() / 2;
        // An odd count has a middle: 10, 20, 90 gives index 1, so 20. An even one takes the mean
        // of the two around it: 10, 20, 40, 90 gives (20 + 40) / 2 = 30. With no waits the median
        // keeps its initial value.
        stats.medianSecondsToDecision
            = waits.size() % 2 == 1 ? waits[middle] : (waits[middle - 1] + waits[middle]) / 2.0;
    }
    return stats;
}

// Removes the records strictly older than `time`, with the rows that refer to them, in one
// transaction; a record of exactly that time stays. Entries of account_events stay too, even where
// they name a removed record.
std::int64_t RecordStore::removeBefore(const std::string& time)
{
    SqlTransaction transaction(*m_connection);
    // Selects the old records anew for each table, so review_records has to be emptied last: once
    // its rows were gone this would find nothing, and the foreign keys stand against removing them
    // first. A new table that refers to review_records needs its own DELETE here.
    const std::string old = "SELECT id FROM review_records WHERE at < $1";
    m_connection->run("DELETE FROM card_feedback WHERE record_id IN (" + old + ")", { time });
    m_connection->run("DELETE FROM record_holds WHERE record_id IN (" + old + ")", { time });
    m_connection->run("DELETE FROM record_appeals WHERE record_id IN (" + old + ")", { time });
    m_connection->run("DELETE FROM review_decisions WHERE record_id IN (" + old + ")", { time });
    m_connection->run("DELETE FROM review_findings WHERE record_id IN (" + old + ")", { time });
    m_connection->run("DELETE FROM review_cards WHERE record_id IN (" + old + ")", { time });
    // The result is the number of records alone, without the rows removed from the other tables.
    const std::int64_t removed = m_connection->run("DELETE FROM review_records WHERE at < $1", { time });
    transaction.commit();
    return removed;
}

} // namespace pylo::serve
