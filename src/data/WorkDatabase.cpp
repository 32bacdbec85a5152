/*
 * Keeps the program's work tables in one SQLite file, building the SQL from the table descriptions
 * in the work schema. The constructor opens the file and proves it is a database; the table
 * methods then share that one connection. SQLite exceptions are caught where they arise and
 * rethrown as DataError with the file or table named.
 */
#include "data/WorkDatabase.h"

#include "data/AsciiCase.h"
#include "data/DataError.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <filesystem>
#include <vector>

namespace pylo::data {

namespace {

// Names cannot be bound as parameters in CREATE or DROP, so they are quoted, with inner quotes
// doubled: a"b becomes "a""b".
std::string quoted(std::string_view name)
{
    std::string text = "\"";
    for (const char c : name) {
        text += c;
        if (c == '"') {
            text += '"';
        }
    }
    return text + "\"";
}

// String and Memo both become TEXT. The declared size is not passed on, so SQLite does not limit
// the length.
const char* sqlType(WorkFieldType type)
{
    switch (type) {
    case WorkFieldType::Integer:
        return "INTEGER";
    case WorkFieldType::String:
    case WorkFieldType::Memo:
        break;
    }
    return "TEXT";
}

std::string createStatement(const WorkTable& table)
{
    std::string sql = "CREATE TABLE " + quoted(table.name) + " (";
    bool first = true;
    for (const WorkField& field : table.fields) {
        if (!first) {
            sql += ", ";
        }
        first = false;
        sql += quoted(field.name);
        sql += ' ';
        sql += sqlType(field.type);
        if (field.required) {
            sql += " NOT NULL";
        }
    }
    return sql + ")";
}

SQLite::Database openWorkDatabase(const std::string& path)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        throw DataError("work database " + path + " cannot be created: a directory of that name is in the way");
    }
    try {
        // OPEN_NOMUTEX turns off SQLite's own locking for this connection, so two threads must not
        // use it at the same time.
        SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
        // The work tables only live for one run: the journal stays in memory so
        // that no second file appears beside the program, and a write need not
        // wait for the disk.
        db.exec("PRAGMA journal_mode = MEMORY");
        db.exec("PRAGMA synchronous = OFF");
        // SQLite reads the header lazily; touch it now so a foreign file fails here.
        db.exec("SELECT count(*) FROM sqlite_master");
        return db;
    } catch (const SQLite::Exception& e) {
        throw DataError("work database " + path + " cannot be opened: " + e.what());
    }
}

} // namespace

WorkDatabase::WorkDatabase(const std::string& path)
    : m_path(path)
    , m_db(openWorkDatabase(path))
{
}

void WorkDatabase::createTable(const WorkTable& table)
{
    try {
        // Drop and create form one transaction. If the create fails, the destructor rolls back and
        // the earlier table is still there.
        SQLite::Transaction transaction(m_db);
        m_db.exec("DROP TABLE IF EXISTS " + quoted(table.name));
        m_db.exec(createStatement(table));
        transaction.commit();
    } catch (const SQLite::Exception& e) {
        throw DataError("work table " + std::string(table.name) + " cannot be created in " + m_path + ": " + e.what());
    }
}

void WorkDatabase::dropTable(std::string_view name)
{
    try {
        m_db.exec("DROP TABLE " + quoted(name));
    } catch (const SQLite::Exception& e) {
        throw DataError("work table " + std::string(name) + " cannot be dropped from " + m_path + ": " + e.what());
    }
}

bool WorkDatabase::hasTable(std::string_view name)
{
    try {
        // sqlite_master keeps the spelling used at creation, hence NOCASE. The name is compared as
        // a value here, so it is bound and not quoted.
        SQLite::Statement query(m_db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE");
        query.bind(1, std::string(name));
        return query.executeStep();
    } catch (const SQLite::Exception& e) {
        throw DataError("work database " + m_path + " cannot be read: " + e.what());
    }
}

void WorkDatabase::openTable(const WorkTable& table)
{
    const std::string tableName(table.name);
    std::vector<std::string> names;
    try {
        SQLite::Statement columns(m_db, "SELECT name FROM pragma_table_info(?)");
        columns.bind(1, tableName);
        while (columns.executeStep()) {
            names.push_back(columns.getColumn(0).getString());
        }
    } catch (const SQLite::Exception& e) {
        throw DataError("work table " + tableName + " cannot be opened in " + m_path + ": " + e.what());
    }
    if (names.empty()) {
        throw DataError("work table " + tableName + " does not exist in " + m_path);
    }
    // Comparing the counts first keeps the index within table.fields. Only names and their order
    // are checked, not types or NOT NULL.
    bool same = names.size() == table.fields.size();
    for (std::size_t i = 0; same && i < names.size(); ++i) {
        same = equalsIgnoringLetterCase(names[i], table.fields[i].name);
    }
    if (!same) {
        throw DataError("work table " + tableName + " in " + m_path + " does not have the fields of the program");
    }
}

bool WorkDatabase::removeFile(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
    // Removing a missing file sets no error code, so it gives true.
    return !ec;
}

} // namespace pylo::data
