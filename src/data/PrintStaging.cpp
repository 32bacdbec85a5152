/*
 * Writes findings into the print staging tables and reads them back for a report. The clear and
 * insert methods hand a statement to run, which turns an exception into false; readRows gathers
 * the four tables and throws instead. Inserts append to what is there, so rows of an earlier
 * report stay in the result until their table is cleared.
 */
#include "data/PrintStaging.h"

#include "data/AsciiCase.h"
#include "data/DataError.h"
#include "data/WorkDatabase.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <array>

namespace pylo::data {

namespace {

// Lower case, because ClearPrintTable compares these with the lowered name.
constexpr std::array<std::string_view, 4> kStagingTables { "tmp_ddprt", "tmp_dfprt", "tmp_parprt", "tmp_dupprt" };

// The table name goes into the statement as it is, so callers must pass a fixed name. The column
// order has to match the field order of InteractionPrintRow, which is filled by position.
std::vector<InteractionPrintRow> readInteractionRows(SQLite::Database& db, const char* table)
{
    std::vector<InteractionPrintRow> rows;
    SQLite::Statement query(
        db, std::string("select sdrug, srate, sgrade, sdoc, scontent from ") + table + " order by rowid");
    while (query.executeStep()) {
        rows.push_back({ query.getColumn(0).getString(), query.getColumn(1).getString(), query.getColumn(2).getString(),
                         query.getColumn(3).getString(), query.getColumn(4).getString() });
    }
    return rows;
}

} // namespace

PrintStaging::PrintStaging(WorkDatabase& work)
    : m_work(work)
{
}

bool PrintStaging::ClearPrintTable(std::string_view name)
{
    // The name becomes part of the statement, so only the staging tables are accepted.
    const std::string lower = lowerAscii(name);
    // "TMP_DDPRT" has become "tmp_ddprt" here and is found; a name outside the list never reaches
    // the database.
    if (std::find(kStagingTables.begin(), kStagingTables.end(), lower) == kStagingTables.end()) {
        return false;
    }
    return run("delete from " + lower, {});
}

bool PrintStaging::StageDDRow(const InteractionPrintRow& row)
{
    return run("insert into tmp_ddprt( sdrug,srate,sgrade ,sdoc,scontent )values (:text0,:text1,:text2,:text3,:text4)",
               { row.sdrug, row.srate, row.sgrade, row.sdoc, row.scontent });
}

bool PrintStaging::StageDFRow(const InteractionPrintRow& row)
{
    return run("insert into tmp_dfprt( sdrug,srate,sgrade ,sdoc,scontent )values (:text0,:text1,:text2,:text3,:text4)",
               { row.sdrug, row.srate, row.sgrade, row.sdoc, row.scontent });
}

bool PrintStaging::StageParRow(const ReactionPrintRow& row)
{
    // SQLite ignores letter case in column names, so sSymptom here is the ssymptom that readRows
    // selects.
    return run("insert into tmp_parprt( sdrug,sParDrug,sSymptom )values (:text0,:text1,:text2)",
               { row.sdrug, row.spardrug, row.ssymptom });
}

bool PrintStaging::StageDupRow(const InteractionPrintRow& row)
{
    return run("insert into tmp_dupprt( sdrug,srate,sgrade ,sdoc,scontent )values (:text0,:text1,:text2,:text3,:text4)",
               { row.sdrug, row.srate, row.sgrade, row.sdoc, row.scontent });
}

bool PrintStaging::run(const std::string& statement, const std::vector<std::string>& values)
{
    try {
        SQLite::Database& db = m_work.database();
        // The transaction rolls back when it goes without a commit.
        SQLite::Transaction transaction(db);
        SQLite::Statement query(db, statement);
        for (std::size_t i = 0; i < values.size(); ++i) {
            // SQLite counts parameters from 1 in order of first appearance, so values[0] goes to
            // :text0. The order of the values decides, not the parameter names.
            query.bind(static_cast<int>(i + 1), values[i]);
        }
        query.exec();
        // A failing commit also throws and ends as false.
        transaction.commit();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

PrintRows PrintStaging::readRows()
{
    try {
        SQLite::Database& db = m_work.database();
        // Filled locally, so a failure in a later table discards the rows already read.
        PrintRows rows;
        rows.drugDrug = readInteractionRows(db, "tmp_ddprt");
        rows.drugFood = readInteractionRows(db, "tmp_dfprt");
        SQLite::Statement query(db, "select sdrug, spardrug, ssymptom from tmp_parprt order by rowid");
        while (query.executeStep()) {
            rows.reactions.push_back(
                { query.getColumn(0).getString(), query.getColumn(1).getString(), query.getColumn(2).getString() });
        }
        rows.duplicates = readInteractionRows(db, "tmp_dupprt");
        return rows;
    } catch (const SQLite::Exception& e) {
        throw DataError("the print staging tables of " + m_work.path() + " cannot be read: " + e.what());
    }
}

} // namespace pylo::data
