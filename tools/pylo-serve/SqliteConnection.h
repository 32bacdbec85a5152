#pragma once

#include "SqlConnection.h"

#include <memory>
#include <unordered_map>

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

namespace pylo::serve {

// The record store in an SQLite file, created when missing; several processes
// may share it (write-ahead log, a busy timeout).
class SqliteConnection : public SqlConnection
{
public:
    // Throws StoreError when the file cannot be opened or created for writing.
    explicit SqliteConnection(const std::string& path);
    ~SqliteConnection() override;

    void script(const std::string& sql) override;
    std::vector<SqlRow> query(const std::string& sql, const std::vector<SqlValue>& parameters) override;
    std::int64_t run(const std::string& sql, const std::vector<SqlValue>& parameters) override;
    void begin() override;
    void commit() override;
    void rollback() noexcept override;
    void lockSchema() override;
    std::string describe() const override;

private:
    // A statement compiled once and reset for each use: compiling costs as much as a small insert.
    SQLite::Statement& prepared(const std::string& sql);

    std::string m_path;
    std::unique_ptr<SQLite::Database> m_db;
    std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> m_statements;
};

} // namespace pylo::serve
