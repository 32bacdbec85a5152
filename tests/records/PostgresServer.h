#pragma once

#include <string>
#include <vector>

namespace pylo::test {

// A PostgreSQL 15 server from Debian's package, in a temporary directory of
// its own: made with initdb, listening only on a Unix socket in that
// directory, run as the postgres user when the test runs as root. Stopped
// and removed with the object.
class PostgresServer
{
public:
    // Throws std::runtime_error, with the server's log, when it cannot be made or started.
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Whether Debian's PostgreSQL 15 server programs are installed.
    static bool installed();

    // A libpq URL of a database on the server.
    std::string url(const std::string& database = "postgres") const;
    // Creates a database of that name and returns its URL.
    std::string createDatabase(const std::string& name);

    void stop();
    void start();

private:
    void run(const std::vector<std::string>& arguments);

    std::string m_directory;
    bool m_running = false;
};

} // namespace pylo::test
