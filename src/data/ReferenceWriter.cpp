/*
 * Writes a new reference database: it creates the file and its tables, takes rows inside one
 * transaction, and adds the indexes and commits in finish(). Rows arrive by three routes: insert()
 * for a row of named values, insertPairText() and insertStoredPairText() for texts, and a
 * TableInserter, which binds straight through the SQLite C interface. Each route keeps its
 * prepared statements for reuse, so the SQL is parsed once per table and column list. SQLite's
 * errors are rethrown as DataError naming the table or file concerned.
 */
#include "data/ReferenceWriter.h"

#include "data/DataError.h"
#include "data/Descrambler.h"
#include "data/ReferenceSchema.h"

#include <SQLiteCpp/Exception.h>

#include <filesystem>
#include <sqlite3.h>

namespace pylo::data {

namespace {

SQLite::Database createFile(const std::string& path, const ExtraColumns& extraColumns)
{
    // An empty file is taken: the atomic writer's temporary, which holds the
    // name from the start. Anything else is never written over.
    std::error_code ec;
    // With an error code given, file_size returns the largest value on failure, so an existing
    // file whose size cannot be read is refused too.
    if (std::filesystem::exists(path, ec) && std::filesystem::file_size(path, ec) != 0) {
        throw DataError("cannot write the reference database " + path + ": the file exists already");
    }
    try {
        SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Without a journal SQLite cannot undo a half-written transaction, so the file is of use
        // only once finish() has succeeded. The journal mode has to be set here, before the
        // writer's transaction begins.
        db.exec("PRAGMA journal_mode = OFF");
        db.exec("PRAGMA synchronous = OFF");
        // Room to sort the rows of the larger tables into their indexes in memory.
        db.exec("PRAGMA cache_size = -65536");
        // A negative cache size counts KiB, so the setting above allows 64 MiB.
        db.exec("PRAGMA temp_store = MEMORY");
        createReferenceTables(db, extraColumns);
        return db;
    } catch (const SQLite::Exception& e) {
        throw DataError("cannot write the reference database " + path + ": " + e.what());
    }
}

// `index` is SQLite's parameter number, which starts at 1.
void bindValue(SQLite::Statement& statement, int index, const FieldValue& value)
{
    switch (value.kind) {
    case FieldValue::Kind::Null:
        // NULL is bound explicitly because a reset keeps the old bindings; skipping it would store
        // the previous row's value again.
        statement.bind(index);
        break;
    case FieldValue::Kind::Integer:
        statement.bind(index, static_cast<std::int64_t>(value.integer));
        break;
    case FieldValue::Kind::Real:
        statement.bind(index, value.real);
        break;
    case FieldValue::Kind::Text:
        statement.bind(index, value.text);
        break;
    }
}

// Everything but InteractionText maps to partext, so a new enumerator needs a branch of its own
// here.
const char* tableName(PairTextTable table)
{
    return table == PairTextTable::InteractionText ? "interaction_text" : "partext";
}

} // namespace

// `kind` decides which member bindValue reads; the others keep their defaults.
FieldValue integerValue(std::int64_t value)
{
    FieldValue field;
    field.kind = FieldValue::Kind::Integer;
    field.integer = value;
    return field;
}

FieldValue textValue(std::string value)
{
    FieldValue field;
    field.kind = FieldValue::Kind::Text;
    field.text = std::move(value);
    return field;
}

// The database must be open before the transaction can begin on it, so m_db has to be declared
// ahead of m_transaction.
ReferenceWriter::ReferenceWriter(const std::string& path, const ExtraColumns& extraColumns)
    : m_db(createFile(path, extraColumns))
    , m_transaction(std::make_unique<SQLite::Transaction>(m_db))
{
}

ReferenceWriter::~ReferenceWriter() = default;

namespace {

// The marks follow the order of `columns`: for parclass with drugcode1 and drugclass the result is
// INSERT INTO "parclass" ("drugcode1", "drugclass") VALUES (?, ?).
std::string insertStatement(const std::string& table, const std::vector<std::string>& columns)
{
    std::string names;
    std::string marks;
    for (const auto& column : columns) {
        names += (names.empty() ? "" : ", ") + quoteIdentifier(column);
        marks += marks.empty() ? "?" : ", ?";
    }
    return "INSERT INTO " + quoteIdentifier(table) + " (" + names + ") VALUES (" + marks + ")";
}

// The caller owns the returned statement and must finalize it, as ~TableInserter does.
sqlite3_stmt* prepareInsert(SQLite::Database& db, const std::string& table, const std::vector<std::string>& columns)
{
    sqlite3_stmt* statement = nullptr;
    const std::string sql = insertStatement(table, columns);
    if (sqlite3_prepare_v2(db.getHandle(), sql.c_str(), static_cast<int>(sql.size() + 1), &statement, nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw DataError("cannot insert rows into " + table + ": " + sqlite3_errmsg(db.getHandle()));
    }
    return statement;
}

} // namespace

ReferenceWriter::TableInserter::TableInserter(SQLite::Database& db, const std::string& table,
                                              const std::vector<std::string>& columns)
    : m_table(table)
    , m_columns(columns)
    , m_statement(prepareInsert(db, table, columns))
{
}

// Must run while the database is still open, since the statement belongs to its connection.
ReferenceWriter::TableInserter::~TableInserter()
{
    sqlite3_finalize(m_statement);
}

void ReferenceWriter::TableInserter::fail(const std::string& what) const
{
    throw DataError("cannot insert a row into " + m_table + ": " + what);
}

// `column` counts from 0. One past the end makes the bind call fail, and as it has no name, the
// message gives its number counted from 1.
void ReferenceWriter::TableInserter::check(int resultCode, std::size_t column) const
{
    if (resultCode != SQLITE_OK) {
        fail("column " + (column < m_columns.size() ? m_columns[column] : std::to_string(column + 1)) + ": "
             + sqlite3_errstr(resultCode));
    }
}

// Columns count from 0 and SQLite's parameters from 1, so column 0 is bound as parameter 1.
void ReferenceWriter::TableInserter::setInteger(std::size_t column, std::int64_t value)
{
    check(sqlite3_bind_int64(m_statement, static_cast<int>(column + 1), value), column);
}

void ReferenceWriter::TableInserter::setReal(std::size_t column, double value)
{
    check(sqlite3_bind_double(m_statement, static_cast<int>(column + 1), value), column);
}

// SQLITE_STATIC makes SQLite keep the pointer instead of copying, so the caller's characters must
// stay unchanged until insert() has returned. The same holds for setBytes.
void ReferenceWriter::TableInserter::setText(std::size_t column, std::string_view text)
{
    check(sqlite3_bind_text64(m_statement, static_cast<int>(column + 1), text.data(), text.size(), SQLITE_STATIC,
                              SQLITE_UTF8),
          column);
}

void ReferenceWriter::TableInserter::setBytes(std::size_t column, std::string_view bytes)
{
    // A null pointer would bind NULL, so an empty value gets a valid one.
    check(sqlite3_bind_blob64(m_statement, static_cast<int>(column + 1), bytes.empty() ? "" : bytes.data(),
                              bytes.size(), SQLITE_STATIC),
          column);
}

// The statement is reset and its bindings cleared before the result is examined, so the inserter
// can take another row even after a failure. Clearing also drops the pointers to the caller's
// buffers, and a column not set for the next row becomes NULL instead of repeating the last value.
void ReferenceWriter::TableInserter::insert()
{
    sqlite3_stmt* statement = m_statement;
    const int stepped = sqlite3_step(statement);
    const int reset = sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (stepped != SQLITE_DONE) {
        fail(sqlite3_errmsg(sqlite3_db_handle(statement)));
    }
    if (reset != SQLITE_OK) {
        fail(sqlite3_errstr(reset));
    }
}

// The same columns in another order get an inserter of their own. If the constructor throws, the
// slot stays empty and the next call tries again.
ReferenceWriter::TableInserter& ReferenceWriter::inserter(const std::string& table,
                                                          const std::vector<std::string>& columns)
{
    auto& slot = m_inserters[{ table, columns }];
    if (!slot) {
        slot = std::make_unique<TableInserter>(m_db, table, columns);
    }
    return *slot;
}

// Names go into this SQL unquoted, unlike those of inserter(), so they must be plain identifiers.
SQLite::Statement& ReferenceWriter::statementFor(const std::string& table, const Row& row)
{
    // The key is the table followed by its columns in row order, such as
    // "parclass,drugcode1,drugclass".
    std::string key = table;
    for (const auto& [column, value] : row) {
        key += "," + column;
    }
    auto found = m_statements.find(key);
    if (found != m_statements.end()) {
        return *found->second;
    }
    std::string columns;
    std::string marks;
    for (const auto& [column, value] : row) {
        columns += (columns.empty() ? "" : ", ") + column;
        marks += marks.empty() ? "?" : ", ?";
    }
    auto statement = std::make_unique<SQLite::Statement>(
        m_db, "INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ")");
    return *m_statements.emplace(key, std::move(statement)).first->second;
}

void ReferenceWriter::insert(const std::string& table, const Row& row)
{
    try {
        SQLite::Statement& statement = statementFor(table, row);
        // A cached statement is still in its executed state from the row before, and SQLite
        // refuses to bind to it until it is reset.
        statement.reset();
        for (std::size_t i = 0; i < row.size(); ++i) {
            bindValue(statement, static_cast<int>(i + 1), row[i].second);
        }
        statement.exec();
    } catch (const SQLite::Exception& e) {
        throw DataError("cannot insert a row into " + table + ": " + e.what());
    }
}

// Encodes first and scrambles second, the reverse of the steps by which a stored text is read.
void ReferenceWriter::insertPairText(PairTextTable table, std::int32_t class1, std::int32_t class2,
                                     const std::string& textType, const std::string& text)
{
    insertStoredPairText(table, class1, class2, textType, scramble(m_codec.encode(text)));
}

// Expects bytes that are already encoded and scrambled, and stores them unchanged.
void ReferenceWriter::insertStoredPairText(PairTextTable table, std::int32_t class1, std::int32_t class2,
                                           const std::string& textType, const std::string& storedBytes)
{
    try {
        // This key has no comma, so it cannot meet a key that statementFor builds for a row with
        // columns.
        auto& cached = m_statements[std::string("stored text of ") + tableName(table)];
        if (!cached) {
            cached = std::make_unique<SQLite::Statement>(
                m_db,
                std::string("INSERT INTO ") + tableName(table)
                    + " (drugclass1, drugclass2, texttype, c_text) VALUES (?, ?, ?, ?)");
        }
        SQLite::Statement& statement = *cached;
        statement.reset();
        statement.bind(1, class1);
        statement.bind(2, class2);
        statement.bind(3, textType);
        // Bound as a blob with an explicit length, so zero bytes within the text are kept.
        statement.bind(4, storedBytes.data(), static_cast<int>(storedBytes.size()));
        statement.exec();
    } catch (const SQLite::Exception& e) {
        throw DataError(std::string("cannot insert a row into ") + tableName(table) + ": " + e.what());
    }
}

// The indexes are built before the commit, so they become part of the same transaction as the
// rows. Call it once, after the last row: a second call fails because the indexes exist already.
void ReferenceWriter::finish()
{
    try {
        createReferenceIndexes(m_db);
        m_transaction->commit();
    } catch (const SQLite::Exception& e) {
        throw DataError(std::string("cannot finish the reference database: ") + e.what());
    }
}

} // namespace pylo::data
