/*
 * Reads and edits the two drug lists, kept in the tables tmp_par and tmp_inte of the work
 * database. The append methods return a rowid, the row readers deliver it with each row, and
 * deleteRow, setSymptoms and setRoute take it to find their row. Every query runs inside guarded,
 * which turns SQLite exceptions into DataError. Nothing is cached, so each call sees the tables as
 * they are.
 */
#include "data/DrugListTables.h"

#include "data/AsciiCase.h"
#include "data/DataError.h"
#include "data/WorkDatabase.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <array>

namespace pylo::data {

namespace {

// SQL cannot bind a table name, so it is joined into the statement text; it can only be one of
// these two constants.
const char* tableOf(DrugList list)
{
    return list == DrugList::History ? "tmp_par" : "tmp_inte";
}

// Only SQLite exceptions are translated. A DataError thrown inside run passes through with its own
// message.
template<typename Run> auto guarded(const std::string& what, WorkDatabase& database, Run run)
{
    try {
        return run();
    } catch (const SQLite::Exception& e) {
        throw DataError(what + " in " + database.path() + ": " + e.what());
    }
}

std::string columnText(SQLite::Statement& statement, int column)
{
    // NULL and an empty text both come back as an empty string.
    return statement.getColumn(column).isNull() ? std::string() : statement.getColumn(column).getString();
}

} // namespace

// The whole code is compared with kAllSymptomsCode first. Any other code is read as flags by
// position: "101000" gives "药疹;哮喘", and "100001" with the other text "发热" gives "药疹;其他反应:发热".
std::string symptomListText(std::string_view sParID, std::string_view otherText)
{
    if (sParID == kAllSymptomsCode) {
        std::string all(kAllSymptomsText);
        if (!otherText.empty()) {
            all += ':';
            all += otherText;
        }
        return all;
    }
    // Must stay the index of "其他反应" in kShortNames, the one entry that carries the free text.
    constexpr std::size_t kOtherIndex = 5;
    static constexpr std::array<std::string_view, 6> kShortNames { "药疹", "休克", "哮喘", "恶心", "贫血", "其他反应" };
    std::string text;
    // A short code leaves the missing flags unset, and characters past the sixth are ignored. Only
    // '1' counts as set.
    for (std::size_t i = 0; i < kShortNames.size() && i < sParID.size(); ++i) {
        if (sParID[i] == '1') {
            if (!text.empty()) {
                text += ';';
            }
            text += kShortNames[i];
            // The free text is dropped when the sixth flag is not set.
            if (i == kOtherIndex && !otherText.empty()) {
                text += ':';
                text += otherText;
            }
        }
    }
    return text;
}

// Keeps a reference only, so the database must outlive this object.
DrugListTables::DrugListTables(WorkDatabase& database)
    : m_database(database)
{
}

std::vector<HistoryRow> DrugListTables::historyRows()
{
    return guarded("tmp_par cannot be read", m_database, [&] {
        SQLite::Statement query(
            m_database.database(),
            "SELECT rowid, drugcode1, drugname, sParID, spar, sotherpar FROM tmp_par ORDER BY rowid");
        std::vector<HistoryRow> rows;
        while (query.executeStep()) {
            // The column numbers follow the SELECT list above and must change with it. A NULL
            // drugcode1 reads as 0.
            rows.push_back({ query.getColumn(0).getInt64(), query.getColumn(1).getInt(), columnText(query, 2),
                             columnText(query, 3), columnText(query, 4), columnText(query, 5) });
        }
        return rows;
    });
}

std::vector<PrescriptionRow> DrugListTables::prescriptionRows()
{
    return guarded("tmp_inte cannot be read", m_database, [&] {
        SQLite::Statement query(m_database.database(),
                                "SELECT rowid, drugcode1, drugname, iroute, sroute FROM tmp_inte ORDER BY rowid");
        std::vector<PrescriptionRow> rows;
        while (query.executeStep()) {
            // As in historyRows, the numbers follow the SELECT list; a NULL iroute reads as 0.
            rows.push_back({ query.getColumn(0).getInt64(), query.getColumn(1).getInt(), columnText(query, 2),
                             query.getColumn(3).getInt(), columnText(query, 4) });
        }
        return rows;
    });
}

std::int64_t DrugListTables::rowCount(DrugList list)
{
    const std::string table = tableOf(list);
    return guarded(table + " cannot be read", m_database, [&] {
        SQLite::Statement query(m_database.database(), "SELECT count(*) FROM " + table);
        // count(*) yields exactly one row even for an empty table, so the result of the step needs
        // no check.
        query.executeStep();
        return query.getColumn(0).getInt64();
    });
}

// Compares in C++ so that the same ASCII-only folding applies as elsewhere in the data layer, and
// stops at the first match. A NULL name counts as empty and so matches an empty search name.
bool DrugListTables::historyHasName(std::string_view name)
{
    return guarded("tmp_par cannot be read", m_database, [&] {
        SQLite::Statement query(m_database.database(), "SELECT drugname FROM tmp_par ORDER BY rowid");
        while (query.executeStep()) {
            if (equalsIgnoringLetterCase(columnText(query, 0), name)) {
                return true;
            }
        }
        return false;
    });
}

// A new row starts with all symptoms selected and no free text; setSymptoms narrows it later.
std::int64_t DrugListTables::appendHistory(std::int32_t drugcode1, std::string_view drugname)
{
    return guarded("a row cannot be added to tmp_par", m_database, [&] {
        SQLite::Statement insert(m_database.database(),
                                 "INSERT INTO tmp_par (drugcode1, drugname, sParID, spar, sotherpar) "
                                 "VALUES (?, ?, ?, ?, '')");
        insert.bind(1, drugcode1);
        // This bind copies the string, so the temporary may go before exec runs.
        insert.bind(2, std::string(drugname));
        insert.bind(3, std::string(kAllSymptomsCode));
        insert.bind(4, std::string(kAllSymptomsText));
        insert.exec();
        // SQLite keeps this value per connection, so it must be read before another insert on the
        // same one.
        return m_database.database().getLastInsertRowid();
    });
}

// Works as appendHistory does, with all routes as the starting choice until setRoute changes it.
std::int64_t DrugListTables::appendPrescription(std::int32_t drugcode1, std::string_view drugname)
{
    return guarded("a row cannot be added to tmp_inte", m_database, [&] {
        SQLite::Statement insert(m_database.database(),
                                 "INSERT INTO tmp_inte (drugcode1, drugname, iroute, sroute) VALUES (?, ?, ?, ?)");
        insert.bind(1, drugcode1);
        insert.bind(2, std::string(drugname));
        insert.bind(3, kAllRoutesCode);
        insert.bind(4, std::string(kAllRoutesText));
        insert.exec();
        return m_database.database().getLastInsertRowid();
    });
}

// A rowid that no longer exists is no error here, unlike in setSymptoms and setRoute: the row is
// gone either way.
void DrugListTables::deleteRow(DrugList list, std::int64_t rowid)
{
    const std::string table = tableOf(list);
    guarded("a row cannot be deleted from " + table, m_database, [&] {
        SQLite::Statement remove(m_database.database(), "DELETE FROM " + table + " WHERE rowid = ?");
        remove.bind(1, rowid);
        remove.exec();
    });
}

void DrugListTables::clear(DrugList list)
{
    const std::string table = tableOf(list);
    // Without a WHERE clause all rows go, but the table itself stays for later appends.
    guarded(table + " cannot be emptied", m_database, [&] { m_database.database().exec("DELETE FROM " + table); });
}

// The three values are stored as given. Nothing here checks that spar matches sParID, so the
// caller must pass a text that fits the code.
void DrugListTables::setSymptoms(std::int64_t rowid, std::string_view sParID, std::string_view spar,
                                 std::string_view sotherpar)
{
    guarded("the symptoms cannot be written to tmp_par", m_database, [&] {
        SQLite::Statement update(m_database.database(),
                                 "UPDATE tmp_par SET sParID = ?, spar = ?, sotherpar = ? WHERE rowid = ?");
        update.bind(1, std::string(sParID));
        update.bind(2, std::string(spar));
        update.bind(3, std::string(sotherpar));
        update.bind(4, rowid);
        // exec returns the number of rows changed. SQLite also counts a row whose new values equal
        // the old ones, so 0 means that no row has this rowid.
        if (update.exec() != 1) {
            throw DataError("the symptoms cannot be written: row " + std::to_string(rowid) + " of tmp_par is gone");
        }
    });
}

// Writes the code and its text together; as with setSymptoms, the caller must see that they agree.
void DrugListTables::setRoute(std::int64_t rowid, std::int32_t iroute, std::string_view sroute)
{
    guarded("the route cannot be written to tmp_inte", m_database, [&] {
        SQLite::Statement update(m_database.database(), "UPDATE tmp_inte SET iroute = ?, sroute = ? WHERE rowid = ?");
        update.bind(1, iroute);
        update.bind(2, std::string(sroute));
        update.bind(3, rowid);
        // The same test as in setSymptoms: an update that finds no row is reported instead of
        // being lost silently.
        if (update.exec() != 1) {
            throw DataError("the route cannot be written: row " + std::to_string(rowid) + " of tmp_inte is gone");
        }
    });
}

} // namespace pylo::data
