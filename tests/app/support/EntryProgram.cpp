/*
 * Starts the whole application on a small reference database and lets tests drive its entry
 * windows. The constructors prepare the database file first and then call start(), which changes
 * into the directory, launches the application and waits for an active main window. Tests act
 * through find(), pointAt() and focus() and read the grids back with namesIn() and detailsIn(). A
 * failed start or a missing drug is thrown as std::runtime_error.
 */
#include "EntryProgram.h"

#include "LockName.h"
#include "app/MainForm.h"
#include "entry/ChildDrugForm.h"
#include "entry/DrugListGrid.h"
#include "entry/DrugListModel.h"
#include "entry/DrugNameGrid.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <stdexcept>

namespace pylo::test {

namespace {

// Changes only the bytes a to z. The UTF-8 bytes of a Chinese character are all 0x80 or above, so
// 阿司匹林 comes back as it was.
std::string upper(const std::string& text)
{
    std::string result = text;
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return result;
}

} // namespace

std::vector<FixtureName> EntryProgram::defaultNames()
{
    // The names of codes 5 and 8 differ only in letter case. Codes 7 and 8 bring their own search
    // names; the rest leave theirs to the constructor.
    return {
        { 1, "C", "阿司匹林", "ASIPILIN", "" },
        { 2, "C", "布洛芬", "BULUOFEN", "" },
        { 3, "Z", "对乙酰氨基酚", "DUIYIXIANANJIFEN", "" },
        { 4, "C", "华法林", "HUAFALIN", "" },
        { 5, "E", "Aspirin", "ASPIRIN", "" },
        { 6, "E", "Warfarin", "WARFARIN", "" },
        { 7, "Y", "mg-Tab", "MGTAB", " MAGTAB" },
        { 8, "Y", "ASPIRIN", "ASPIRIN", " ASPIRIN (CAPS)" },
    };
}

EntryProgram::EntryProgram()
    : EntryProgram(defaultNames())
{
}

EntryProgram::EntryProgram(const std::vector<FixtureName>& names)
    : m_directory(std::make_unique<ProgramDirectory>())
{
    {
        // The inner block closes the statement and the connection before start(), so the
        // application opens a finished file.
        SQLite::Database db(m_directory->file("data/pylo.sqlite"), SQLite::OPEN_READWRITE);
        SQLite::Statement insert(db,
                                 "INSERT INTO C_nametokdc (drugcode1, needkind, drugname, searchname, drugname_p) "
                                 "VALUES (?, ?, ?, ?, ?)");
        for (const FixtureName& name : names) {
            insert.bind(1, name.code);
            insert.bind(2, name.kind);
            insert.bind(3, name.drugname);
            // Aspirin, for example, is stored as " ASPIRIN".
            insert.bind(4, name.searchname.empty() ? " " + upper(name.drugname) : name.searchname);
            insert.bind(5, name.pinyin);
            insert.exec();
            insert.reset();
        }
        // In description order (GBK): 口服 < 口含 < 外用 < 未知 < 注射.
        db.exec("INSERT INTO C_administrationroute (adminroutedesc, activitycode) VALUES "
                "('未知/所有-ALL', 7), ('注射-INJ', 4), ('口服-PO', 1), ('外用-TOP', 2), ('口含-SL', 1)");
    }
    start();
}

EntryProgram::EntryProgram(const std::string& referenceDatabase)
    : m_directory(std::make_unique<ProgramDirectory>(false))
{
    // No database was written for this directory, so data/ is made here; copy_file throws if the
    // target already exists.
    std::filesystem::create_directories(m_directory->file("data"));
    std::filesystem::copy_file(referenceDatabase, m_directory->file("data/pylo.sqlite"));
    start();
}

// If this throws, the destructor does not run, as the constructor has not finished. The members
// are then destroyed in reverse order of declaration, the application before the current
// directory.
void EntryProgram::start()
{
    m_current = std::make_unique<CurrentDirectory>(m_directory->path());
    m_application
        = std::make_unique<program::PyloApplication>(program::StartupOptions { m_directory->path(), uniqueLockName() });
    if (m_application->start() != program::PyloApplication::Start::Running) {
        throw std::runtime_error("the program did not start on the fixture");
    }
    main().activateWindow();
    if (!QTest::qWaitForWindowActive(&main())) {
        throw std::runtime_error("the main window did not become active");
    }
}

EntryProgram::~EntryProgram()
{
    // The application ends while its directory is still current. m_current then restores the
    // previous one, and m_directory is destroyed last, after this body.
    m_application->shutdown();
    m_application.reset();
    m_current.reset();
}

app::TfrmMain& EntryProgram::main()
{
    return *m_application->mainWindow();
}

entry::TfrmChildDrug& EntryProgram::search()
{
    return *m_application->searchWindow();
}

entry::TfrmChildRc& EntryProgram::list()
{
    return *m_application->listWindow();
}

entry::EntryController& EntryProgram::commands()
{
    return *m_application->entryCommands();
}

std::string EntryProgram::workDatabase() const
{
    return m_directory->file("pylotmp.sqlite");
}

void EntryProgram::find(const QString& text)
{
    search().edtInput->setText(text);
    search().btnFindClick();
}

void EntryProgram::pointAt(const QString& drugname)
{
    auto* model = search().model;
    // Names are compared exactly, and the first matching row is taken.
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->drugAt(row)->drugname == drugname) {
            search().dbgDrugName->setCurrentIndex(model->index(row, 0));
            return;
        }
    }
    throw std::runtime_error("the search list does not show " + drugname.toStdString());
}

void EntryProgram::focus(QWidget* widget)
{
    widget->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
}

QStringList EntryProgram::namesIn(const QWidget* grid) const
{
    // The casts are unchecked, so the widget must be a DrugListGrid showing a DrugListModel.
    const auto* view = static_cast<const entry::DrugListGrid*>(grid);
    const auto* model = static_cast<const entry::DrugListModel*>(view->model());
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row) {
        names << model->rowAt(row)->drugname;
    }
    return names;
}

QStringList EntryProgram::detailsIn(const QWidget* grid) const
{
    const auto* view = static_cast<const entry::DrugListGrid*>(grid);
    const auto* model = static_cast<const entry::DrugListModel*>(view->model());
    QStringList details;
    for (int row = 0; row < model->rowCount(); ++row) {
        details << model->rowAt(row)->detail;
    }
    return details;
}

} // namespace pylo::test
