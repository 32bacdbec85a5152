#pragma once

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
    std::string_view type; // INTEGER, TEXT or BLOB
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

const TableDefinition& referenceTable(std::string_view name);

// SQLite keeps index names per database, so the stored name is the table name,
// an underscore and the documented index name ("kdctoclass_i_drugcode1").
std::string storedIndexName(const TableDefinition& table, const IndexDefinition& index);

void createReferenceTables(SQLite::Database& db);
void createReferenceIndexes(SQLite::Database& db);

// Throws DataError naming the first missing table or column.
void checkReferenceSchema(SQLite::Database& db, const std::string& path);

} // namespace pylo::data
