/*
 * Runs the review commands from rows in the work tables to the result window they open. A test
 * typically fills tmp_inte and tmp_par, tells the ScriptedPrompter which window or message to
 * expect, executes a command, and then checks what was recorded. The expectation has to be set
 * first, because the dialog is answered while the command is still running. init() rebuilds the
 * shared data module, window, status bar and grid log for each test; the last test drops them and
 * uses a whole running program instead.
 */
#include "results/ReviewCommands.h"

#include "FixtureDatabase.h"
#include "ProgramDirectory.h"
#include "ScriptedPrompter.h"
#include "app/DataForm.h"
#include "app/MainForm.h"
#include "program/PyloApplication.h"
#include "results/NewParSPanel.h"
#include "results/ResultForm.h"
#include "results/ScreeningSource.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QApplication>
#include <QStatusBar>
#include <QTest>
#include <filesystem>
#include <memory>

using pylo::app::TfrmData;
using pylo::engine::ResultTab;
using pylo::results::EntryGridAccess;
using pylo::results::GridDrug;
using pylo::results::ReviewCommands;
using pylo::results::ScreeningSource;
using pylo::results::TfrmResult;
using pylo::test::CurrentDirectory;
using pylo::test::FixtureDatabase;
using pylo::test::ProgramDirectory;
using pylo::test::ScriptedPrompter;

namespace {

// Grids that note what the commands ask of them.
class FakeGrids : public EntryGridAccess
{
public:
    // Both calls are only logged, in order, so a test can see that a hold was followed by its
    // release even when the command failed.
    void holdStill() override { calls.append(QStringLiteral("hold")); }
    void release() override { calls.append(QStringLiteral("release")); }
    // An empty value stands for no grid with a row under the cursor.
    std::optional<GridDrug> currentGridDrug() override { return current; }

    QStringList calls;
    std::optional<GridDrug> current;
};

// Filled by the callback of expectResultWindow(). The defaults are values that the checks reject,
// such as -1 and a set hourglass, so a callback that never ran cannot pass unnoticed.
struct Shown
{
    int docLevel = -1;
    int checkKind = -1;
    QStringList titles; // drug-drug panels top to bottom
    QStringList reactions; // reaction panels' classes, top to bottom
    // The grid log as it stood when the window opened; the log in the grids themselves may grow
    // afterwards.
    QStringList gridCalls;
    bool hourglass = true;
};

// Drugs 1, 2, 3 (classes 10, 20, 30) interact pairwise with documentation
// codes 5, 2 and 4; history drug 7 shares a reaction class with drug 1.
void buildReference(FixtureDatabase& fixture)
{
    fixture.drugClass(1, 10).drugClass(2, 20).drugClass(3, 30);
    // The different codes make the level filter visible: at level 4 the pair 1-3 with code 2 drops
    // out, while at level 1 all three pairs remain.
    fixture.interaction({ .class1 = 10, .class2 = 20, .documentation = "5" })
        .interaction({ .class1 = 10, .class2 = 30, .documentation = "2" })
        .interaction({ .class1 = 20, .class2 = 30, .documentation = "4" });
    // 63 is 111111 in binary, so all six symptoms are set for this pair; the single review below
    // lists them all.
    fixture.reactionClass(1, 4).reactionClass(7, 9).reaction(4, 9, 63);
    fixture.open();
}

// A program directory with the fixture as its reference database.
std::unique_ptr<ProgramDirectory> programWithReference()
{
    FixtureDatabase fixture;
    buildReference(fixture);
    auto directory = std::make_unique<ProgramDirectory>(false);
    // copy_file() does not create directories and fails if the target exists, so data is made
    // first. The copy is taken while the local fixture still lives.
    std::filesystem::create_directories(directory->file("data"));
    std::filesystem::copy_file(fixture.path(), directory->file("data/pylo.sqlite"));
    return directory;
}

} // namespace

