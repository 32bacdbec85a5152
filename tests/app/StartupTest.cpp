/*
 * Starts and ends the whole application in a directory of its own and checks what it leaves
 * behind: the work database, the settings file, the log and the instance lock. Before each test
 * init makes a new directory and lock name, and options() hands both to the application. Most
 * tests call start(), which returns without entering the message loop, then close the main window
 * and call shutdown(); others go through run() for the exit code. Answers to message boxes are
 * queued on the prompter before the step that raises them.
 */
#include "LockName.h"
#include "ProgramDirectory.h"
#include "ScriptedPrompter.h"
#include "app/DataForm.h"
#include "app/InstanceLock.h"
#include "app/MainForm.h"
#include "app/SplashForm.h"
#include "program/PyloApplication.h"

#include <SQLiteCpp/Database.h>

#include <QApplication>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <memory>

using pylo::app::InstanceLock;
using pylo::program::PyloApplication;
using pylo::program::StartupOptions;
using pylo::test::CurrentDirectory;
using pylo::test::ProgramDirectory;
using pylo::test::ScriptedPrompter;
using pylo::test::uniqueLockName;

namespace {

const QString kExitTitle = QStringLiteral("提示信息");
const QString kExitQuestion = QStringLiteral("真的要退出此系统吗?");
const QString kWarningTitle = QStringLiteral("警告信息");
const QString kLogWarning = QStringLiteral("程序出现异常错误!请查看日志文件!");
// The work database stands in the program directory from start() on and is removed by shutdown(),
// not by closing the window.
const std::string kWork = "pylotmp.sqlite";

// Looks for a splash object that still exists, visible or not. This is stricter than the
// visibility check in FrameShowWatch: a splash that is merely hidden counts here too.
bool splashStillShown()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<pylo::app::TfrmSplash*>(widget) != nullptr) {
            return true;
        }
    }
    return false;
}

// Notes whether a splash picture still stood when the main window was shown.
class FrameShowWatch : public QObject
{
public:
    // Tells "no splash at that moment" apart from "the main window was never shown";
    // splashStoodThen means something only when this is true.
    bool frameShown = false;
    bool splashStoodThen = false;

protected:
    // Installed on the application object, it sees the events of all widgets, so the cast picks
    // out the main window. Returning false lets every event go on to its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<pylo::app::TfrmMain*>(watched) != nullptr) {
            frameShown = true;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (qobject_cast<pylo::app::TfrmSplash*>(widget) != nullptr && widget->isVisible()) {
                    splashStoodThen = true;
                }
            }
        }
        return false;
    }
};

// Counts the tables whose names begin with tmp and have at least one more character. Opened
// read-only, a missing file throws and is not created by the check itself.
int workTableCount(const std::string& path)
{
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    return db.execAndGet("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name LIKE 'tmp_%'").getInt();
}

} // namespace

class StartupTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsAndEndsWithTheExitQuestion();
    void runEndsWithZeroAfterAConfirmedExit();
    void aSecondCopyIsRefused();
    void endsWithZeroWhenTheDatabasesCannotBeOpened();
    void settingsLastFromOneRunToTheNext();
    void theSplashStepsAsideForBoxesAndGoesBeforeTheFrameShows();
    void settingsThatCannotBeWrittenAreLoggedAndTheRunEnds();

private:
    // Built from the current members, so it is valid only between init and cleanup. Two
    // applications made with it in one test share directory and lock name, like two runs of one
    // installation.
    StartupOptions options() const { return { m_program->path(), m_lockName }; }

    std::unique_ptr<ProgramDirectory> m_program;
    std::unique_ptr<CurrentDirectory> m_current;
    std::string m_lockName;
};

void StartupTest::initTestCase()
{
    // The windows keep their grid layouts in the user's configuration; not the tester's.
    QStandardPaths::setTestModeEnabled(true);
    // Done once, because one QApplication serves all tests while each test makes its own
    // PyloApplication.
    pylo::program::initialiseApplication(*qApp);
}

