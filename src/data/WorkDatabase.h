#pragma once

#include "data/WorkSchema.h"

#include <SQLiteCpp/Database.h>

#include <string>
#include <string_view>

namespace pylo::data {

// The file name of the work database "Pylotmp" in the program directory.
inline constexpr const char* kWorkDatabaseFileName = "pylotmp.sqlite";

// The work database "Pylotmp": one SQLite file that holds the work tables while
// the program runs. Table names are matched without regard to letter case.
// Every failure throws DataError with a message naming the file or table and
// SQLite's reason.
class WorkDatabase
{
public:
    // Opens the file, creating it when missing. Throws when it cannot be
    // created or opened, or is not a database.
    explicit WorkDatabase(const std::string& path);

    const std::string& path() const { return m_path; }

    // Creates the table empty with its fields in order, replacing a table of
    // that name left from an earlier run.
    void createTable(const WorkTable& table);

    // Deletes the table. Throws when it does not exist or is in use, for
    // example by a statement still reading it or by another connection.
    void dropTable(std::string_view name);

    bool hasTable(std::string_view name);

    // Makes sure the table exists with its fields in order, as opening a table
    // for use requires. Throws naming what is missing.
    void openTable(const WorkTable& table);

    SQLite::Database& database() { return m_db; }

    // Removes a work database file that is no longer open. False when it
    // could not be removed; a missing file counts as removed.
    static bool removeFile(const std::string& path);

private:
    std::string m_path;
    SQLite::Database m_db;
};

} // namespace pylo::data
