#include "ProgramDirectory.h"
#include "ScriptedPrompter.h"
#include "app/DataForm.h"

#include <QTest>
#include <filesystem>
#include <memory>

using pylo::app::TfrmData;
using pylo::test::CurrentDirectory;
using pylo::test::ProgramDirectory;
using pylo::test::ScriptedPrompter;

// The data module of an installed program: bin/ beside share/pylo/data/, with
// no data below bin/. Such a tree is installed even where it can be written
// (a prefix in the user's home), so no read-only mount is needed here.
class InstalledDataFormTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void keepsTheWorkDatabaseInTheUsersRuntimeDirectory();
    void namesTheUsersDirectoryWhenItRefusesTheWorkDatabase();

private:
    std::unique_ptr<ProgramDirectory> m_prefix;
    std::unique_ptr<ProgramDirectory> m_runtime;
    std::unique_ptr<CurrentDirectory> m_current;
    QByteArray m_savedRuntime;
};

void InstalledDataFormTest::init()
{
    m_prefix = std::make_unique<ProgramDirectory>(false);
    m_prefix->writeReferenceDatabase("share/pylo/data/pylo.sqlite");
    std::filesystem::create_directory(m_prefix->file("bin"));
    m_runtime = std::make_unique<ProgramDirectory>(false);
    m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(m_runtime->path()));
    m_current = std::make_unique<CurrentDirectory>(m_prefix->path());
}

void InstalledDataFormTest::cleanup()
{
    m_current.reset();
    qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
    m_runtime.reset();
    m_prefix.reset();
}

void InstalledDataFormTest::keepsTheWorkDatabaseInTheUsersRuntimeDirectory()
{
    const std::string work = m_runtime->file("pylo/pylotmp.sqlite");
    ScriptedPrompter prompter;
    {
        TfrmData data(m_prefix->file("bin"));
        QVERIFY(data.OpenDatabases());
        QVERIFY(!data.locations().inPlace);
        QCOMPARE(data.dataDirectory(), m_prefix->file("bin") + "/../share/pylo/data/");
        QCOMPARE(data.workDatabasePath(), work);
        QVERIFY(std::filesystem::is_regular_file(work));
        // The directory is the user's alone.
        const auto permissions = std::filesystem::status(m_runtime->file("pylo")).permissions();
        QCOMPARE(permissions & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    }
    PYLO_VERIFY_PROMPTER(prompter);
    QVERIFY(!std::filesystem::exists(work));
    QVERIFY(!m_prefix->exists("bin/pylotmp.sqlite"));
    QVERIFY(!m_prefix->exists("PyloLog.txt"));
}

void InstalledDataFormTest::namesTheUsersDirectoryWhenItRefusesTheWorkDatabase()
{
    // A file where the directory belongs refuses it to everyone, root included.
    m_runtime->write("pylo", "in the way");
    ScriptedPrompter prompter;
    prompter.expectMessage(QStringLiteral("警告信息"), QString::fromStdString(m_runtime->file("pylo")), QMessageBox::Ok,
                           false);
    {
        TfrmData data(m_prefix->file("bin"));
        QVERIFY(!data.OpenDatabases());
        QVERIFY(!data.ready());
    }
    PYLO_VERIFY_PROMPTER(prompter);
    QVERIFY(prompter.messages().first().text.startsWith(QStringLiteral("无法在用户目录中创建工作数据库")));
}

QTEST_MAIN(InstalledDataFormTest)
#include "InstalledDataFormTest.moc"
