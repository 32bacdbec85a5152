/*
 * Runs a throwaway PostgreSQL cluster through the external initdb and pg_ctl programs. The
 * constructor makes the directory, initialises the cluster in it and starts the server; the
 * destructor stops it and deletes the directory. Each program goes through run(), which waits for
 * it and turns a failure into an exception with the logs. stop() and start() can alternate on one
 * data directory, so databases and their URLs outlast a restart.
 */
#include "PostgresServer.h"

#include "PostgresConnection.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace pylo::test {

namespace {

const std::string kBin = "/usr/lib/postgresql/15/bin/";
// Only names the socket file in the server's own directory: no TCP port is opened.
constexpr int kSocketPort = 18350;

std::string readLog(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

bool PostgresServer::installed()
{
    return std::filesystem::exists(kBin + "initdb") && std::filesystem::exists(kBin + "pg_ctl");
}

PostgresServer::PostgresServer()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "pylo-pg-XXXXXX").string();
    // mkdtemp writes the chosen name over the XXXXXX, so pattern must be writable and holds the
    // real path afterwards.
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot make a temporary directory for PostgreSQL");
    }
    m_directory = pattern;
    // initdb refuses to run as root: the server belongs to the postgres user then.
    if (geteuid() == 0) {
        const passwd* postgres = getpwnam("postgres");
        if (!postgres || chown(m_directory.c_str(), postgres->pw_uid, postgres->pw_gid) != 0) {
            throw std::runtime_error("cannot give " + m_directory + " to the postgres user");
        }
    }
    run({ kBin + "initdb", "-D", m_directory + "/data", "-A", "trust", "-U", "postgres", "-E", "UTF8", "--locale=C",
          "--no-sync" });
    start();
}

PostgresServer::~PostgresServer()
{
    try {
        stop();
    } catch (...) {
        // The directory goes anyway.
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_directory, ignored);
}

void PostgresServer::run(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command;
    if (geteuid() == 0) {
        command = { "/usr/sbin/runuser", "-u", "postgres", "--" };
    }
    command.insert(command.end(), arguments.begin(), arguments.end());
    // These pointers borrow from the strings in command, which must not change until execv has
    // used them.
    std::vector<char*> argv;
    for (auto& argument : command) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const std::string output = m_directory + "/commands.log";
    const pid_t child = fork();
    if (child == 0) {
        const int log = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        execv(argv[0], argv.data());
        // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(arguments.front() + " failed:\n" + readLog(output)
                                 + readLog(m_directory + "/server.log"));
    }
}

void PostgresServer::start()
{
    // With -w, pg_ctl returns only once the server is ready or the 120 seconds are over, so
    // callers can connect straight away.
    run({ kBin + "pg_ctl", "-D", m_directory + "/data", "-l", m_directory + "/server.log", "-w", "-t", "120", "-o",
          "-k " + m_directory + " -p " + std::to_string(kSocketPort)
              + " -c listen_addresses= -c fsync=off -c full_page_writes=off",
          "start" });
    m_running = true;
}

void PostgresServer::stop()
{
    if (!m_running) {
        return;
    }
    m_running = false;
    run({ kBin + "pg_ctl", "-D", m_directory + "/data", "-m", "fast", "-w", "-t", "120", "stop" });
}

std::string PostgresServer::url(const std::string& database) const
{
    // A host that is an absolute path makes libpq look for the Unix socket there.
    return "postgresql:///" + database + "?host=" + m_directory + "&port=" + std::to_string(kSocketPort)
        + "&user=postgres&connect_timeout=5";
}

std::string PostgresServer::createDatabase(const std::string& name)
{
    // The name goes in unquoted and PostgreSQL folds it to lower case, while url() keeps it as
    // given: pass lower-case names.
    serve::PostgresConnection(url()).script("CREATE DATABASE " + name);
    return url(name);
}

} // namespace pylo::test