// The members depend on one another in the order of their declaration. The commands come last
// because their context refers to the data module, the window and the grids.
class ReviewCommandsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void groupReviewReadsBothListsAndShowsTheWindow();
    void anEmptyPrescriptionDoesNothing();
    void tooManyDrugsAreRefused_data();
    void tooManyDrugsAreRefused();
    void aListThatCannotBeReadIsLoggedAndTheGridsReleased();
    void singleReviewTakesTheDrugUnderTheCursor();
    void theRunningProgramReviewsItsWorkTables();

private:
    void addPrescription(int code, const QString& name, int route = 7);
    void addHistory(int code, const QString& name, const QString& parId, const QString& other = {});
    // Answers the next result window: records what it shows and closes it.
    void expectResultWindow(ScriptedPrompter& prompter, Shown& shown, FakeGrids* grids = nullptr);
    // Usable only after OpenDatabases() has succeeded.
    SQLite::Database& work() { return m_data->dbTmpPylo()->database(); }

    std::unique_ptr<ProgramDirectory> m_directory;
    std::unique_ptr<CurrentDirectory> m_current;
    std::unique_ptr<TfrmData> m_data;
    std::unique_ptr<ScreeningSource> m_source;
    std::unique_ptr<TfrmResult> m_window;
    std::unique_ptr<QStatusBar> m_status;
    FakeGrids m_grids;
    // This is the program's setting, not the level of the review: 2 leads to level 4 and 5 to
    // level 1. It is read when a command runs, so a test may change it after init().
    int m_checkDocLevel = 3;
    std::unique_ptr<ReviewCommands> m_commands;
};

void ReviewCommandsTest::init()
{

    m_directory = programWithReference();
    m_current = std::make_unique<CurrentDirectory>(m_directory->path());
    m_data = std::make_unique<TfrmData>(m_directory->path());
    // If this fails, init() returns early with m_commands still null, and QtTest skips the test
    // function.
    QVERIFY(m_data->OpenDatabases());
    m_source = std::make_unique<ScreeningSource>([this] { return m_data->db_PyloNew(); });
    m_window = std::make_unique<TfrmResult>(*m_source, nullptr);
    m_status = std::make_unique<QStatusBar>();
    // Clears the call log and the current drug left by the previous test.
    m_grids = FakeGrids();
    m_checkDocLevel = 3;
    // The level and the status bar are passed as lambdas and therefore looked up at each use,
    // unlike the data module, window and grids, which are handed over directly.
    m_commands = std::make_unique<ReviewCommands>(ReviewCommands::Context { *m_data, *m_window, m_grids,
                                                                            [this] { return m_checkDocLevel; },
                                                                            [this] {
                                                                                return m_status.get();
                                                                            } });
}

// Releases users before what they use, starting with the commands. The last test calls this itself
// and QtTest calls it again afterwards, which works because resetting an empty pointer does
// nothing. The status bar stays until the next init() replaces it.
void ReviewCommandsTest::cleanup()
{
    m_commands.reset();
    m_window.reset();
    m_source.reset();
    m_data.reset();
    m_current.reset();
    m_directory.reset();
}

void ReviewCommandsTest::addPrescription(int code, const QString& name, int route)
{
    SQLite::Statement insert(work(), "INSERT INTO tmp_inte (drugcode1, drugname, iroute) VALUES (?, ?, ?)");
    // Parameter numbers in SQLite start at 1, in the order of the question marks.
    insert.bind(1, code);
    insert.bind(2, name.toStdString());
    insert.bind(3, route);
    insert.exec();
}

// parId is a row of six 0/1 flags, one per symptom. "100001" picks the first and the last, and
// other is the free text shown with the last.
void ReviewCommandsTest::addHistory(int code, const QString& name, const QString& parId, const QString& other)
{
    SQLite::Statement insert(work(),
                             "INSERT INTO tmp_par (drugcode1, drugname, sParID, sotherpar) VALUES (?, ?, ?, ?)");
    insert.bind(1, code);
    insert.bind(2, name.toStdString());
    insert.bind(3, parId.toStdString());
    insert.bind(4, other.toStdString());
    insert.exec();
}