void StartupTest::init()
{
    m_program = std::make_unique<ProgramDirectory>();
    m_current = std::make_unique<CurrentDirectory>(m_program->path());
    m_lockName = uniqueLockName();
}

void StartupTest::cleanup()
{
    // The guard was built on the path of the program directory, so it is given up before that
    // directory goes.
    m_current.reset();
    m_program.reset();
}

void StartupTest::startsAndEndsWithTheExitQuestion()
{
    ScriptedPrompter prompter;
    PyloApplication application(options());
    QCOMPARE(application.start(), PyloApplication::Start::Running);

    pylo::app::TfrmMain* window = application.mainWindow();
    QVERIFY(window != nullptr);
    QVERIFY(application.data() != nullptr);
    QVERIFY(window->isVisible());
    QVERIFY(!splashStillShown());
    QVERIFY(application.searchWindow()->isVisible());
    QCOMPARE(application.searchWindow()->parentWidget()->windowTitle(), QStringLiteral("药物名称"));
    QVERIFY(application.listWindow()->isVisible());
    QCOMPARE(application.listWindow()->parentWidget()->windowTitle(), QStringLiteral("药物审查"));
    // The result window already exists after the start, but stays hidden.
    QVERIFY(!application.resultWindow()->isVisible());
    QVERIFY(m_program->exists(kWork));
    QCOMPARE(workTableCount(m_program->file(kWork)), 6);

    prompter.expectMessage(kExitTitle, kExitQuestion, QMessageBox::No);
    window->close();
    QVERIFY(!application.closed());
    QVERIFY(window->isVisible());
    QVERIFY(m_program->exists(kWork));
    // Settings are written on a confirmed exit only, so a refused one must leave no file.
    QVERIFY(!m_program->exists("Pylo.ini"));

    prompter.expectMessage(kExitTitle, kExitQuestion, QMessageBox::Yes);
    window->close();
    QVERIFY(application.closed());
    // No settings file existed before, so level 3 and preview 1 are the program's defaults.
    QCOMPARE(m_program->read("Pylo.ini"), std::string("[Pylo]\nCheckDocLevel=3\nPreView=1\n"));
    QVERIFY(m_program->exists(kWork));
    // Closing confirmed the exit but left the work database in place; this call removes it
    // together with the main window and the data.
    application.shutdown();
    QVERIFY(!m_program->exists(kWork));
    QVERIFY(application.mainWindow() == nullptr);
    QVERIFY(application.data() == nullptr);
    QVERIFY(!m_program->exists("PyloLog.txt"));
    PYLO_VERIFY_PROMPTER(prompter);
}

void StartupTest::runEndsWithZeroAfterAConfirmedExit()
{
    ScriptedPrompter prompter;
    // The order matters: the first question, raised by the keyboard, gets No and the second,
    // raised by the mouse, gets Yes.
    prompter.expectMessage(kExitTitle, kExitQuestion, QMessageBox::No);
    prompter.expectMessage(kExitTitle, kExitQuestion, QMessageBox::Yes);
    bool workDatabaseWhileRunning = false;
    // The user asks twice, once from the keyboard and once with the mouse, inside the message loop.
    PyloApplication application(options());
    QTimer user;
    user.setInterval(10);
    int step = 0;
    connect(&user, &QTimer::timeout, this, [&] {
        // Shortcuts reach only the active window.
        pylo::app::TfrmMain* window = application.mainWindow();
        // Ticks that come too early are skipped without counting a step, so the timer simply tries
        // again 10 ms later.
        if (window == nullptr || QApplication::activeWindow() != window || splashStillShown()) {
            return;
        }
        // The first usable tick finds step at 0 and sends Ctrl+Q, which is answered with No. The
        // next finds 1 and clicks the exit button, which is answered with Yes.
        if (step++ == 0) {
            workDatabaseWhileRunning = m_program->exists(kWork);
            QTest::keySequence(window, QKeySequence(Qt::CTRL | Qt::Key_Q));
        } else {
            // Stopped before the click, so that no further tick can arrive while the program is
            // closing.
            user.stop();
            QTest::mouseClick(window->spdExit, Qt::LeftButton);
        }
    });
    user.start();
    // Should the answers go astray, the loop still ends and the test fails instead of hanging.
    bool timedOut = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, this, [&timedOut, &application] {
        timedOut = true;
        QMetaObject::invokeMethod(application.mainWindow(), "closed");
    });
    // Gives the run 20 seconds. Both timers are started before run(), as they fire only inside its
    // message loop.
    watchdog.start(20000);
    QCOMPARE(application.run(), 0);
    QVERIFY(!timedOut);
    QVERIFY(workDatabaseWhileRunning);
    QVERIFY(!m_program->exists(kWork));
    QVERIFY(m_program->exists("Pylo.ini"));
    PYLO_VERIFY_PROMPTER(prompter);
}

