/*
 * Opens the reference and work databases at start, builds the work tables, and clears them away at
 * the end. OpenDatabases runs the sequence under a busy cursor and turns its outcome into a
 * message; the steps below it report failure by return value or exception and leave the reason in
 * m_lastError. The order matters: reference database, work database, work tables, then opening the
 * two lists. m_ready starts true and is cleared by a failed opening, which also tells the
 * destructor that there is nothing to drop.
 */
#include "app/DataForm.h"

#include "app/Communit.h"
#include "data/DataError.h"
#include "data/ErrorLog.h"
#include "data/FileLocations.h"

#include <QCoreApplication>
#include <cstdio>
#include <filesystem>

namespace pylo::app {

namespace {

constexpr const char* kReferenceFileName = "pylo.sqlite";

} // namespace

TfrmData::TfrmData(std::string programDirectory)
    : m_programDirectory(std::move(programDirectory))
{
    // Later paths are made by plain concatenation and need the slash. An empty directory stays
    // empty, since adding one would turn it into the root.
    if (!m_programDirectory.empty() && m_programDirectory.back() != '/') {
        m_programDirectory += '/';
    }
    m_locations = data::currentFileLocations(m_programDirectory, kApplicationTitle.toStdString());
}

TfrmData::~TfrmData()
{
    // After a failed opening the work database was either never connected or already discarded.
    if (!m_ready) {
        return;
    }
    const bool allDropped = DropWorkTables();
    if (m_work) {
        // The path is copied before reset() destroys its owner, and the connection is closed
        // before its file is removed.
        const std::string path = m_work->path();
        m_work.reset();
        // A table that could not be dropped stays in the file, to be replaced at the next start.
        if (allDropped) {
            data::WorkDatabase::removeFile(path);
        }
    }
}

bool TfrmData::DataDirExists(const std::string& name) const
{
    // With the error code overload, an unreadable or missing path gives false instead of an
    // exception.
    std::error_code ec;
    return std::filesystem::is_directory(m_programDirectory + name, ec);
}

std::string TfrmData::dataDirectory() const
{
    return m_locations.dataDirectory;
}

std::string TfrmData::workDatabasePath() const
{
    return m_locations.workDatabase;
}

std::string TfrmData::settingsPath() const
{
    return m_locations.settingsFile;
}

bool TfrmData::OpenDatabases()
{
    OpenFailure failure = OpenFailure::None;
    {
        // The inner block ends the busy cursor before any message box appears.
        WaitCursor busy;
        failure = runOpenSequence();
    }
    switch (failure) {
    case OpenFailure::None:
        return true;
    case OpenFailure::Reference:
        ShowWarning(QStringLiteral("连接数据库失败，请安装或者修复DBE驱动程序!"));
        break;
    // The path and the error go in through one arg call, so a "%2" inside the path is not taken
    // for a placeholder.
    case OpenFailure::Work:
        // Not the driver's fault: the directory refuses the work database.
        ShowWarning((m_locations.inPlace ? QStringLiteral("无法在程序目录中创建工作数据库，程序不能运行。\n")
                                         : QStringLiteral("无法在用户目录中创建工作数据库，程序不能运行。\n"))
                    + QStringLiteral("请确认该目录可以写入：\n%1\n\n(%2)")
                          .arg(QString::fromStdString(workDirectory()), QString::fromStdString(m_lastError)));
        break;
    case OpenFailure::Tables:
        // The work database is discarded whole here, because a set of tables that is only partly
        // made is of no use to the lists.
        WriteErrorLog(m_lastError);
        discardWorkDatabase();
        break;
    }
    m_ready = false;
    return false;
}

// Stops at the first step that fails and names the group it belongs to; the caller picks the
// message from that.
TfrmData::OpenFailure TfrmData::runOpenSequence()
{
    std::error_code ec;
    if (!std::filesystem::is_directory(dataDirectory(), ec)) {
        return OpenFailure::Reference;
    }
    // Below the program directory, or the installed ../share/pylo/data/ beside it.
    if (!ConnectDatabase(Database::Pylo, dataDirectory().substr(m_programDirectory.size()))) {
        return OpenFailure::Reference;
    }
    if (!ConnectDatabase(Database::Pylotmp, "")) {
        return OpenFailure::Work;
    }
    QCoreApplication::processEvents();
    try {
        // Except for tmp_inte, a DataError while creating a table is logged and the sequence goes
        // on, so a print table that fails does not stop the start. The two lists are needed at
        // once and are tested by OpenTables.
        CreateTmpPar();
        CreateTmpInte();
        CreateTmpDDPrt();
        CreateTmpDFPrt();
        CreateTmpParPrt();
        CreateTmpDupPrt();
        OpenTables(true);
    } catch (const std::exception& e) {
        // tmp_inte has no handling of its own, and the lists cannot work without their tables.
        m_lastError = e.what();
        return OpenFailure::Tables;
    }
    return OpenFailure::None;
}

bool TfrmData::ConnectDatabase(Database database, const std::string& subdirectory)
{
    QCoreApplication::processEvents();
    try {
        if (database == Database::Pylo) {
            // The old connection goes first, so after a failure the pointer is null and does not
            // lead to the former database.
            m_reference.reset();
            m_reference
                = std::make_unique<data::ReferenceDatabase>(m_programDirectory + subdirectory + kReferenceFileName);
        } else {
            m_work.reset();
            const std::string path = workDirectory() + subdirectory + data::kWorkDatabaseFileName;
            if (!data::makeParentDirectory(path, m_lastError)) {
                return false;
            }
            m_work = openWorkDatabase(path);
        }
        return true;
    } catch (const std::exception& e) {
        m_lastError = e.what();
        return false;
    }
}

// Tries a second time at most once. An error from that second attempt leaves this method and is
// caught in ConnectDatabase.
std::unique_ptr<data::WorkDatabase> TfrmData::openWorkDatabase(const std::string& path)
{
    try {
        return std::make_unique<data::WorkDatabase>(path);
    } catch (const data::DataError& e) {
        // A work file that is no database is a left-over of a run that ended
        // badly, not a fault of the directory: it is logged, without a box
        // since the start goes on, and made afresh.
        std::error_code ec;
        // Without a file at the path there is nothing to replace, so the first error is passed on
        // unchanged. The error code keeps the check itself from throwing in its place.
        if (!std::filesystem::is_regular_file(path, ec)) {
            throw;
        }
        const std::string note = std::string(e.what()) + "; the file is replaced";
        if (data::appendErrorLog(note) != data::ErrorLogOutcome::Written) {
            std::fprintf(stderr, "%s: %s\n", data::kErrorLogFileName, note.c_str());
        }
        if (!data::WorkDatabase::removeFile(path)) {
            throw;
        }
        return std::make_unique<data::WorkDatabase>(path);
    }
}

void TfrmData::createWorkTable(const data::WorkTable& table, bool logFailure)
{
    // A missing connection throws whatever logFailure says; the flag covers only errors from
    // creating the table.
    if (!m_work) {
        throw data::DataError("work database is not connected; work table " + std::string(table.name)
                              + " cannot be created");
    }
    if (!logFailure) {
        m_work->createTable(table);
        return;
    }
    try {
        m_work->createTable(table);
    } catch (const data::DataError& e) {
        WriteErrorLog(std::string_view(e.what()));
    }
}

void TfrmData::CreateTmpPar()
{
    createWorkTable(data::tmpParTable(), true);
}

// The one table created without logging: its error travels up to runOpenSequence and ends the
// opening.
void TfrmData::CreateTmpInte()
{
    createWorkTable(data::tmpInteTable(), false);
}

void TfrmData::CreateTmpDDPrt()
{
    createWorkTable(data::tmpDDPrtTable(), true);
}

void TfrmData::CreateTmpDFPrt()
{
    createWorkTable(data::tmpDFPrtTable(), true);
}

void TfrmData::CreateTmpParPrt()
{
    createWorkTable(data::tmpParPrtTable(), true);
}

void TfrmData::CreateTmpDupPrt()
{
    createWorkTable(data::tmpDupPrtTable(), true);
}

// Closing only clears the flag and makes no call on the database, so it also works without a
// connection. When opening, the flag is set after both lists have opened, and an exception leaves
// it as it was.
void TfrmData::OpenTables(bool active)
{
    if (!active) {
        m_tablesOpen = false;
        return;
    }
    if (!m_work || !m_reference) {
        throw data::DataError("the databases are not connected; the tables cannot be opened");
    }
    // The reference tables were checked, and their reads prepared, when the
    // reference database was connected; the two lists are opened here.
    m_work->openTable(data::tmpParTable());
    m_work->openTable(data::tmpInteTable());
    m_tablesOpen = true;
}

bool TfrmData::DropWorkTable(const std::string& name)
{
    try {
        if (!m_work) {
            // Thrown inside the try on purpose, so that a missing connection is logged and
            // returned as false like a failed drop.
            throw data::DataError("work database is not connected; work table " + name + " cannot be dropped");
        }
        m_work->dropTable(name);
        return true;
    } catch (const data::DataError& e) {
        WriteErrorLog(std::string_view(e.what()));
        return false;
    }
}

bool TfrmData::DropWorkTables()
{
    OpenTables(false);
    bool allDropped = true;
    // The prescription table is spelt as the original spelt it; names ignore letter case.
    for (const char* name : { "tmp_Inte", "tmp_par", "tmp_ddprt", "tmp_dfprt", "tmp_parprt", "tmp_dupprt" }) {
        // The call stands left of && so that it runs for each name; the other way round, the first
        // failure would skip the remaining drops.
        allDropped = DropWorkTable(name) && allDropped;
    }
    return allDropped;
}

std::string TfrmData::workDirectory() const
{
    // Keeps the trailing slash: "/a/b/w.db" gives "/a/b/". Without a slash, rfind returns npos,
    // adding 1 wraps to 0, and the result is empty.
    return m_locations.workDatabase.substr(0, m_locations.workDatabase.rfind('/') + 1);
}

// Unlike the destructor, this drops no tables one by one; closing the connection and removing the
// file takes them all at once.
void TfrmData::discardWorkDatabase()
{
    m_tablesOpen = false;
    if (m_work) {
        const std::string path = m_work->path();
        m_work.reset();
        data::WorkDatabase::removeFile(path);
    }
}

} // namespace pylo::app