// Scripts the answer to one result window. The callback keeps a reference to shown, so that object
// must live until the command has returned. Any other kind of dialog is answered with 0 and leaves
// the defaults in place.
void ReviewCommandsTest::expectResultWindow(ScriptedPrompter& prompter, Shown& shown, FakeGrids* grids)
{
    // Only the test with the running program brings its own grids; the others use the member.
    FakeGrids* noted = grids != nullptr ? grids : &m_grids;
    prompter.expectDialog([noted, &shown](QDialog& dialog) {
        auto* window = qobject_cast<TfrmResult*>(&dialog);
        if (window == nullptr) {
            return 0;
        }
        // The callback takes the place of the dialog's modal loop, so it has to show the window
        // itself.
        window->show();
        shown.docLevel = window->iDocLevel;
        shown.checkKind = window->iCheckKind;
        for (QObject* panel : window->panelsOnScreen(ResultTab::DrugDrug)) {
            // Read by property name, so the panel's class need not be known here.
            shown.titles.append(panel->property("sDrugName").toString());
        }
        for (QObject* panel : window->panelsOnScreen(ResultTab::Reaction)) {
            // Putting the class name before the symptoms lets one comparison check both, as in
            // "pylo::results::TNewParZPanel 药疹;其它反应:口唇肿胀".
            shown.reactions.append(QString::fromLatin1(panel->metaObject()->className()) + QLatin1Char(' ')
                                   + panel->property("sSymptom").toString());
        }
        // Copied before the window closes, which proves that the release came earlier and not on
        // return.
        shown.gridCalls = noted->calls;
        // A null override cursor means that the hourglass was already taken away.
        shown.hourglass = QApplication::overrideCursor() != nullptr;
        window->done(1);
        return 1;
    });
}

void ReviewCommandsTest::groupReviewReadsBothListsAndShowsTheWindow()
{
    addPrescription(1, QStringLiteral("甲药"));
    addPrescription(2, QStringLiteral("乙药"));
    addPrescription(3, QStringLiteral("丙药"));
    // Drug 5 has no reaction class in the reference, so its row is counted but yields no panel.
    addHistory(5, QStringLiteral("无关药"), QStringLiteral("111111"));
    addHistory(7, QStringLiteral("青霉素"), QStringLiteral("100001"), QStringLiteral("口唇肿胀"));
    m_checkDocLevel = 2; // "确定，未充分证实": level 4

    ScriptedPrompter prompter;
    Shown shown;
    expectResultWindow(prompter, shown);
    m_commands->actCheckAllExecute();
    PYLO_VERIFY_PROMPTER(prompter);

    // These are rows read, not findings: the unrelated history drug is one of the two.
    QCOMPARE(m_status->currentMessage(), QStringLiteral("处方药物数目: 3,不良反应药物数目: 2"));
    QCOMPARE(shown.docLevel, 4);
    QCOMPARE(shown.checkKind, 1);
    // The pair 1-3 falls below level 4. The numbers run over the findings that remain, so the pair
    // 2-3 becomes "2." without a gap.
    QCOMPARE(shown.titles, (QStringList { "1. 甲药 和 乙药", "2. 乙药 和 丙药" }));
    // The third history row's symptoms and other text reach its panel.
    QCOMPARE(shown.reactions, QStringList { "pylo::results::TNewParZPanel 药疹;其它反应:口唇肿胀" });
    // The grids were held while the lists were read and let go before the window showed.
    QCOMPARE(shown.gridCalls, (QStringList { "hold", "release" }));
    QVERIFY(!shown.hourglass);
    QCOMPARE(m_grids.calls, (QStringList { "hold", "release" }));
    QVERIFY(QApplication::overrideCursor() == nullptr);
    // Closed: nothing of the review is left for the next one.
    QVERIFY(m_window->panelsOnScreen(ResultTab::DrugDrug).isEmpty());
}

