#pragma once

#include "data/FieldValue.h"
#include "data/GbkCodec.h"
#include "data/ReferenceRows.h"
#include "data/ReferenceSchema.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

struct sqlite3_stmt;

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pylo::data {

// Writes a new reference database: the tables first, rows in the order given,
// the indexes when finished. Builds the demo database and test fixtures.
class ReferenceWriter
{
public:
    using Row = std::vector<std::pair<std::string, FieldValue>>; // column name -> value

    // Inserts the rows of one table with a fixed list of columns, the values
    // set by the column's position in that list. For bulk loads: the statement
    // is prepared once and text and bytes are not copied.
    class TableInserter
    {
    public:
        TableInserter(SQLite::Database& db, const std::string& table, const std::vector<std::string>& columns);
        ~TableInserter();
        TableInserter(const TableInserter&) = delete;
        TableInserter& operator=(const TableInserter&) = delete;

        void setInteger(std::size_t column, std::int64_t value);
        void setReal(std::size_t column, double value);
        // UTF-8 text and raw bytes (BLOB); they must stay valid until insert().
        void setText(std::size_t column, std::string_view text);
        void setBytes(std::size_t column, std::string_view bytes);

        // Writes the row; a column not set since the last row is NULL.
        void insert();

    private:
        [[noreturn]] void fail(const std::string& what) const;
        void check(int resultCode, std::size_t column) const;

        std::string m_table;
        std::vector<std::string> m_columns;
        sqlite3_stmt* m_statement = nullptr;
    };

    // Creates the file, which must not exist yet or be empty, with the extra
    // columns given for each table. Throws DataError.
    explicit ReferenceWriter(const std::string& path, const ExtraColumns& extraColumns = {});
    ~ReferenceWriter();

    // The inserter of a table and column list; made once, kept until finish().
    // Column names are quoted, so any extra column can be named.
    TableInserter& inserter(const std::string& table, const std::vector<std::string>& columns);

    void insert(const std::string& table, const Row& row);

    // A text row of interaction_text or partext: the UTF-8 text is stored as
    // scrambled GBK, as the program reads it.
    void insertPairText(PairTextTable table, std::int32_t class1, std::int32_t class2, const std::string& textType,
                        const std::string& text);

    // The same with the stored bytes given as they are.
    void insertStoredPairText(PairTextTable table, std::int32_t class1, std::int32_t class2,
                              const std::string& textType, const std::string& storedBytes);

    // Creates the indexes and commits.
    void finish();

private:
    SQLite::Statement& statementFor(const std::string& table, const Row& row);

    SQLite::Database m_db;
    std::unique_ptr<SQLite::Transaction> m_transaction;
    std::map<std::string, std::unique_ptr<SQLite::Statement>> m_statements;
    std::map<std::pair<std::string, std::vector<std::string>>, std::unique_ptr<TableInserter>> m_inserters;
    GbkCodec m_codec;
};

FieldValue integerValue(std::int64_t value);
FieldValue textValue(std::string value);

} // namespace pylo::data
