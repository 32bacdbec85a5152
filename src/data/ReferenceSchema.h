#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace SQLite {
class Database;
}

namespace pylo::data {

struct ColumnDefinition
{
    std::string_view name;
    std::string_view type; // INTEGER, REAL, TEXT or BLOB
};

struct IndexDefinition
{
    std::string_view name; // the index name the program's documentation uses
    std::string_view columns;
};

struct TableDefinition
{
    std::string_view name;
    std::vector<ColumnDefinition> columns;
    std::vector<IndexDefinition> indexes;
};

// The eleven reference tables with every column the program reads.
const std::vector<TableDefinition>& referenceTables();

// The tables of the duplicate-therapy check: ATC codes of the drugs, the
// rules by ATC prefix and the rules' texts. Optional: a database without them
// (older files, the original tables converted) is read as before, and finds
// only duplicates of the same ingredient.
const std::vector<TableDefinition>& duplicateTherapyTables();
bool isDuplicateTherapyTable(std::string_view name);

// The tables of the dose check: the rules of each drug (limits by age band,
// body weight and renal band; pregnancy, lactation and age restrictions) and
// the rules' texts. Optional as the duplicate-therapy tables are: a database
// without them reviews as before.
const std::vector<TableDefinition>& doseRuleTables();
bool isDoseRuleTable(std::string_view name);

// Whether a database may lack the table as a whole.
bool isOptionalTable(std::string_view name);

// A table of any of the lists.
const TableDefinition& referenceTable(std::string_view name);

// SQLite keeps index names per database, so the stored name is the table name,
// an underscore and the documented index name ("kdctoclass_i_drugcode1").
std::string storedIndexName(const TableDefinition& table, const IndexDefinition& index);

// A column a table holds beyond those the program reads, such as a field of
// the original tables carried over so that nothing of them is lost.
struct ExtraColumn
{
    std::string name;
    std::string type; // INTEGER, REAL, TEXT or BLOB
};

// Extra columns by table name (spelt as in referenceTables()).
using ExtraColumns = std::map<std::string, std::vector<ExtraColumn>>;

// A name as an SQL identifier: in double quotes, inner quotes doubled.
std::string quoteIdentifier(std::string_view name);

// Creates the eleven tables and the optional tables, each with its extra columns after the ones the
// program reads. Throws DataError for an unknown table or one given twice, an
// extra column without a name or of another type, or a column name used twice
// (letter case ignored).
void createReferenceTables(SQLite::Database& db, const ExtraColumns& extraColumns = {});
void createReferenceIndexes(SQLite::Database& db);

// Throws DataError naming the first missing table or column; an optional
// table may be missing as a whole.
void checkReferenceSchema(SQLite::Database& db, const std::string& path);

} // namespace pylo::data
