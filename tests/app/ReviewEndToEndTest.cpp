/*
 * Runs the program from entry to result as a user would: a drug is found by its pinyin, pointed at
 * in the search grid, usually put into a list, and a function key starts the review. What should
 * answer each dialog is queued on the prompter beforehand, because the dialogs come up while the
 * key press is still being handled. The handlers copy what the windows show into local variables,
 * which are compared once the key press has returned. Each test builds its own prompter and
 * program, the prompter first so that it outlives the program.
 */
#include "DamagedPages.h"
#include "EntryProgram.h"
#include "FixtureDatabase.h"
#include "ScriptedPrompter.h"
#include "app/MainForm.h"
#include "engine/ResultCaptions.h"
#include "entry/ChildDrugForm.h"
#include "entry/ChildRcForm.h"
#include "entry/DrugListGrid.h"
#include "entry/DrugNameGrid.h"
#include "reports/DrugDupForm.h"
#include "results/ResultForm.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <filesystem>

using pylo::test::EntryProgram;
using pylo::test::FixtureDatabase;
using pylo::test::ScriptedPrompter;

// The whole program on the demo reference database: drugs found by name and
// put into the lists through the entry windows, then a review from the key.
class ReviewEndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void groupReviewOfDrugsTakenFromTheSearchList();
    void singleReviewOfTheDrugUnderTheCursor();
    void aDamagedTextPageFailsTheReviewAsTheCommandLineDoes();
    void aDuplicateOpensItsReportFromTheFourthTab();

private:
    // Declared outside the slots section, so Qt Test does not run it as a test.
    static void add(EntryProgram& program, const QString& pinyin, const QString& name, QAction* command);
};

// Puts one drug into a list by way of the search grid. The cursor and the focus are set before the
// command is used, and its enabled state is checked first because triggering a disabled QAction
// does nothing.
void ReviewEndToEndTest::add(EntryProgram& program, const QString& pinyin, const QString& name, QAction* command)
{
    program.find(pinyin);
    program.pointAt(name);
    program.focus(program.search().dbgDrugName);
    QVERIFY(command->isEnabled());
    command->trigger();
}

// What a result window showed, kept as strings because the panels do not outlast the review. A
// checkKind of -1 is neither the 0 of a single review nor the 1 of a group review, so a window
// that was never read passes for neither.
struct Shown
{
    QStringList drugDrug;
    QStringList reactions;
    QString caption;
    int checkKind = -1;
};

// Queues the handler that reads the result window and closes it. The handler runs later, during
// the key press that starts the review, so shown must still be alive then.
static void expectResultWindow(ScriptedPrompter& prompter, Shown& shown)
{
    prompter.expectDialog([&shown](QDialog& dialog) {
        auto* window = qobject_cast<pylo::results::TfrmResult*>(&dialog);
        // For another kind of dialog the cast gives null. The answer is then 0, the value of
        // QDialog::Rejected, and shown keeps its defaults, which the caller's comparisons catch.
        if (window == nullptr) {
            return 0;
        }
        window->show();
        shown.caption = window->windowTitle();
        shown.checkKind = window->iCheckKind;
        for (QObject* panel : window->panelsOnScreen(pylo::engine::ResultTab::DrugDrug)) {
            shown.drugDrug << panel->property("sDrugName").toString();
        }
        for (QObject* panel : window->panelsOnScreen(pylo::engine::ResultTab::Reaction)) {
            shown.reactions << panel->property("sDrugName").toString();
        }
        // Comes after all the reading, since closing the window releases the review and its
        // panels.
        window->done(QDialog::Accepted);
        return static_cast<int>(QDialog::Accepted);
    });
}

