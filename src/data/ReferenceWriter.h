#pragma once

#include "data/FieldValue.h"
#include "data/GbkCodec.h"
#include "data/ReferenceRows.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pylo::data {

// Writes a new reference database: the tables first, rows in the order given,
// the indexes when finished. Builds the demo database and test fixtures.
class ReferenceWriter
{
public:
    using Row = std::vector<std::pair<std::string, FieldValue>>; // column name -> value

    // Creates the file, which must not exist yet. Throws DataError.
    explicit ReferenceWriter(const std::string& path);
    ~ReferenceWriter();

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
    GbkCodec m_codec;
};

FieldValue integerValue(std::int64_t value);
FieldValue textValue(std::string value);

} // namespace pylo::data
