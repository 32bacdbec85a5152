/*
 * Takes TfrmData through its life on real SQLite files: OpenDatabases needs a usable reference
 * database in the data directory and builds six temporary tables in a work file, and the
 * destructor drops them again. The tests prepare the files before the object is built, queue the
 * expected boxes in a ScriptedPrompter, and often use an inner scope to fix the moment the
 * destructor runs. Afterwards they inspect the work file through connections of their own and read
 * PyloLog.txt from the current directory, which is kept apart from the program directory.
 */
#include "app/DataForm.h"

#include "ProgramDirectory.h"
#include "ScriptedPrompter.h"
#include "program/PyloApplication.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QTest>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using pylo::app::TfrmData;
using pylo::test::CurrentDirectory;
using pylo::test::ProgramDirectory;
using pylo::test::ScriptedPrompter;

namespace {

const QString kWarningTitle = QStringLiteral("警告信息");
const QString kConnectFailed = QStringLiteral("连接数据库失败，请安装或者修复DBE驱动程序!");
const QString kLogWarning = QStringLiteral("程序出现异常错误!请查看日志文件!");
const std::string kWork = "pylotmp.sqlite";

// The tables of a work database file, lower case, sorted.
QStringList tablesIn(const std::string& path)
{
    // Opened read-only, so a missing file raises an exception instead of being created empty by
    // the check itself.
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    // lower() makes the spelling in the file irrelevant, and the filter on type leaves views out,
    // which the tests with a view in a table's place depend on.
    SQLite::Statement query(db, "SELECT lower(name) FROM sqlite_master WHERE type = 'table' ORDER BY 1");
    QStringList names;
    while (query.executeStep()) {
        names.append(QString::fromStdString(query.getColumn(0).getString()));
    }
    return names;
}

int rowsIn(const std::string& path, const std::string& table)
{
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    return db.execAndGet("SELECT count(*) FROM " + table).getInt();
}

void runSql(const std::string& path, const std::string& sql)
{
    // Creates a missing file but not a missing directory, so callers make the directory first.
    // exec runs all statements of a text separated by semicolons.
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(sql);
}

// Has to stay in alphabetical order, because it is compared as a whole with the sorted result of
// tablesIn.
const QStringList kAllWorkTables { QStringLiteral("tmp_ddprt"),  QStringLiteral("tmp_dfprt"),
                                   QStringLiteral("tmp_dupprt"), QStringLiteral("tmp_inte"),
                                   QStringLiteral("tmp_par"),    QStringLiteral("tmp_parprt") };

} // namespace

class DataFormTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensBothDatabasesAndDropsTheWorkTablesAtTheEnd();
    void findsTheDataDirectoryInEitherSpelling();
    void refusesToStartWithoutAReferenceDatabase_data();
    void refusesToStartWithoutAReferenceDatabase();
    void saysSoWhenTheWorkDatabaseCannotBeCreated();
    void replacesWorkTablesLeftFromAnEarlierRun();
    void replacesADamagedWorkFileAndLogsIt();
    void logsAPrintTableThatCannotBeCreatedAndGoesOn_data();
    void logsAPrintTableThatCannotBeCreatedAndGoesOn();
    void endsTheStartWhenAListTableCannotBeCreated_data();
    void endsTheStartWhenAListTableCannotBeCreated();
    void logsEachTableThatCannotBeDroppedAndDropsTheOthers();
    void tablesHeldByAnotherReaderStayAndAreReplacedNextTime();

private:
    std::unique_ptr<ProgramDirectory> m_program;
    // The current directory during a test. Being separate from m_program, it shows that the log
    // goes to the current directory and not to the program's.
    std::unique_ptr<ProgramDirectory> m_logDirectory;
    std::unique_ptr<CurrentDirectory> m_current;
};

void DataFormTest::initTestCase()
{
    pylo::program::initialiseApplication(*qApp);
}

void DataFormTest::init()
{
    // Built without the false argument, this directory already holds a reference database that
    // OpenDatabases accepts; the tests that need a bare one build their own with false.
    m_program = std::make_unique<ProgramDirectory>();
    m_logDirectory = std::make_unique<ProgramDirectory>(false);
    m_current = std::make_unique<CurrentDirectory>(m_logDirectory->path());
}

void DataFormTest::cleanup()
{
    // The current directory is let go before the directories are removed.
    m_current.reset();
    m_logDirectory.reset();
    m_program.reset();
}