void ReviewEndToEndTest::groupReviewOfDrugsTakenFromTheSearchList()
{
    ScriptedPrompter prompter;
    EntryProgram program(PYLO_DEMO_DATABASE);
    auto& main = program.main();
    // With nothing in the lists there is nothing to review; the command becomes available once the
    // two drugs are in.
    QVERIFY(!main.actCheckAll->isEnabled());
    add(program, QStringLiteral("HUAFALIN"), QStringLiteral("华法林"), main.actGoInte);
    add(program, QStringLiteral("ASIPILIN"), QStringLiteral("阿司匹林"), main.actGoInte);
    QCOMPARE(program.namesIn(program.list().dbgInte), (QStringList { "华法林", "阿司匹林" }));
    QVERIFY(main.actCheckAll->isEnabled());

    Shown shown;
    expectResultWindow(prompter, shown);
    QTest::keyClick(&main, Qt::Key_F4);
    PYLO_VERIFY_PROMPTER(prompter);
    QCOMPARE(shown.checkKind, 1);
    // Two drugs make one pair, so a single numbered finding is expected, in the order in which the
    // drugs were added.
    QCOMPARE(shown.drugDrug, QStringList { "1. 华法林 和 阿司匹林" });
    QCOMPARE(shown.caption, QStringLiteral("药物与药物相互作用摘要 --组药审查 (确证水平: 基本确定，未充分证实 )"));
    // Closing released the review: nothing of it is left for the next one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!program.application().resultWindow()->lstDDPanels.has_value());
    QVERIFY(program.application().resultWindow()->panelsOnScreen(pylo::engine::ResultTab::DrugDrug).isEmpty());

    // The counts of the review are shown until the lists change.
    QCOMPARE(main.StatusBar->currentMessage(), QStringLiteral("处方药物数目: 2,不良反应药物数目: 0"));
    // Answering No must leave both the lists and the counts alone; only Yes, further down, empties
    // them.
    prompter.expectMessage(QStringLiteral("提示信息"), QStringLiteral("真的要新建吗?"), QMessageBox::No);
    main.actNew->trigger();
    QCOMPARE(main.StatusBar->currentMessage(), QStringLiteral("处方药物数目: 2,不良反应药物数目: 0"));
    prompter.expectMessage(QStringLiteral("提示信息"), QStringLiteral("真的要新建吗?"), QMessageBox::Yes);
    main.actNew->trigger();
    PYLO_VERIFY_PROMPTER(prompter);
    QVERIFY(program.namesIn(program.list().dbgInte).isEmpty());
    QCOMPARE(main.StatusBar->currentMessage(), QString());
}

void ReviewEndToEndTest::singleReviewOfTheDrugUnderTheCursor()
{
    ScriptedPrompter prompter;
    EntryProgram program(PYLO_DEMO_DATABASE);
    auto& main = program.main();
    program.find(QStringLiteral("HUAFALIN"));
    program.pointAt(QStringLiteral("华法林"));
    program.focus(program.search().dbgDrugName);
    // Nothing has been added to a list: the single review takes its drug from the cursor in the
    // search grid.
    QVERIFY(main.actSingle->isEnabled());

    Shown shown;
    expectResultWindow(prompter, shown);
    QTest::keyClick(&main, Qt::Key_F3);
    PYLO_VERIFY_PROMPTER(prompter);
    QCOMPARE(shown.checkKind, 0);
    // Without this check an empty result would pass, as the loop below would have nothing to
    // compare.
    QVERIFY(!shown.drugDrug.isEmpty());
    for (const QString& title : std::as_const(shown.drugDrug)) {
        // The running number is left out of the match, so "1. 华法林 和 阿司匹林" fits, and so does any
        // later number. The reviewed drug has to stand first in every title.
        QVERIFY2(title.contains(QStringLiteral(". 华法林 和 ")), qPrintable(title));
    }
}

void ReviewEndToEndTest::aDamagedTextPageFailsTheReviewAsTheCommandLineDoes()
{
    // The pages holding the warning of 华法林 and 阿司匹林: read whole, the table
    // would lose its texts without an error, and the panel would say "无".
    FixtureDatabase fixture;
    const struct
    {
        int code;
        const char* name;
        const char* pinyin;
    } names[] = { { 1, "华法林", "HUAFALIN" }, { 2, "阿司匹林", "ASIPILIN" } };
    for (const auto& [code, name, pinyin] : names) {
        fixture.row("C_nametokdc",
                    { { "drugcode1", pylo::data::integerValue(code) },
                      { "needkind", pylo::data::textValue("C") },
                      { "drugname", pylo::data::textValue(name) },
                      { "searchname", pylo::data::textValue(std::string(" ") + name) },
                      { "drugname_p", pylo::data::textValue(pinyin) } });
    }
    fixture.row("C_administrationroute",
                { { "adminroutedesc", pylo::data::textValue("未知/所有-ALL") },
                  { "activitycode", pylo::data::integerValue(7) } });
    // Drug 1 belongs to class 10 and drug 2 to class 20, and the interaction is stored between the
    // classes. That is why the log line expected below names row (10, 20) and not the drug codes.
    fixture.drugClass(1, 10).drugClass(2, 20).interaction({ .class1 = 10, .class2 = 20 });
    fixture.interactionTexts(10, 20, "香豆素类", "水杨酸类");
    fixture.open();
    const std::string damaged = fixture.path();
    // The rows are written first, then the pages are damaged, and only then does the program start
    // on the file. A count of zero would mean that the test had nothing to detect.
    QVERIFY(pylo::test::damageTablePages(damaged, "interaction_text") > 0);

    ScriptedPrompter prompter;
    EntryProgram program(damaged);
    auto& main = program.main();
    add(program, QStringLiteral("HUAFALIN"), QStringLiteral("华法林"), main.actGoInte);
    add(program, QStringLiteral("ASIPILIN"), QStringLiteral("阿司匹林"), main.actGoInte);
    // The warning is the only thing queued: no result window is expected for a failed review.
    prompter.expectMessage(QStringLiteral("警告信息"), QStringLiteral("程序出现异常错误!请查看日志文件!"));
    QTest::keyClick(&main, Qt::Key_F4);
    PYLO_VERIFY_PROMPTER(prompter);
    const std::string log = program.directory().read("PyloLog.txt");
    QVERIFY2(log.find("  interaction_text row (10, 20) WAR: database disk image is malformed\n") != std::string::npos,
             log.c_str());
}

