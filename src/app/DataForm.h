#pragma once

#include "data/FileLocations.h"
#include "data/ReferenceDatabase.h"
#include "data/WorkDatabase.h"

#include <memory>
#include <string>

namespace pylo::app {

// The data module: the single owner of the connections to the reference
// database "Pylo" (read only, in the data directory) and the work database
// "Pylotmp", and of the five work tables, created empty at start and dropped
// when the module goes. Where each lives is chosen by chooseFileLocations: the
// program directory when it can be written, the user's directories otherwise.
class TfrmData
{
public:
    enum class Database
    {
        Pylo,
        Pylotmp
    };

    // programDirectory ends with '/'; the program uses GetExePath().
    explicit TfrmData(std::string programDirectory);
    // Drops the work tables while the module is ready.
    ~TfrmData();
    TfrmData(const TfrmData&) = delete;
    TfrmData& operator=(const TfrmData&) = delete;

    // Connects both databases, creates the work tables and opens the tables
    // used from the start. False after the user has been told why; the
    // program then ends.
    bool OpenDatabases();

    // Points the reference database at the program directory + subdirectory,
    // or the work database at its directory + subdirectory, and connects it. False on any failure, without a message of
    // its own.
    bool ConnectDatabase(Database database, const std::string& subdirectory);

    bool DataDirExists(const std::string& name) const;

    void CreateTmpPar();
    void CreateTmpInte();
    void CreateTmpDDPrt();
    void CreateTmpDFPrt();
    void CreateTmpParPrt();
    void CreateTmpDupPrt();

    // Opens (or closes) the tables used from the start. Throws DataError when
    // one cannot be opened.
    void OpenTables(bool active);

    // Each drop that fails is written to the error log; the others go on.
    // True when the table, or every table, was dropped.
    bool DropWorkTable(const std::string& name);
    bool DropWorkTables();

    // Whether the print commands show a preview first; kept in the settings.
    bool bPreView = true;

    bool ready() const { return m_ready; }
    bool tablesOpen() const { return m_tablesOpen; }
    const std::string& programDirectory() const { return m_programDirectory; }
    // The directory of the reference database, with a trailing '/': "data/"
    // below the program, or "Data/" where only that spelling exists, or the
    // installed "../share/pylo/data/".
    std::string dataDirectory() const;
    std::string workDatabasePath() const;
    std::string settingsPath() const;
    const data::FileLocations& locations() const { return m_locations; }

    data::ReferenceDatabase* db_PyloNew() { return m_reference.get(); }
    data::WorkDatabase* dbTmpPylo() { return m_work.get(); }

private:
    enum class OpenFailure
    {
        None,
        Reference,
        Work,
        Tables
    };
    OpenFailure runOpenSequence();
    void createWorkTable(const data::WorkTable& table, bool logFailure);
    void discardWorkDatabase();
    std::unique_ptr<data::WorkDatabase> openWorkDatabase(const std::string& path);
    std::string workDirectory() const;

    std::string m_programDirectory;
    data::FileLocations m_locations;
    bool m_ready = true;
    bool m_tablesOpen = false;
    std::string m_lastError;
    std::unique_ptr<data::ReferenceDatabase> m_reference;
    std::unique_ptr<data::WorkDatabase> m_work;
};

} // namespace pylo::app