void DataFormTest::opensBothDatabasesAndDropsTheWorkTablesAtTheEnd()
{
    // Stands outside the inner scope so that it outlives the TfrmData object and also catches
    // boxes raised by its destructor.
    ScriptedPrompter prompter;
    {
        TfrmData data(m_program->path());
        QVERIFY(data.OpenDatabases());
        QVERIFY(data.ready());
        QVERIFY(data.tablesOpen());
        QVERIFY(data.db_PyloNew() != nullptr);
        QCOMPARE(data.workDatabasePath(), m_program->file(kWork));
        // Read through a second connection while the object is still open, so the tables must
        // already be committed.
        QCOMPARE(tablesIn(m_program->file(kWork)), kAllWorkTables);
        QVERIFY(data.bPreView);
    }
    // The file itself is gone, not just its tables. This is the normal end; when a drop fails, the
    // file stays.
    QVERIFY(!m_program->exists(kWork));
    QVERIFY(!m_logDirectory->exists("PyloLog.txt"));
    PYLO_VERIFY_PROMPTER(prompter);
}

void DataFormTest::findsTheDataDirectoryInEitherSpelling()
{
    // A directory of its own, so that the capitalised spelling is the only one present.
    ProgramDirectory program(false);
    program.writeReferenceDatabase("Data/pylo.sqlite");
    ScriptedPrompter prompter;
    TfrmData data(program.path());
    QVERIFY(data.OpenDatabases());
    // The path is expected in the spelling found on disk, with a closing slash.
    QCOMPARE(data.dataDirectory(), program.path() + "Data/");
    PYLO_VERIFY_PROMPTER(prompter);
}

void DataFormTest::refusesToStartWithoutAReferenceDatabase_data()
{
    QTest::addColumn<QString>("setup");
    // The empty string matches none of the branches in the test, so the program directory is left
    // without any data entry.
    QTest::newRow("no data directory") << QString();
    QTest::newRow("empty data directory") << QStringLiteral("empty");
    QTest::newRow("damaged reference database") << QStringLiteral("damaged");
    QTest::newRow("reference database lacks a table") << QStringLiteral("incomplete");
    QTest::newRow("data is a file") << QStringLiteral("file");
}

void DataFormTest::refusesToStartWithoutAReferenceDatabase()
{
    QFETCH(QString, setup);
    ProgramDirectory program(false);
    if (setup == QStringLiteral("empty")) {
        std::filesystem::create_directory(program.file("data"));
    } else if (setup == QStringLiteral("damaged")) {
        // 4096 bytes of x lack the header every SQLite file starts with, so the file exists but is
        // no database.
        program.write("data/pylo.sqlite", std::string(4096, 'x'));
    } else if (setup == QStringLiteral("incomplete")) {
        std::filesystem::create_directory(program.file("data"));
        // A valid database with just one table: it can be opened, and only a look at its tables
        // shows that it is unusable.
        runSql(program.file("data/pylo.sqlite"), "CREATE TABLE kdctoclass (drugcode1 INTEGER, drugclass INTEGER)");
    } else if (setup == QStringLiteral("file")) {
        program.write("data", "not a directory");
    }
    // A work database left by a crashed run stays as it was.
    runSql(program.file(kWork), "CREATE TABLE tmp_par (drugname TEXT); INSERT INTO tmp_par VALUES ('old')");

    ScriptedPrompter prompter;
    // All five faults end in this same single box, so the rows need no expected text of their own.
    prompter.expectMessage(kWarningTitle, kConnectFailed);
    {
        TfrmData data(program.path());
        QVERIFY(!data.OpenDatabases());
        QVERIFY(!data.ready());
        QVERIFY(!data.tablesOpen());
    }
    PYLO_VERIFY_PROMPTER(prompter);
    // Checked after the scope has ended, so neither the refused start nor the destructor may have
    // touched the old tables. The reference database therefore has to be checked before the work
    // file is changed.
    QCOMPARE(tablesIn(program.file(kWork)), QStringList { QStringLiteral("tmp_par") });
    QCOMPARE(rowsIn(program.file(kWork), "tmp_par"), 1);
    QVERIFY(!m_logDirectory->exists("PyloLog.txt"));
}

void DataFormTest::saysSoWhenTheWorkDatabaseCannotBeCreated()
{
    // A directory in the work database's place refuses it to everyone, root included.
    std::filesystem::create_directory(m_program->file(kWork));
    ScriptedPrompter prompter;
    // With false the text is not compared as a whole: the string given here is just the path,
    // while the box opens with the sentence checked below.
    prompter.expectMessage(kWarningTitle, QString::fromStdString(m_program->path()), QMessageBox::Ok, false);
    {
        TfrmData data(m_program->path());
        QVERIFY(!data.OpenDatabases());
        QVERIFY(!data.ready());
    }
    PYLO_VERIFY_PROMPTER(prompter);
    QVERIFY(prompter.messages().first().text.startsWith(QStringLiteral("无法在程序目录中创建工作数据库")));
    // The destructor has run by now and must not have removed something it did not create.
    QVERIFY(std::filesystem::is_directory(m_program->file(kWork)));
    QVERIFY(!m_logDirectory->exists("PyloLog.txt"));
}