void ReviewEndToEndTest::aDuplicateOpensItsReportFromTheFourthTab()
{
    ScriptedPrompter prompter;
    EntryProgram program(PYLO_DEMO_DATABASE);
    auto& main = program.main();
    add(program, QStringLiteral("DUIYIXIANANJIFEN"), QStringLiteral("对乙酰氨基酚"), main.actGoInte);
    add(program, QStringLiteral("ANFENWEIMA"), QStringLiteral("氨酚伪麻"), main.actGoInte);

    QString caption;
    QStringList titles;
    QStringList report;
    prompter.expectDialog([&](QDialog& dialog) {
        auto* window = qobject_cast<pylo::results::TfrmResult*>(&dialog);
        if (window == nullptr) {
            return 0;
        }
        window->show();
        // Tab indexes count from 0, so 3 is the fourth tab.
        caption = window->PageControl1->tabText(3);
        const QList<QObject*> panels = window->panelsOnScreen(pylo::engine::ResultTab::Duplicate);
        for (QObject* panel : panels) {
            // Two strings go in for each panel, title and content, so one finding gives a list of
            // two.
            titles << panel->property("sDrugName").toString() << panel->property("sContent").toString();
        }
        // Calling first() on an empty list is not allowed. With no panels the report stays empty
        // and the comparison at the end fails instead.
        if (!panels.isEmpty()) {
            // Enter on the focused finding opens its report, over the result window.
            prompter.expectDialog([&](QDialog& detail) {
                auto* duplicate = qobject_cast<pylo::reports::TfrmDrugDup*>(&detail);
                if (duplicate == nullptr) {
                    return 0;
                }
                const auto& header = duplicate->header(0);
                report << duplicate->windowTitle() << header.drug1->text() << header.drug2->text()
                       << header.kind->text() + header.shared->text();
                report << (duplicate->Memo1->toPlainText().isEmpty() ? QStringLiteral("no text")
                                                                     : QStringLiteral("text"));
                return static_cast<int>(QDialog::Accepted);
            });
            // The tab is brought to the front first, because a widget on a hidden page cannot take
            // the keyboard focus.
            window->PageControl1->setCurrentIndex(3);
            auto* panel = qobject_cast<QWidget*>(panels.first());
            panel->setFocus(Qt::TabFocusReason);
            QTest::keyClick(panel, Qt::Key_Return);
        }
        window->done(QDialog::Accepted);
        return static_cast<int>(QDialog::Accepted);
    });
    QTest::keyClick(&main, Qt::Key_F4);
    PYLO_VERIFY_PROMPTER(prompter);
    QCOMPARE(caption, QStringLiteral("   重复用药:  1 条 "));
    QCOMPARE(titles, (QStringList { "1. 对乙酰氨基酚 和 氨酚伪麻", "相同成分：对乙酰氨基酚" }));
    QCOMPARE(
        report,
        (QStringList { "重复用药报告 --组药审查 ", "对乙酰氨基酚", "氨酚伪麻", "相同成分：对乙酰氨基酚", "text" }));
}

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(ReviewEndToEndTest)
#include "ReviewEndToEndTest.moc"