void ReviewCommandsTest::anEmptyPrescriptionDoesNothing()
{
    // A history row alone is not enough to start a review.
    addHistory(7, QStringLiteral("青霉素"), QStringLiteral("111111"));
    m_status->showMessage(QStringLiteral("之前"));
    ScriptedPrompter prompter;
    m_commands->actCheckAllExecute();
    PYLO_VERIFY_PROMPTER(prompter);
    // No hold and an unchanged status message show that the command stopped before it read the
    // lists.
    QVERIFY(m_grids.calls.isEmpty());
    QCOMPARE(m_status->currentMessage(), QStringLiteral("之前"));
}

void ReviewCommandsTest::tooManyDrugsAreRefused_data()
{
    QTest::addColumn<int>("prescription");
    QTest::addColumn<int>("history");
    QTest::addColumn<bool>("refused");
    QTest::newRow("2500 prescription drugs") << 2500 << 0 << true;
    // One prescription row is needed here, because an empty prescription would end the command
    // before any limit is checked.
    QTest::newRow("2000 history drugs") << 1 << 2000 << true;
    // Both lists stand one below their limits, so the bounds are exactly 2500 and 2000 rows.
    QTest::newRow("2499 and 1999 still run") << 2499 << 1999 << false;
}

void ReviewCommandsTest::tooManyDrugsAreRefused()
{
    QFETCH(int, prescription);
    QFETCH(int, history);
    QFETCH(bool, refused);
    {
        // One transaction covers up to 4498 inserts; otherwise SQLite would commit each row
        // separately, which is much slower.
        SQLite::Transaction transaction(work());
        for (int i = 0; i < prescription; ++i) {
            // The codes run from 1000 and from 5000, away from the drugs in the reference and from
            // each other, so the rows add to the counts but give no findings.
            addPrescription(1000 + i, QStringLiteral("药%1").arg(i));
        }
        for (int i = 0; i < history; ++i) {
            addHistory(5000 + i, QStringLiteral("旧药%1").arg(i), QStringLiteral("111111"));
        }
        // Without the commit the destructor would roll all rows back.
        transaction.commit();
    }
    ScriptedPrompter prompter;
    Shown shown;
    if (refused) {
        prompter.expectMessage(QStringLiteral("警告信息"), QStringLiteral("实在太多药了！"));
    } else {
        expectResultWindow(prompter, shown);
    }
    m_commands->actCheckAllExecute();
    PYLO_VERIFY_PROMPTER(prompter);
    // Every row is counted, those beyond the limits too.
    QCOMPARE(m_status->currentMessage(),
             QStringLiteral("处方药物数目: %1,不良反应药物数目: %2").arg(prescription).arg(history));
    // The grids are released on the refused path too.
    QCOMPARE(m_grids.calls, (QStringList { "hold", "release" }));
    QVERIFY(QApplication::overrideCursor() == nullptr);
    if (!refused) {
        QCOMPARE(shown.checkKind, 1);
    }
}

void ReviewCommandsTest::aListThatCannotBeReadIsLoggedAndTheGridsReleased()
{
    // One drug is needed to get past the check for an empty prescription and reach the reading of
    // the lists.
    addPrescription(1, QStringLiteral("甲药"));
    // With the table gone, reading the history fails while the grids are already held.
    work().exec("DROP TABLE tmp_par");
    ScriptedPrompter prompter;
    prompter.expectMessage(QStringLiteral("警告信息"), QStringLiteral("程序出现异常错误!请查看日志文件!"));
    m_commands->actCheckAllExecute();
    PYLO_VERIFY_PROMPTER(prompter);
    QCOMPARE(m_grids.calls, (QStringList { "hold", "release" }));
    QVERIFY(QApplication::overrideCursor() == nullptr);
    // The user sees only a general message; the name of the table is found in the log.
    QVERIFY(m_directory->read("PyloLog.txt").find("tmp_par") != std::string::npos);
    // The data module drops it at the end.
    m_data->CreateTmpPar();
}