void DataFormTest::replacesWorkTablesLeftFromAnEarlierRun()
{
    // SQLite compares table names without regard to case, so the upper-case TMP_INTE stands in the
    // way of tmp_inte just as tmp_par does in its own place.
    runSql(m_program->file(kWork),
           "CREATE TABLE tmp_par (drugname TEXT);"
           "INSERT INTO tmp_par VALUES ('青霉素');"
           "CREATE TABLE TMP_INTE (drugcode1 INTEGER, drugname TEXT, iroute INTEGER, sroute TEXT);"
           "INSERT INTO TMP_INTE VALUES (1, '华法林', 7, '未知/所有-ALL');");
    ScriptedPrompter prompter;
    TfrmData data(m_program->path());
    QVERIFY(data.OpenDatabases());
    QCOMPARE(tablesIn(m_program->file(kWork)), kAllWorkTables);
    // One old row was put into each table, so a count of 0 shows that the tables were made anew
    // and not taken over.
    QCOMPARE(rowsIn(m_program->file(kWork), "tmp_par"), 0);
    QCOMPARE(rowsIn(m_program->file(kWork), "tmp_inte"), 0);
    PYLO_VERIFY_PROMPTER(prompter);
}

void DataFormTest::replacesADamagedWorkFileAndLogsIt()
{
    // What a crash in the middle of a write can leave.
    m_program->write(kWork, "junk\n" + std::string(3000, '\xFF'));
    ScriptedPrompter prompter;
    {
        TfrmData data(m_program->path());
        QVERIFY(data.OpenDatabases());
        QVERIFY(data.ready());
        QCOMPARE(tablesIn(m_program->file(kWork)), kAllWorkTables);
    }
    // No box was queued, so the damaged file has to be replaced without a word to the user; the
    // log alone tells of it.
    PYLO_VERIFY_PROMPTER(prompter);
    const QString log = QString::fromStdString(m_logDirectory->read("PyloLog.txt"));
    QVERIFY2(log.contains(QString::fromStdString(m_program->file(kWork))), qPrintable(log));
    QCOMPARE(log.count(QLatin1Char('\n')), 1);
}

void DataFormTest::logsAPrintTableThatCannotBeCreatedAndGoesOn_data()
{
    QTest::addColumn<QString>("table");
    // These four tables can be missing without stopping the start, unlike the two in
    // endsTheStartWhenAListTableCannotBeCreated_data.
    QTest::newRow("tmp_ddprt") << QStringLiteral("tmp_ddprt");
    QTest::newRow("tmp_dfprt") << QStringLiteral("tmp_dfprt");
    QTest::newRow("tmp_parprt") << QStringLiteral("tmp_parprt");
    QTest::newRow("tmp_dupprt") << QStringLiteral("tmp_dupprt");
}

void DataFormTest::logsAPrintTableThatCannotBeCreatedAndGoesOn()
{
    QFETCH(QString, table);
    // A view of the table's name, left in the file, cannot be replaced by a table.
    runSql(m_program->file(kWork), "CREATE VIEW " + table.toStdString() + " AS SELECT 1 AS one");
    ScriptedPrompter prompter;
    prompter.expectMessage(kWarningTitle, kLogWarning);
    {
        TfrmData data(m_program->path());
        QVERIFY(data.OpenDatabases());
        QVERIFY(data.tablesOpen());
        // Five of the six tables remain. The view does not count, as tablesIn lists real tables
        // only.
        QStringList created = kAllWorkTables;
        created.removeOne(table);
        QCOMPARE(tablesIn(m_program->file(kWork)), created);
        // Verified before the scope ends, so the first box must have come from opening; the one
        // queued next can then only belong to the destructor.
        PYLO_VERIFY_PROMPTER(prompter);
        // At the end the view cannot be dropped as a table either.
        prompter.expectMessage(kWarningTitle, kLogWarning);
    }
    PYLO_VERIFY_PROMPTER(prompter);
    const std::string log = m_logDirectory->read("PyloLog.txt");
    // One line for the failed creation and one for the failed drop.
    QCOMPARE(std::count(log.begin(), log.end(), '\n'), std::ptrdiff_t(2));
    QVERIFY2(log.find(table.toStdString()) != std::string::npos, log.c_str());
    // tablesIn cannot open a missing file, so this also requires that the work file stayed, now
    // holding nothing but the view.
    QVERIFY(tablesIn(m_program->file(kWork)).isEmpty());
}

