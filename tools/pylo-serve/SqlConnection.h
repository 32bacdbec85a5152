#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace pylo::serve {

// A failure of the record store: it could not be opened, reached or written.
class StoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string>;
using SqlRow = std::vector<std::optional<std::string>>; // every column as text; nullopt for NULL

// One connection to an SQL database, as the record store needs it. Statements
// number their parameters $1, $2, ...; every value comes back as text. Not for
// use by two threads at once. Every failure throws StoreError.
class SqlConnection
{
public:
    virtual ~SqlConnection() = default;

    // Statements without parameters, separated by ';'.
    virtual void script(const std::string& sql) = 0;
    virtual std::vector<SqlRow> query(const std::string& sql, const std::vector<SqlValue>& parameters) = 0;
    // Returns the number of rows changed.
    virtual std::int64_t run(const std::string& sql, const std::vector<SqlValue>& parameters) = 0;

    // A transaction that takes the write lock at once.
    virtual void begin() = 0;
    virtual void commit() = 0;
    // Never throws: after a lost connection there is nothing to roll back.
    virtual void rollback() noexcept = 0;
    // Inside a transaction: keeps every other instance out of schema changes until it ends.
    virtual void lockSchema() = 0;
    // Where the store lives, without any password, for messages.
    virtual std::string describe() const = 0;
};

// Ends a transaction that was not committed by rolling it back.
class SqlTransaction
{
public:
    explicit SqlTransaction(SqlConnection& connection)
        : m_connection(connection)
    {
        m_connection.begin();
    }
    ~SqlTransaction()
    {
        if (!m_done) {
            m_connection.rollback();
        }
    }
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;
    void commit()
    {
        m_connection.commit();
        m_done = true;
    }

private:
    SqlConnection& m_connection;
    bool m_done = false;
};

} // namespace pylo::serve
