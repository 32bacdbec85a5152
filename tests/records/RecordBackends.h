#pragma once

#include "PostgresServer.h"
#include "RecordStore.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <unistd.h>

namespace pylo::serve::test {

enum class Backend
{
    Sqlite,
    Postgres
};

inline std::string backendName(const ::testing::TestParamInfo<Backend>& info)
{
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

// One PostgreSQL server for the tests of this process, started at first use;
// each store gets a database of its own on it.
inline pylo::test::PostgresServer& sharedPostgres()
{
    static pylo::test::PostgresServer server;
    return server;
}

// Fresh stores of one backend: an SQLite file in a temporary directory, or a new PostgreSQL database.
class StoreMaker
{
public:
    explicit StoreMaker(Backend backend)
        : m_backend(backend)
    {
    }

    // The --records value of a new, empty store.
    std::string newUrl()
    {
        static std::atomic<int> counter = 0;
        const int number = ++counter;
        if (m_backend == Backend::Sqlite) {
            return m_directory.file("records" + std::to_string(number) + ".sqlite");
        }
        return sharedPostgres().createDatabase("records_" + std::to_string(getpid()) + "_" + std::to_string(number));
    }

private:
    Backend m_backend;
    pylo::test::TempDirectory m_directory;
};

#define PYLO_SKIP_WITHOUT_BACKEND(backend)                                                                             \
    if ((backend) == Backend::Postgres && !pylo::test::PostgresServer::installed())                                    \
    GTEST_SKIP() << "PostgreSQL 15 is not installed (scripts/install-deps.sh installs it)"

} // namespace pylo::serve::test