void DataFormTest::endsTheStartWhenAListTableCannotBeCreated_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("logged");
    // tmp_par is logged and the start goes on until the list cannot be opened;
    // tmp_inte ends the start at once.
    QTest::newRow("tmp_par") << QStringLiteral("tmp_par") << 2;
    QTest::newRow("tmp_inte") << QStringLiteral("tmp_inte") << 1;
}

void DataFormTest::endsTheStartWhenAListTableCannotBeCreated()
{
    QFETCH(QString, table);
    QFETCH(int, logged);
    runSql(m_program->file(kWork), "CREATE VIEW " + table.toStdString() + " AS SELECT 1 AS one");
    ScriptedPrompter prompter;
    // Each logged failure also shows one box, so the same number sets the boxes here and the log
    // lines below.
    for (int i = 0; i < logged; ++i) {
        prompter.expectMessage(kWarningTitle, kLogWarning);
    }
    {
        TfrmData data(m_program->path());
        QVERIFY(!data.OpenDatabases());
        QVERIFY(!data.ready());
    }
    PYLO_VERIFY_PROMPTER(prompter);
    // After a refused start the work file is deleted, view included, and the destructor adds no
    // further box, since none is queued for it.
    QVERIFY(!m_program->exists(kWork));
    const std::string log = m_logDirectory->read("PyloLog.txt");
    QCOMPARE(std::count(log.begin(), log.end(), '\n'), std::ptrdiff_t(logged));
    QVERIFY2(log.find(table.toStdString()) != std::string::npos, log.c_str());
}

void DataFormTest::logsEachTableThatCannotBeDroppedAndDropsTheOthers()
{
    ScriptedPrompter prompter;
    {
        TfrmData data(m_program->path());
        QVERIFY(data.OpenDatabases());
        // Someone removed one table while the program ran.
        data.dbTmpPylo()->database().exec("DROP TABLE tmp_dfprt");
        // Queued as the last step in the scope, because the box is raised by the destructor when
        // it fails to drop the missing table.
        prompter.expectMessage(kWarningTitle, kLogWarning);
    }
    PYLO_VERIFY_PROMPTER(prompter);
    // The failed drop must not end the clean-up: the other five tables are gone, while the file is
    // still there to be read.
    QVERIFY(tablesIn(m_program->file(kWork)).isEmpty());
    const std::string log = m_logDirectory->read("PyloLog.txt");
    QVERIFY2(log.find("tmp_dfprt") != std::string::npos, log.c_str());
}

void DataFormTest::tablesHeldByAnotherReaderStayAndAreReplacedNextTime()
{
    ScriptedPrompter prompter;
    // Held by pointer so that the object can be ended in the middle of the test, while the reader
    // is open.
    auto data = std::make_unique<TfrmData>(m_program->path());
    QVERIFY(data->OpenDatabases());
    // This row marks the table: a count of 1 later means that it was kept, 0 that it was replaced.
    data->dbTmpPylo()->database().exec("INSERT INTO tmp_inte (drugname) VALUES ('华法林')");
    {
        SQLite::Database reader(m_program->file(kWork), SQLite::OPEN_READONLY);
        SQLite::Statement reading(reader, "SELECT drugname FROM tmp_inte");
        // The statement stops on its first row and is not finished, so its connection keeps the
        // read lock until the scope ends.
        QVERIFY(reading.executeStep());
        // Another reader keeps every table from being dropped: six failures, six warnings.
        for (int i = 0; i < 6; ++i) {
            prompter.expectMessage(kWarningTitle, kLogWarning);
        }
        // Must happen inside the scope; once the reader is gone, the drops would succeed and none
        // of the six warnings would come.
        data.reset();
    }
    PYLO_VERIFY_PROMPTER(prompter);
    QCOMPARE(tablesIn(m_program->file(kWork)), kAllWorkTables);
    QCOMPARE(rowsIn(m_program->file(kWork), "tmp_inte"), 1);
    const std::string log = m_logDirectory->read("PyloLog.txt");
    QCOMPARE(std::count(log.begin(), log.end(), '\n'), std::ptrdiff_t(6));
    // This search respects case: the log writes the name as tmp_Inte, though the lists in this
    // test use lower case.
    QVERIFY2(log.find("tmp_Inte") != std::string::npos, log.c_str());

    data = std::make_unique<TfrmData>(m_program->path());
    QVERIFY(data->OpenDatabases());
    // The kept tables are replaced at the next start, and since no more boxes are queued, that
    // happens silently.
    QCOMPARE(rowsIn(m_program->file(kWork), "tmp_inte"), 0);
    data.reset();
    QVERIFY(!m_program->exists(kWork));
    PYLO_VERIFY_PROMPTER(prompter);
}

QTEST_MAIN(DataFormTest)
#include "DataFormTest.moc"