void ReviewCommandsTest::singleReviewTakesTheDrugUnderTheCursor()
{
    ScriptedPrompter prompter;
    // No grid with a row: nothing happens.
    m_commands->actSingleExecute();
    PYLO_VERIFY_PROMPTER(prompter);

    m_grids.current = GridDrug { 1, QStringLiteral("甲药") };
    m_checkDocLevel = 5; // every grade: level 1
    Shown shown;
    expectResultWindow(prompter, shown);
    m_commands->actSingleExecute();
    PYLO_VERIFY_PROMPTER(prompter);
    QCOMPARE(shown.checkKind, 0);
    QCOMPARE(shown.docLevel, 1);
    // Drug 1 takes part in the pairs 1-2 and 1-3; the pair 2-3 does not concern it.
    QCOMPARE(shown.titles.size(), 2);
    // No history row limits the symptoms here, so the panel lists all six from the reference, and
    // its class is the one for single reviews.
    QCOMPARE(shown.reactions, QStringList { "pylo::results::TNewParSPanel 药疹;休克;哮喘;恶心;贫血;其它反应." });
    QVERIFY(!shown.hourglass);
}

void ReviewCommandsTest::theRunningProgramReviewsItsWorkTables()
{
    cleanup(); // this test runs the whole program in a directory of its own
    const auto program = programWithReference();
    const CurrentDirectory current(program->path());
    ScriptedPrompter prompter;
    // The process id gives each run a name of its own. The directory objects are declared before
    // the application and so outlive it.
    pylo::program::PyloApplication application(
        { program->path(), "Veltrane 2004 review test " + std::to_string(QCoreApplication::applicationPid()) });
    // A failed comparison leaves the test here, before the main window is used.
    QCOMPARE(application.start(), pylo::program::PyloApplication::Start::Running);
    pylo::app::TfrmMain& main = *application.mainWindow();
    main.iCheckDocLevel = 5; // every grade
    {
        SQLite::Database& work = application.data()->dbTmpPylo()->database();
        work.exec("INSERT INTO tmp_inte (drugcode1, drugname, iroute) VALUES (1, '甲药', 7), (2, '乙药', 7), "
                  "(3, '丙药', 7)");
    }
    // Starting the program does not load the reference; the review below does, as the check near
    // the end confirms.
    QVERIFY(!application.screeningSource().loaded());
    QCOMPARE(application.resultWindow()->parentWidget(), &main);

    FakeGrids grids;
    // These commands work on the program's real window and data, with only the grids replaced by
    // fakes.
    ReviewCommands commands({ *application.data(), *application.resultWindow(), grids,
                              [&main] { return main.iCheckDocLevel; },
                              [&main] {
                                  return main.StatusBar;
                              } });
    Shown shown;
    expectResultWindow(prompter, shown, &grids);
    main.activateWindow();
    commands.actCheckAllExecute();
    PYLO_VERIFY_PROMPTER(prompter);
    QCOMPARE(shown.docLevel, 1);
    // At level 1 the pair 1-3 with code 2 is kept as well and takes the second place.
    QCOMPARE(shown.titles, (QStringList { "1. 甲药 和 乙药", "2. 甲药 和 丙药", "3. 乙药 和 丙药" }));
    QCOMPARE(main.StatusBar->currentMessage(), QStringLiteral("处方药物数目: 3,不良反应药物数目: 0"));
    QVERIFY(application.screeningSource().loaded());
    application.shutdown();
}

QTEST_MAIN(ReviewCommandsTest)
#include "ReviewCommandsTest.moc"
