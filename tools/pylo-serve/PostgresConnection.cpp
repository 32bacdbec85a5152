#include "PostgresConnection.h"

#include <libpq-fe.h>
#include <memory>
#include <poll.h>

namespace pylo::serve {

namespace {

std::string lastError(PGconn* connection)
{
    std::string message = connection ? PQerrorMessage(connection) : "out of memory";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    for (auto& c : message) {
        if (c == '\n') {
            c = ' ';
        }
    }
    return message;
}

} // namespace

std::string withoutPassword(const std::string& url)
{
    std::string shown = url;
    // postgresql://user:password@host/...
    const auto scheme = shown.find("://");
    if (scheme != std::string::npos) {
        const auto at = shown.find('@', scheme + 3);
        const auto colon = shown.find(':', scheme + 3);
        if (at != std::string::npos && colon != std::string::npos && colon < at) {
            shown.replace(colon + 1, at - colon - 1, "***");
        }
    }
    // ...?password=secret&...
    for (auto found = shown.find("password="); found != std::string::npos; found = shown.find("password=", found + 1)) {
        const auto start = found + 9;
        const auto end = shown.find('&', start);
        shown.replace(start, (end == std::string::npos ? shown.size() : end) - start, "***");
    }
    return shown;
}

PostgresConnection::PostgresConnection(std::string url)
    : m_url(std::move(url))
{
    // Without a limit, connecting to a host that does not answer waits for the system's TCP timeout.
    if (m_url.find("connect_timeout") == std::string::npos) {
        m_url += std::string(m_url.find('?') == std::string::npos ? "?" : "&") + "connect_timeout=5";
    }
    connected();
}

PostgresConnection::~PostgresConnection()
{
    if (m_connection) {
        PQfinish(m_connection);
    }
}

PGconn* PostgresConnection::connected()
{
    if (m_connection && PQstatus(m_connection) == CONNECTION_OK) {
        return m_connection;
    }
    if (m_connection) {
        PQfinish(m_connection);
        m_connection = nullptr;
    }
    PGconn* made = PQconnectdb(m_url.c_str());
    if (!made || PQstatus(made) != CONNECTION_OK) {
        const std::string problem = lastError(made);
        if (made) {
            PQfinish(made);
        }
        throw StoreError("cannot connect to PostgreSQL at " + withoutPassword(m_url) + ": " + problem);
    }
    m_connection = made;
    // The store's own messages are enough; notices would go to standard error.
    PQsetNoticeProcessor(
        m_connection, [](void*, const char*) {}, nullptr);
    return m_connection;
}

bool isSessionEndedByServer(const std::string& sqlState)
{
    // 57P01 admin_shutdown, 57P02 crash_shutdown, 57P03 cannot_connect_now.
    return sqlState == "57P01" || sqlState == "57P02" || sqlState == "57P03";
}

void PostgresConnection::dropIfClosedByServer()
{
    // An idle connection has nothing to read unless the server said goodbye or closed it. Its
    // goodbye (an error while idle) is read first and leaves the connection looking fine; the
    // end of the stream behind it is what marks it broken, so reading goes on while there is more.
    for (int read = 0; read < 4 && m_connection && PQstatus(m_connection) == CONNECTION_OK; ++read) {
        pollfd socket { PQsocket(m_connection), POLLIN, 0 };
        if (socket.fd < 0 || poll(&socket, 1, 0) <= 0) {
            return;
        }
        if (PQconsumeInput(m_connection) == 0) {
            break;
        }
    }
    if (m_connection && PQstatus(m_connection) != CONNECTION_OK) {
        PQfinish(m_connection);
        m_connection = nullptr;
    }
}

std::vector<SqlRow> PostgresConnection::execute(const std::string& sql, const std::vector<SqlValue>& parameters,
                                                std::int64_t* changed)
{
    // Inside a transaction a new connection would lose the work before this statement.
    const bool mayReconnect = !m_inTransaction;
    if (mayReconnect) {
        dropIfClosedByServer();
    }
    std::string sqlState;
    try {
        return attempt(sql, parameters, changed, sqlState);
    } catch (const StoreError&) {
        const bool lost = !m_connection || PQstatus(m_connection) != CONNECTION_OK;
        // BEGIN changes nothing, so it is always safe to send again.
        if (!mayReconnect || !lost || !(isSessionEndedByServer(sqlState) || sql == "BEGIN")) {
            throw;
        }
    }
    return attempt(sql, parameters, changed, sqlState);
}

std::vector<SqlRow> PostgresConnection::attempt(const std::string& sql, const std::vector<SqlValue>& parameters,
                                                std::int64_t* changed, std::string& sqlState)
{
    if (m_inTransaction && (!m_connection || PQstatus(m_connection) != CONNECTION_OK)) {
        // A new connection would run the rest of the transaction, and its COMMIT, without the work before.
        throw StoreError("the connection to PostgreSQL at " + withoutPassword(m_url)
                         + " was lost inside a transaction; its work is gone");
    }
    PGconn* connection = connected();
    std::vector<std::string> texts(parameters.size());
    std::vector<const char*> values(parameters.size(), nullptr);
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (const auto* number = std::get_if<std::int64_t>(&parameters[i])) {
            texts[i] = std::to_string(*number);
            values[i] = texts[i].c_str();
        } else if (const auto* text = std::get_if<std::string>(&parameters[i])) {
            values[i] = text->c_str();
        }
    }
    const std::unique_ptr<PGresult, decltype(&PQclear)> result(
        parameters.empty() ? PQexec(connection, sql.c_str())
                           : PQexecParams(connection, sql.c_str(), static_cast<int>(parameters.size()), nullptr,
                                          values.data(), nullptr, nullptr, 0),
        &PQclear);
    const auto status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
        sqlState = state ? state : "";
        throw StoreError("PostgreSQL at " + withoutPassword(m_url) + ": " + lastError(connection));
    }
    if (changed) {
        const char* count = PQcmdTuples(result.get());
        *changed = count && *count ? std::stoll(count) : 0;
    }
    std::vector<SqlRow> rows;
    const int rowCount = PQntuples(result.get());
    const int columnCount = PQnfields(result.get());
    rows.reserve(static_cast<std::size_t>(rowCount));
    for (int r = 0; r < rowCount; ++r) {
        SqlRow row;
        for (int c = 0; c < columnCount; ++c) {
            row.push_back(
                PQgetisnull(result.get(), r, c)
                    ? std::nullopt
                    : std::optional<std::string>(std::string(
                        PQgetvalue(result.get(), r, c), static_cast<std::size_t>(PQgetlength(result.get(), r, c)))));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void PostgresConnection::script(const std::string& sql)
{
    execute(sql, {}, nullptr);
}

std::vector<SqlRow> PostgresConnection::query(const std::string& sql, const std::vector<SqlValue>& parameters)
{
    return execute(sql, parameters, nullptr);
}

std::int64_t PostgresConnection::run(const std::string& sql, const std::vector<SqlValue>& parameters)
{
    std::int64_t changed = 0;
    execute(sql, parameters, &changed);
    return changed;
}

void PostgresConnection::begin()
{
    script("BEGIN");
    m_inTransaction = true;
}

void PostgresConnection::commit()
{
    // Never on a new connection: there it would "commit" nothing and report success.
    try {
        script("COMMIT");
    } catch (const StoreError&) {
        m_inTransaction = false; // rolled back by the server, or the connection is gone
        throw;
    }
    m_inTransaction = false;
}

void PostgresConnection::rollback() noexcept
{
    m_inTransaction = false;
    if (m_connection && PQstatus(m_connection) == CONNECTION_OK) {
        PGresult* result = PQexec(m_connection, "ROLLBACK");
        PQclear(result);
    }
}

void PostgresConnection::lockSchema()
{
    // Any number fixed for this program: instances starting together migrate one after the other.
    script("SELECT pg_advisory_xact_lock(7079760923)");
}

std::string PostgresConnection::describe() const
{
    return withoutPassword(m_url);
}

} // namespace pylo::serve