void StartupTest::aSecondCopyIsRefused()
{
    ScriptedPrompter prompter;
    {
        InstanceLock running(m_lockName);
        QVERIFY(running.acquired());
        prompter.expectMessage(QStringLiteral("Veltrane 2004"), QStringLiteral("《Veltrane 2004》已经运行。"));
        PyloApplication second(options());
        // A refused copy returns -1, unlike the 0 of a normal exit, and stops before it makes the
        // work database.
        QCOMPARE(second.run(), -1);
        PYLO_VERIFY_PROMPTER(prompter);
        QVERIFY(!m_program->exists(kWork));
        QVERIFY(second.data() == nullptr);
        QVERIFY(!splashStillShown());
    }
    // The lock goes with its holder, and a program holds it for its whole run.
    PyloApplication first(options());
    QCOMPARE(first.start(), PyloApplication::Start::Running);
    // The temporary lock lives only for this statement, so the attempt itself leaves nothing held.
    QVERIFY(!InstanceLock(m_lockName).acquired());
    prompter.expectMessage(kExitTitle, kExitQuestion, QMessageBox::Yes);
    first.mainWindow()->close();
    first.shutdown();
    // The application object still exists here, so it is shutdown() that gives the lock back, not
    // the destructor.
    QVERIFY(InstanceLock(m_lockName).acquired());
    PYLO_VERIFY_PROMPTER(prompter);
}

void StartupTest::endsWithZeroWhenTheDatabasesCannotBeOpened()
{
    // Used instead of the directory made by init: the program finds no databases here that it can
    // open.
    ProgramDirectory empty(false);
    ScriptedPrompter prompter;
    prompter.expectMessage(kWarningTitle, QStringLiteral("连接数据库失败，请安装或者修复DBE驱动程序!"));
    PyloApplication application({ empty.path(), m_lockName });
    QCOMPARE(application.start(), PyloApplication::Start::DatabaseFailed);
    QVERIFY(application.mainWindow() == nullptr);
    QVERIFY(!splashStillShown());
    application.shutdown();
    PYLO_VERIFY_PROMPTER(prompter);
    QVERIFY(!empty.exists(kWork));
    QVERIFY(!empty.exists("Pylo.ini"));

    prompter.expectMessage(kWarningTitle, QStringLiteral("连接数据库失败，请安装或者修复DBE驱动程序!"));
    // The same failure by way of run(). It ends with 0, and the earlier shutdown() has freed the
    // lock name, or this copy would be refused with -1.
    PyloApplication again({ empty.path(), m_lockName });
    QCOMPARE(again.run(), 0);
    PYLO_VERIFY_PROMPTER(prompter);
}

