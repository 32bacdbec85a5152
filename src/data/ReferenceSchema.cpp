/*
 * Keeps the layout of the reference database as static lists and turns them into SQL. Creation and
 * checking walk the same lists, so a column added to one is both written into new databases and
 * demanded of those that are opened. A new database is made in two steps, createReferenceTables
 * and later createReferenceIndexes, so that the rows can be loaded in between. Table and column
 * names are matched without regard to letter case, as SQLite matches them. A faulty layout is
 * reported as DataError, while a failing SQL statement surfaces as SQLite's own exception.
 */
#include "data/ReferenceSchema.h"

#include "data/AsciiCase.h"
#include "data/DataError.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>

namespace pylo::data {

// Built on the first call and kept until the program ends, so references to its entries stay
// valid. The order is that of creation and of checking, and so decides which missing table a
// failed check names. Names go into the SQL unquoted and must be plain identifiers; the columns of
// an index are one string, such as "drugclass1, drugclass2", pasted in as it stands.
const std::vector<TableDefinition>& referenceTables()
{
    static const std::vector<TableDefinition> tables = {
        { "C_nametokdc",
          { { "drugcode1", "INTEGER" },
            { "drugcode2", "TEXT" },
            { "drugcode3", "TEXT" },
            { "activitycode", "TEXT" },
            { "adminroutecode", "TEXT" },
            { "countrycode", "TEXT" },
            { "needname", "TEXT" },
            { "nametype", "TEXT" },
            { "drugname", "TEXT" },
            { "searchname", "TEXT" },
            { "drugname_p", "TEXT" },
            { "needkind", "TEXT" } },
          { { "i_drugname_p", "drugname_p" },
            { "i_searchname", "searchname" },
            { "i_drugname", "drugname" },
            { "i_drugcode1", "drugcode1" } } },
        { "C_administrationroute",
          { { "adminroutedesc", "TEXT" }, { "activitycode", "INTEGER" } },
          { { "i_adminroutedesc", "adminroutedesc" } } },
        { "kdctoclass",
          { { "drugcode1", "INTEGER" }, { "drugclass", "INTEGER" } },
          { { "i_drugcode1", "drugcode1" } } },
        { "interactions",
          { { "drugclass1", "INTEGER" },
            { "drugclass2", "INTEGER" },
            { "interactiontype", "TEXT" },
            { "drug1oral", "INTEGER" },
            { "drug1topical", "INTEGER" },
            { "drug1systemic", "INTEGER" },
            { "drug2oral", "INTEGER" },
            { "drug2topical", "INTEGER" },
            { "drug2systemic", "INTEGER" },
            { "onsetcode", "TEXT" },
            { "severitycode", "TEXT" },
            { "documentationcode", "TEXT" } },
          { { "i_drugclass12", "drugclass1, drugclass2" }, { "i_drugclass1", "drugclass1" } } },
        { "interaction_text",
          { { "drugclass1", "INTEGER" }, { "drugclass2", "INTEGER" }, { "texttype", "TEXT" }, { "c_text", "BLOB" } },
          { { "i_drugclass12texttype", "drugclass1, drugclass2, texttype" },
            { "i_drugclass12", "drugclass1, drugclass2" } } },
        { "parclass", { { "drugcode1", "INTEGER" }, { "drugclass", "INTEGER" } }, { { "i_drugcode1", "drugcode1" } } },
        { "parmain",
          { { "drugclass1", "INTEGER" },
            { "drugclass2", "INTEGER" },
            { "symptom1", "INTEGER" },
            { "symptom2", "INTEGER" },
            { "symptom3", "INTEGER" },
            { "symptom4", "INTEGER" },
            { "symptom5", "INTEGER" },
            { "symptom6", "INTEGER" } },
          { { "i_drugclass12", "drugclass1, drugclass2" }, { "i_drugclass1", "drugclass1" } } },
        { "partoingredient",
          { { "drugcode1", "INTEGER" }, { "drugclass", "INTEGER" }, { "ingredient", "INTEGER" } },
          { { "i_drugcode1", "drugcode1" } } },
        { "partext",
          { { "drugclass1", "INTEGER" }, { "drugclass2", "INTEGER" }, { "texttype", "TEXT" }, { "c_text", "BLOB" } },
          { { "i_drugclass12texttype", "drugclass1, drugclass2, texttype" } } },
        { "pardrug",
          { { "drugcode1", "INTEGER" }, { "drugclass1", "INTEGER" }, { "drugclass2", "INTEGER" } },
          { { "i_drugclass12", "drugclass1, drugclass2" } } },
        { "kdctoname",
          { { "drugcode1", "INTEGER" }, { "drugcode2", "TEXT" }, { "c_drugname", "TEXT" } },
          { { "i_drugcode1", "drugcode1" } } },
    };
    return tables;
}

// A table in this list may be absent from an opened database, yet createReferenceTables still
// creates it in a new one. The text column is TEXT here, where interaction_text and partext
// declare a BLOB.
const std::vector<TableDefinition>& duplicateTherapyTables()
{
    static const std::vector<TableDefinition> tables = {
        { "drugatc", { { "drugcode1", "INTEGER" }, { "atccode", "TEXT" } }, { { "i_drugcode1", "drugcode1" } } },
        { "duplicategroup",
          { { "atcprefix", "TEXT" },
            { "groupname", "TEXT" },
            { "drugoral", "INTEGER" },
            { "drugtopical", "INTEGER" },
            { "drugsystemic", "INTEGER" },
            { "onsetcode", "TEXT" },
            { "severitycode", "TEXT" },
            { "documentationcode", "TEXT" } },
          { { "i_atcprefix", "atcprefix" } } },
        { "duplicategroup_text",
          { { "atcprefix", "TEXT" }, { "texttype", "TEXT" }, { "c_text", "TEXT" } },
          { { "i_atcprefixtexttype", "atcprefix, texttype" } } },
    };
    return tables;
}

// A name that is in no list gives false, not an error.
bool isDuplicateTherapyTable(std::string_view name)
{
    return std::ranges::any_of(duplicateTherapyTables(), [&](const TableDefinition& table) {
        return equalsIgnoringLetterCase(table.name, name);
    });
}

// Optional tables are checked one by one, so a database holding doserule without doserule_text
// passes. A table that is there must have the columns listed here.
const std::vector<TableDefinition>& doseRuleTables()
{
    static const std::vector<TableDefinition> tables = {
        { "doserule",
          { { "ruleid", "TEXT" },
            { "drugcode1", "INTEGER" },
            { "drugoral", "INTEGER" },
            { "drugtopical", "INTEGER" },
            { "drugsystemic", "INTEGER" },
            { "kind", "TEXT" },
            { "population", "TEXT" },
            { "agemin", "REAL" },
            { "agemax", "REAL" },
            { "crclmin", "REAL" },
            { "crclmax", "REAL" },
            { "doseunit", "TEXT" },
            { "singlemax", "REAL" },
            { "dailymax", "REAL" },
            { "dailymin", "REAL" },
            { "minintervalh", "REAL" },
            { "restriction", "TEXT" },
            { "severitycode", "TEXT" },
            { "documentationcode", "TEXT" } },
          { { "i_drugcode1", "drugcode1" } } },
        { "doserule_text",
          { { "ruleid", "TEXT" }, { "texttype", "TEXT" }, { "c_text", "TEXT" } },
          { { "i_ruleidtexttype", "ruleid, texttype" } } },
    };
    return tables;
}

bool isDoseRuleTable(std::string_view name)
{
    return std::ranges::any_of(
        doseRuleTables(), [&](const TableDefinition& table) { return equalsIgnoringLetterCase(table.name, name); });
}

// A further group of optional tables has to be added here as well as in referenceTable and
// allTables. If it were left out here, checkReferenceSchema would reject databases that lack it.
bool isOptionalTable(std::string_view name)
{
    return isDuplicateTherapyTable(name) || isDoseRuleTable(name);
}

const TableDefinition& referenceTable(std::string_view name)
{
    // The loop goes over pointers because a braced list of the vectors themselves would hold
    // copies, and the returned reference would then dangle.
    for (const auto* tables : { &referenceTables(), &duplicateTherapyTables(), &doseRuleTables() }) {
        for (const auto& table : *tables) {
            if (equalsIgnoringLetterCase(table.name, name)) {
                return table;
            }
        }
    }
    // createReferenceTables relies on this exception to refuse extra columns for an unknown table.
    throw DataError("unknown reference table '" + std::string(name) + "'");
}

namespace {

// Required tables come first, then the duplicate-therapy and dose tables. The result is a copy,
// but its names are views of string literals and outlive it.
std::vector<TableDefinition> allTables()
{
    std::vector<TableDefinition> tables = referenceTables();
    tables.insert(tables.end(), duplicateTherapyTables().begin(), duplicateTherapyTables().end());
    tables.insert(tables.end(), doseRuleTables().begin(), doseRuleTables().end());
    return tables;
}

} // namespace

// The table name is needed because tables share index names: interactions and parmain both define
// i_drugclass12, which become interactions_i_drugclass12 and parmain_i_drugclass12.
std::string storedIndexName(const TableDefinition& table, const IndexDefinition& index)
{
    return std::string(table.name) + "_" + std::string(index.name);
}

// For example, the five characters of dose" become "dose""" with the outer quotes added.
std::string quoteIdentifier(std::string_view name)
{
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

// Works in two passes. The first checks the extra columns of each table given, the second creates
// the tables, so a rejected extra column leaves the database without any new table.
void createReferenceTables(SQLite::Database& db, const ExtraColumns& extraColumns)
{
    std::vector<std::string_view> tablesSeen;
    for (const auto& [tableName, columns] : extraColumns) {
        const TableDefinition& table = referenceTable(tableName);
        // The map tells its keys apart by letter case, so "parmain" and "Parmain" can both be
        // present. Both resolve to the same definition, and comparing its name finds the
        // repetition.
        if (std::ranges::find(tablesSeen, table.name) != tablesSeen.end()) {
            throw DataError("the extra columns of table '" + std::string(table.name) + "' are given twice");
        }
        tablesSeen.push_back(table.name);
        // Starts with the columns the program reads and grows with each accepted extra, so one
        // search finds a clash with either.
        std::vector<std::string_view> names;
        for (const auto& column : table.columns) {
            names.push_back(column.name);
        }
        for (const auto& column : columns) {
            if (column.name.empty()) {
                throw DataError("table '" + std::string(table.name) + "': an extra column has no name");
            }
            // The type is pasted into the SQL as given, so it must match one of these spellings
            // exactly: "TEXT" passes, "text" does not.
            static constexpr std::string_view kTypes[] = { "INTEGER", "REAL", "TEXT", "BLOB" };
            if (std::ranges::find(kTypes, column.type) == std::end(kTypes)) {
                throw DataError("table '" + std::string(table.name) + "': column '" + column.name + "' has the type '"
                                + column.type + "', not INTEGER, REAL, TEXT or BLOB");
            }
            // SQLite ignores letter case in column names, so an extra "DrugClass" in kdctoclass
            // would make its CREATE TABLE fail. Finding it here gives a message that names both
            // table and column.
            const bool repeated = std::ranges::any_of(
                names, [&](std::string_view name) { return equalsIgnoringLetterCase(name, column.name); });
            if (repeated) {
                throw DataError("table '" + std::string(table.name) + "' would have the column '" + column.name
                                + "' twice (letter case is ignored in column names)");
            }
            names.push_back(column.name);
        }
    }
    for (const auto& table : allTables()) {
        std::string sql = "CREATE TABLE " + std::string(table.name) + " (";
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            sql += (i ? ", " : "") + std::string(table.columns[i].name) + " " + std::string(table.columns[i].type);
        }
        // A plain map lookup would miss a key spelt in another case. The first pass has ruled out
        // two keys for one table, so the first match is the sole one.
        const auto extra = std::ranges::find_if(
            extraColumns, [&](const auto& entry) { return equalsIgnoringLetterCase(entry.first, table.name); });
        if (extra != extraColumns.end()) {
            for (const auto& column : extra->second) {
                // Extra names may hold spaces or quotes and are therefore quoted. An extra "note"
                // of type TEXT turns kdctoclass into (drugcode1 INTEGER, drugclass INTEGER, "note"
                // TEXT).
                sql += ", " + quoteIdentifier(column.name) + " " + column.type;
            }
        }
        // Without IF NOT EXISTS, a table already present makes this throw.
        db.exec(sql + ")");
    }
}

// The tables must exist, the optional ones included. Called after the rows are loaded, it sorts
// each index once instead of updating it with every insert.
void createReferenceIndexes(SQLite::Database& db)
{
    for (const auto& table : allTables()) {
        for (const auto& index : table.indexes) {
            db.exec("CREATE INDEX " + storedIndexName(table, index) + " ON " + std::string(table.name) + " ("
                    + std::string(index.columns) + ")");
        }
    }
}

// Looks at names only: column types, column order, indexes and additional columns are not
// compared.
void checkReferenceSchema(SQLite::Database& db, const std::string& path)
{
    // A view passes as well as a table, and NOCASE finds a table stored as "KDCTOCLASS".
    SQLite::Statement findTable(db,
                                "SELECT name FROM sqlite_master WHERE type IN ('table', 'view') AND name = ? "
                                "COLLATE NOCASE");
    SQLite::Statement columns(db, "SELECT name FROM pragma_table_info(?)");
    for (const auto& table : allTables()) {
        findTable.bind(1, std::string(table.name));
        if (!findTable.executeStep()) {
            // A statement that has been stepped must be reset before it is bound again, so this
            // has to precede the continue below.
            findTable.reset();
            // Older databases, and those converted from the original tables, lack them.
            if (isOptionalTable(table.name)) {
                continue;
            }
            throw DataError("reference database " + path + ": table '" + std::string(table.name) + "' is missing");
        }
        // The name is copied, in the spelling the file uses, before the reset ends access to the
        // row.
        const std::string storedName = findTable.getColumn(0).getString();
        findTable.reset();

        std::vector<std::string> present;
        columns.bind(1, storedName);
        while (columns.executeStep()) {
            present.push_back(columns.getColumn(0).getString());
        }
        // Makes the statement ready for the next table's name.
        columns.reset();
        for (const auto& column : table.columns) {
            const bool found = std::ranges::any_of(
                present, [&](const std::string& name) { return equalsIgnoringLetterCase(name, column.name); });
            if (!found) {
                throw DataError("reference database " + path + ": table '" + std::string(table.name)
                                + "' has no column '" + std::string(column.name) + "'");
            }
        }
    }
}

} // namespace pylo::data
