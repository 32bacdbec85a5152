#include "SqliteConnection.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <sqlite3.h>
#include <thread>

namespace pylo::serve {

namespace {

// "$1" becomes "?1": SQLite's numbered parameters.
std::string sqliteParameters(const std::string& sql)
{
    std::string converted = sql;
    for (std::size_t i = 0; i + 1 < converted.size(); ++i) {
        if (converted[i] == '$' && converted[i + 1] >= '0' && converted[i + 1] <= '9') {
            converted[i] = '?';
        }
    }
    return converted;
}

void bindAll(SQLite::Statement& statement, const std::vector<SqlValue>& parameters)
{
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const int index = static_cast<int>(i + 1);
        if (const auto* number = std::get_if<std::int64_t>(&parameters[i])) {
            statement.bind(index, static_cast<int64_t>(*number));
        } else if (const auto* text = std::get_if<std::string>(&parameters[i])) {
            statement.bindNoCopy(index, *text);
        } else {
            statement.bind(index);
        }
    }
}

} // namespace

SqliteConnection::SqliteConnection(const std::string& path)
    : m_path(path)
{
    constexpr auto kBusyFor = std::chrono::seconds(10);
    // Two programs that open a new file at the same moment can find it locked while the
    // other turns it to write-ahead logging, which the busy timeout does not cover: try again.
    const auto giveUpAt = std::chrono::steady_clock::now() + kBusyFor;
    for (;;) {
        try {
            m_db = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            m_db->setBusyTimeout(static_cast<int>(std::chrono::milliseconds(kBusyFor).count()));
            m_db->exec("PRAGMA journal_mode=WAL");
            m_db->exec("PRAGMA synchronous=NORMAL");
            m_db->exec("PRAGMA foreign_keys=ON");
            // Opening does not write: a file that cannot be written is found now, not at the first record.
            m_db->exec("BEGIN IMMEDIATE");
            m_db->exec("COMMIT");
            return;
        } catch (const SQLite::Exception& e) {
            m_db.reset();
            if ((e.getErrorCode() & 0xff) == SQLITE_BUSY && std::chrono::steady_clock::now() < giveUpAt) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            throw StoreError("cannot open the record file " + path + " for writing: " + e.getErrorStr());
        }
    }
}

SqliteConnection::~SqliteConnection()
{
    m_statements.clear(); // before the database they belong to
}

SQLite::Statement& SqliteConnection::prepared(const std::string& sql)
{
    auto& statement = m_statements[sql];
    if (!statement) {
        statement = std::make_unique<SQLite::Statement>(*m_db, sqliteParameters(sql));
    } else {
        statement->reset();
        statement->clearBindings();
    }
    return *statement;
}

void SqliteConnection::script(const std::string& sql)
{
    try {
        m_db->exec(sql);
    } catch (const SQLite::Exception& e) {
        throw StoreError("the record file " + m_path + ": " + e.what());
    }
}

std::vector<SqlRow> SqliteConnection::query(const std::string& sql, const std::vector<SqlValue>& parameters)
{
    try {
        SQLite::Statement& statement = prepared(sql);
        bindAll(statement, parameters);
        std::vector<SqlRow> rows;
        while (statement.executeStep()) {
            SqlRow row;
            for (int i = 0; i < statement.getColumnCount(); ++i) {
                const SQLite::Column column = statement.getColumn(i);
                row.push_back(column.isNull() ? std::nullopt : std::optional<std::string>(column.getString()));
            }
            rows.push_back(std::move(row));
        }
        statement.reset();
        statement.clearBindings(); // the parameters' texts were bound without a copy
        return rows;
    } catch (const SQLite::Exception& e) {
        throw StoreError("the record file " + m_path + ": " + e.what());
    }
}

std::int64_t SqliteConnection::run(const std::string& sql, const std::vector<SqlValue>& parameters)
{
    try {
        SQLite::Statement& statement = prepared(sql);
        bindAll(statement, parameters);
        const int changed = statement.exec();
        statement.reset();
        statement.clearBindings(); // the parameters' texts were bound without a copy
        return changed;
    } catch (const SQLite::Exception& e) {
        throw StoreError("the record file " + m_path + ": " + e.what());
    }
}

void SqliteConnection::begin()
{
    script("BEGIN IMMEDIATE");
}

void SqliteConnection::commit()
{
    script("COMMIT");
}

void SqliteConnection::rollback() noexcept
{
    try {
        if (!m_db->getHandle() || sqlite3_get_autocommit(m_db->getHandle())) {
            return;
        }
        m_db->exec("ROLLBACK");
    } catch (...) {
        // A failed rollback leaves nothing that the next transaction depends on.
    }
}

void SqliteConnection::lockSchema()
{
    // BEGIN IMMEDIATE already holds the one write lock of the file.
}

std::string SqliteConnection::describe() const
{
    return m_path;
}

} // namespace pylo::serve
