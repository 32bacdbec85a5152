#pragma once

#include "SqlConnection.h"

struct pg_conn;

namespace pylo::serve {

// The record store in PostgreSQL (libpq). A connection that was lost is
// opened again at the next call, so a server that comes back is used again.
// Outside a transaction, a connection the server closed while it sat idle (a
// restart) is noticed before a statement is sent, and a statement the server
// refused because it was shutting down is sent once more on a new connection;
// inside a transaction a lost connection fails the statement, since the work
// before it is gone.
class PostgresConnection : public SqlConnection
{
public:
    // Connects at once; throws StoreError when the server cannot be reached.
    explicit PostgresConnection(std::string url);
    ~PostgresConnection() override;

    void script(const std::string& sql) override;
    std::vector<SqlRow> query(const std::string& sql, const std::vector<SqlValue>& parameters) override;
    std::int64_t run(const std::string& sql, const std::vector<SqlValue>& parameters) override;
    void begin() override;
    void commit() override;
    void rollback() noexcept override;
    void lockSchema() override;
    std::string describe() const override;

private:
    pg_conn* connected();
    void dropIfClosedByServer();
    std::vector<SqlRow> attempt(const std::string& sql, const std::vector<SqlValue>& parameters, std::int64_t* changed,
                                std::string& sqlState);
    std::vector<SqlRow> execute(const std::string& sql, const std::vector<SqlValue>& parameters, std::int64_t* changed);

    std::string m_url;
    pg_conn* m_connection = nullptr;
    bool m_inTransaction = false;
};

// Whether a statement that failed with this SQLSTATE surely did not change anything and may
// be sent again on a new connection: the server ended the session (shutdown, crash, or not
// yet accepting connections).
bool isSessionEndedByServer(const std::string& sqlState);

// The URL with its password, if any, replaced by "***".
std::string withoutPassword(const std::string& url);

} // namespace pylo::serve