void StartupTest::settingsLastFromOneRunToTheNext()
{
    ScriptedPrompter prompter;
    {
        PyloApplication application(options());
        QCOMPARE(application.start(), PyloApplication::Start::Running);
        pylo::app::TfrmMain* window = application.mainWindow();
        // The menu entries count from 0 and the levels from 1, so entry 4 is saved as
        // CheckDocLevel=5. The preview starts switched on, so one trigger saves it as 0.
        window->mnDoc[4]->trigger();
        window->mmPreView->trigger();
        prompter.expectMessage(kExitTitle, kExitQuestion, QMessageBox::Yes);
        window->close();
    }
    QCOMPARE(m_program->read("Pylo.ini"), std::string("[Pylo]\nCheckDocLevel=5\nPreView=0\n"));
    {
        PyloApplication application(options());
        QCOMPARE(application.start(), PyloApplication::Start::Running);
        pylo::app::TfrmMain* window = application.mainWindow();
        QCOMPARE(window->iCheckDocLevel, 5);
        QVERIFY(window->mnDoc[4]->isChecked());
        QVERIFY(!window->mnDoc[2]->isChecked());
        QVERIFY(!window->mmPreView->isChecked());
        QVERIFY(!application.data()->bPreView);
        // Would save level 2 and a changed preview if the exit were confirmed. The file must still
        // hold 5 and 0 after the block.
        window->mnDoc[1]->trigger();
        window->actPreView->trigger();
        // Ended without the exit question (the process killed, say): nothing is written.
    }
    QCOMPARE(m_program->read("Pylo.ini"), std::string("[Pylo]\nCheckDocLevel=5\nPreView=0\n"));
    PYLO_VERIFY_PROMPTER(prompter);
}

void StartupTest::settingsThatCannotBeWrittenAreLoggedAndTheRunEnds()
{
    // Refused to everyone, root included.
    std::filesystem::create_directory(m_program->file("Pylo.ini"));
    ScriptedPrompter prompter;
    PyloApplication application(options());
    QCOMPARE(application.start(), PyloApplication::Start::Running);
    QCOMPARE(application.mainWindow()->iCheckDocLevel, 3);
    prompter.expectMessage(kExitTitle, kExitQuestion, QMessageBox::Yes);
    // Comes after the exit question, because the settings are written only once the exit is
    // confirmed. The failed write must not keep the window open.
    prompter.expectMessage(kWarningTitle, kLogWarning);
    application.mainWindow()->close();
    QVERIFY(application.closed());
    application.shutdown();
    PYLO_VERIFY_PROMPTER(prompter);
    QVERIFY(!m_program->exists(kWork));
    const std::string log = m_program->read("PyloLog.txt");
    // Only the file name is looked for, since the wording of the error can differ between systems.
    QVERIFY2(log.find("Pylo.ini") != std::string::npos, log.c_str());
}

void StartupTest::theSplashStepsAsideForBoxesAndGoesBeforeTheFrameShows()
{
    {
        pylo::app::TfrmSplash splash;
        splash.showCentred();
        QVERIFY(splash.isVisible());
        // A window that is not modal leaves it standing.
        QWidget other;
        other.show();
        QVERIFY(splash.isVisible());
        // A box comes up: the splash, which stays on top, must not cover it.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("警告信息"), QStringLiteral("连接数据库失败"));
        // Modality has to be set before the window is shown to take effect. With show() instead of
        // exec() the test goes on while the box is up.
        box.setWindowModality(Qt::ApplicationModal);
        box.show();
        QVERIFY(!splash.isVisible());
        box.hide();
        // Once it has stepped aside the splash does not come back when the box closes.
        QVERIFY(!splash.isVisible());
    }

    ScriptedPrompter prompter;
    FrameShowWatch watch;
    // Must be in place before start(), which shows the main window. The splash made by hand above
    // is already destroyed, so only the program's own can be noticed.
    qApp->installEventFilter(&watch);
    PyloApplication application(options());
    QCOMPARE(application.start(), PyloApplication::Start::Running);
    qApp->removeEventFilter(&watch);
    QVERIFY(watch.frameShown);
    QVERIFY(!watch.splashStoodThen);
    prompter.expectMessage(kExitTitle, kExitQuestion, QMessageBox::Yes);
    application.mainWindow()->close();
    application.shutdown();
    PYLO_VERIFY_PROMPTER(prompter);
}

QTEST_MAIN(StartupTest)
#include "StartupTest.moc"
