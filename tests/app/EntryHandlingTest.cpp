// What a first-time user meets while entering drugs: Chinese typed in pinyin
// mode is found, the list follows the typing, F2 replaces the old text, the
// status bar keeps its message, F4 says why it does nothing, the child windows
// fill the main window, Enter in the symptom picker's text presses 确定.

#include "EntryProgram.h"
#include "ScriptedPrompter.h"
#include "app/MainForm.h"
#include "data/DrugListTables.h"
#include "entry/ChildDrugForm.h"
#include "entry/ChildRcForm.h"
#include "entry/DrugListGrid.h"
#include "entry/DrugNameGrid.h"
#include "entry/GridLayoutStore.h"
#include "entry/SymptomForm.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>

using pylo::test::EntryProgram;
using pylo::test::ScriptedPrompter;

namespace {

// Gives an empty string when no drug is current, so a miss can be compared with QString() like any
// other result.
QString currentName(EntryProgram& program)
{
    const auto drug = program.search().currentDrug();
    return drug ? drug->drugname : QString();
}

// Types as an input method commits Chinese text.
void commitText(QLineEdit* edit, const QString& text)
{
    // The text arrives in one piece and without key events, so a search that listened to keys
    // alone would not notice it.
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(edit, &event);
}

} // namespace

class EntryHandlingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // Set before the application is initialised, as Qt reads this variable on Linux whenever
        // it looks up the configuration directory.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        pylo::program::initialiseApplication(*qApp);
    }
    // A grid layout saved by one test would otherwise shape the windows of the next.
    void init() { QFile::remove(pylo::entry::GridLayoutStore::defaultPath()); }

    void textIsSearchedAsItsOwnKindAndTheStatusBarSaysWhich_data()
    {
        // chosen and shownKind are positions in the combo box: as the rows show, 0 is pinyin, 1
        // Chinese and 2 English.
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("found");
        QTest::addColumn<int>("shownKind");
        QTest::addColumn<QString>("message");
        // Chinese characters override the chosen mode: the box starts at 0, the text is searched
        // as Chinese, and the box ends at 1.
        QTest::newRow("Chinese in pinyin mode")
            << 0 << QStringLiteral("华法林") << QStringLiteral("华法林") << 1 << QStringLiteral("按中文查找“华法林”");
        QTest::newRow("pinyin in Chinese mode")
            << 1 << QStringLiteral("bulu") << QStringLiteral("布洛芬") << 0 << QStringLiteral("按拼音查找“bulu”");
        // Latin letters alone do not decide the kind: in English mode they stay English, while in
        // Chinese mode, the row above, they are taken as pinyin.
        QTest::newRow("English in English mode")
            << 2 << QStringLiteral("war") << QStringLiteral("Warfarin") << 2 << QStringLiteral("按英文查找“war”");
        // The kind is settled by the text and not by a hit, so the combo box moves to 1 although
        // nothing is found.
        QTest::newRow("a miss names the kind too")
            << 0 << QStringLiteral("青霉素") << QString() << 1 << QStringLiteral("未找到“青霉素”（按中文查找）");
    }

    void textIsSearchedAsItsOwnKindAndTheStatusBarSaysWhich()
    {
        QFETCH(int, chosen);
        QFETCH(QString, text);
        QFETCH(QString, found);
        QFETCH(int, shownKind);
        QFETCH(QString, message);
        // Each row runs in both search modes. The program is built anew in each round, so a single
        // click is enough to switch the mode.
        for (const bool contains : { false, true }) {
            // Declared before the program in this and the other tests, so it is destroyed after it
            // and still catches boxes raised while the program closes.
            ScriptedPrompter prompter;
            EntryProgram program;
            auto& search = program.search();
            if (contains) {
                program.main().spdFindModalClick();
            }
            search.cbxInput->setCurrentIndex(chosen);
            // Setting the index in code does not send the activated signal that a user's choice
            // sends, so the handler is called directly.
            search.cbxInputClick();
            program.find(text);
            QCOMPARE(currentName(program), found);
            // The combo box names the list shown.
            QCOMPARE(search.cbxInput->currentIndex(), shownKind);
            QCOMPARE(program.main().StatusBar->currentMessage(), message);
            PYLO_VERIFY_PROMPTER(prompter);
        }
    }

    void theListFollowsTheTypingAndTheFocusStaysInTheInputBox()
    {
        ScriptedPrompter prompter;
        EntryProgram program;
        auto& search = program.search();
        program.main().show();
        QVERIFY(QTest::qWaitForWindowExposed(&program.main()));
        search.edtInput->setFocus();
        QTest::keyClicks(search.edtInput, QStringLiteral("bu"));
        // The search runs only after a pause in the typing, so the result is polled for instead of
        // being read at once.
        QTRY_COMPARE(currentName(program), QStringLiteral("布洛芬"));
        QVERIFY(search.edtInput->hasFocus());
        QCOMPARE(search.edtInput->text(), QStringLiteral("bu"));
        // A selection left here would be overwritten by the next key typed.
        QVERIFY(search.edtInput->selectedText().isEmpty());

        // A miss while typing leaves the text as typed, with no box.
        QTest::keyClicks(search.edtInput, QStringLiteral("xx"));
        QTRY_COMPARE(currentName(program), QString());
        QCOMPARE(search.edtInput->text(), QStringLiteral("buxx"));
        QVERIFY(search.edtInput->selectedText().isEmpty());
        QVERIFY(search.edtInput->hasFocus());

        // Chinese committed by an input method, then a text too long: no notice until Enter.
        search.edtInput->clear();
        commitText(search.edtInput, QStringLiteral("华法"));
        QTRY_COMPARE(currentName(program), QStringLiteral("华法林"));
        search.edtInput->setText(QString());
        // One letter more than the 25 that the message below allows.
        QTest::keyClicks(search.edtInput, QString(26, QLatin1Char('q')));
        // That a box does not appear cannot be polled for, so the test waits twice the typing
        // pause, long enough for the delayed search to have run.
        QTest::qWait(2 * pylo::entry::TfrmChildDrug::kTypingPauseMs);
        QVERIFY(prompter.messages().isEmpty());
        // Queued only now, so a notice shown during the typing would have come unexpected.
        prompter.expectMessage(QStringLiteral("警告信息"), QStringLiteral("拼音大于25个字母的长度了!"));
        QTest::keyClick(search.edtInput, Qt::Key_Return);
        QCOMPARE(prompter.messages().size(), 1);
        PYLO_VERIFY_PROMPTER(prompter);
    }

    void f2SelectsTheOldTextWhereverTheFocusWas()
    {
        ScriptedPrompter prompter;
        EntryProgram program;
        auto& search = program.search();
        program.main().show();
        QVERIFY(QTest::qWaitForWindowExposed(&program.main()));
        program.find(QStringLiteral("asp"));
        QVERIFY(search.dbgDrugName->hasFocus());
        // The last entry is the input box itself: F2 has to select the text there too, where no
        // change of focus could do it.
        const QList<QWidget*> places { search.dbgDrugName, program.list().dbgInte, program.list().dbgPar,
                                       search.edtInput };
        for (QWidget* from : places) {
            program.focus(from);
            // Clears the selection and puts the cursor at the end, so that the selected text found
            // below can only come from F2.
            search.edtInput->deselect();
            search.edtInput->end(false);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
            QCOMPARE(QApplication::focusWidget(), search.edtInput);
            QCOMPARE(search.edtInput->selectedText(), QStringLiteral("asp"));
        }
        // Typing replaces it.
        QTest::keyClicks(search.edtInput, QStringLiteral("HFL"));
        QCOMPARE(search.edtInput->text(), QStringLiteral("HFL"));
        PYLO_VERIFY_PROMPTER(prompter);
    }

    void messagesStayWhileHintsComeAndGo()
    {
        ScriptedPrompter prompter;
        EntryProgram program;
        auto& main = program.main();
        program.find(QStringLiteral("zzz"));
        const QString miss = main.StatusBar->currentMessage();
        QVERIFY(miss.startsWith(QStringLiteral("未找到")));
        // The mouse over the list and over a menu item: their hints show beside the message.
        QStatusTipEvent over(program.search().dbgDrugName->statusTip() + QStringLiteral("提示"));
        QApplication::sendEvent(program.search().dbgDrugName, &over);
        QCOMPARE(main.lblHint->text(), over.tip());
        // An empty tip is what Qt sends when the mouse leaves. A plain QMainWindow would show tips
        // as the status bar's message and clear it at this point, which is why the message is
        // compared again afterwards.
        QStatusTipEvent away { QString() };
        QApplication::sendEvent(program.search().dbgDrugName, &away);
        QCOMPARE(main.StatusBar->currentMessage(), miss);
        QVERIFY(main.lblHint->text().isEmpty());
        PYLO_VERIFY_PROMPTER(prompter);
    }

    void f4WithTooFewDrugsSaysWhy()
    {
        ScriptedPrompter prompter;
        EntryProgram program;
        auto& main = program.main();
        program.find(QStringLiteral("hua"));
        // A disabled action does not answer its shortcut, so the explanation has to reach the
        // status bar by another way than the action itself.
        QVERIFY(!main.actCheckAll->isEnabled());
        // keyClick needs a widget, so the main window takes the key when nothing has the focus.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &main, Qt::Key_F4);
        QCOMPARE(main.StatusBar->currentMessage(), QString::fromUtf8(pylo::app::kCheckAllNeedsDrugs));
        PYLO_VERIFY_PROMPTER(prompter);
    }

    void theChildWindowsFillTheMainWindowAndFollowItsSize()
    {
        ScriptedPrompter prompter;
        EntryProgram program;
        auto& main = program.main();
        // A maximised window would keep the size of the screen, so the window is set to normal
        // before it is resized.
        main.showNormal();
        main.resize(1000, 700);
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QWidget* area = main.ClientArea->viewport();
        const auto frames = main.ClientArea->subWindowList();
        QCOMPARE(frames.size(), 2);
        // united gives the bounding rectangle, which hides a gap between the windows; the
        // comparison of their x positions below rules that out.
        const auto covered = [&] {
            QRect all;
            for (const QMdiSubWindow* frame : frames) {
                all = all.united(frame->geometry());
            }
            return all;
        };
        // The children are laid out in answer to resize events, which may come later than the
        // call, hence the polling.
        QTRY_COMPARE(covered(), area->rect());
        QWidget* searchFrame = program.search().parentWidget();
        QWidget* listFrame = program.list().parentWidget();
        // The search window on the left, the lists beside it, in the proportion of their start sizes.
        QVERIFY(searchFrame->x() == 0 && listFrame->x() == searchFrame->width());
        // The start sizes depend on the width of the screen, so the expected ratio is worked out
        // from the same function and not written as a number.
        const int screenWidth = QGuiApplication::primaryScreen()->geometry().width();
        const double startRatio = double(pylo::entry::TfrmChildDrug::formShowGeometry(screenWidth).width())
            / pylo::entry::TfrmChildRc::formShowGeometry(screenWidth).width();
        // Widths are whole pixels, so the ratio can be met only approximately.
        QVERIFY(qAbs(double(searchFrame->width()) / listFrame->width() - startRatio) < 0.02);

        main.resize(1300, 900);
        QTRY_COMPARE(covered(), area->rect());
        // Resized by the user, a child keeps its share of the area.
        searchFrame->resize(area->width() / 2, area->height());
        // No maximum width may hold the window at its start share.
        QVERIFY(searchFrame->maximumWidth() > area->width() / 2);
        main.resize(1000, 700);
        // The share counts, not the width in pixels: if the area shrank from 1300 to 1000, a
        // window 650 wide would become 500.
        QTRY_COMPARE(searchFrame->width(), area->width() / 2);
        PYLO_VERIFY_PROMPTER(prompter);
    }

    void enterInTheSymptomTextPressesOk()
    {
        // The flags preset the last place, which stands for the other reaction, as
        // theListCellShowsTheTypedOtherReaction shows.
        pylo::entry::TfrmSymptom dialog(nullptr, QStringLiteral("000001"), QString());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.edtOther->setFocus();
        commitText(dialog.edtOther, QStringLiteral("口唇肿胀"));
        // The key goes to the text field and not to the button, so the dialog itself has to turn
        // Enter into acceptance.
        QTest::keyClick(dialog.edtOther, Qt::Key_Return);
        QCOMPARE(dialog.result(), static_cast<int>(QDialog::Accepted));
        QCOMPARE(dialog.sOtherOut, QStringLiteral("口唇肿胀"));
    }

    void theListCellShowsTheTypedOtherReaction()
    {
        // The first and last flags are set, giving 药疹 and 其他反应 joined by a semicolon, with the
        // typed text after the colon.
        QCOMPARE(QString::fromStdString(pylo::data::symptomListText("100001", "口唇肿胀")),
                 QStringLiteral("药疹;其他反应:口唇肿胀"));
        QCOMPARE(QString::fromStdString(pylo::data::symptomListText("000001", "")), QStringLiteral("其他反应"));
        // The last flag is 0, so the typed text is left out although one is passed in.
        QCOMPARE(QString::fromStdString(pylo::data::symptomListText("100000", "口唇肿胀")), QStringLiteral("药疹"));
    }

private:
    // Lives as long as the test object, so the configuration directory exists through all tests
    // and is removed at the end.
    QTemporaryDir m_config;
};

QTEST_MAIN(EntryHandlingTest)
#include "EntryHandlingTest.moc"
