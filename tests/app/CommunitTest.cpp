/*
 * Checks the message boxes and the error log of pylo::app. Three of the four tests queue the boxes
 * they expect in a ScriptedPrompter, call the function and then compare what was asked; the last
 * one lets a real QMessageBox open and presses its button from a timer. init and cleanup give each
 * test a fresh directory and make it the current one, because WriteErrorLog takes no path and its
 * file is looked for there.
 */
#include "app/Communit.h"

#include "ProgramDirectory.h"
#include "ScriptedPrompter.h"
#include "program/PyloApplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <memory>

using pylo::app::MessageIcon;
using pylo::test::CurrentDirectory;
using pylo::test::ProgramDirectory;
using pylo::test::ScriptedPrompter;

class CommunitTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void boxesCarryTheirTitlesIconsAndButtons();
    void askYesNoTurnsEveryOtherAnswerIntoNo_data();
    void askYesNoTurnsEveryOtherAnswerIntoNo();
    void errorLogAppendsAndTellsTheUser_data();
    void errorLogAppendsAndTellsTheUser();
    void realBoxesShowChineseButtons();

private:
    std::unique_ptr<ProgramDirectory> m_directory;
    // Declared after m_directory, so that even without cleanup it would be destroyed first, while
    // the directory it was built from still exists.
    std::unique_ptr<CurrentDirectory> m_current;
};

void CommunitTest::initTestCase()
{
    pylo::program::initialiseApplication(*qApp);
}

void CommunitTest::init()
{
    m_directory = std::make_unique<ProgramDirectory>(false);
    m_current = std::make_unique<CurrentDirectory>(m_directory->path());
}

void CommunitTest::cleanup()
{
    // The reverse of the order in init: the current directory is let go before the directory
    // itself is removed.
    m_current.reset();
    m_directory.reset();
}

void CommunitTest::boxesCarryTheirTitlesIconsAndButtons()
{
    ScriptedPrompter prompter;
    // The expectations stand in the order of the calls below. ShowWarning and ShowNotice are given
    // a text only, so the title expected here has to come from the functions themselves.
    prompter.expectMessage(QStringLiteral("警告信息"), QStringLiteral("一"));
    // Answers no real box of theirs would give, so that a box that ignored
    // its answer would be seen: the warning box hands it on, AskYesNo turns it into No.
    prompter.expectMessage(QStringLiteral("标题"), QStringLiteral("二"), QMessageBox::Cancel);
    prompter.expectMessage(QStringLiteral("提示信息"), QStringLiteral("三"), QMessageBox::Cancel);
    prompter.expectMessage(QStringLiteral("警告信息"), QStringLiteral("四"));

    pylo::app::ShowWarning(QStringLiteral("一"));
    QCOMPARE(pylo::app::ShowWarningBox(QStringLiteral("标题"), QStringLiteral("二")), QMessageBox::Cancel);
    QCOMPARE(pylo::app::AskYesNo(QStringLiteral("提示信息"), QStringLiteral("三")), QMessageBox::No);
    pylo::app::ShowNotice(QStringLiteral("四"));

    PYLO_VERIFY_PROMPTER(prompter);
    const auto& asked = prompter.messages();
    // QCOMPARE leaves the function when it fails, so the loop below cannot index past the end of a
    // shorter list.
    QCOMPARE(asked.size(), 4);
    // Both arrays run parallel to the four calls. ShowWarning and ShowNotice share a title, so the
    // icon is what tells the first box from the last.
    const MessageIcon icons[]
        = { MessageIcon::Warning, MessageIcon::Warning, MessageIcon::Question, MessageIcon::Information };
    const QMessageBox::StandardButtons buttons[]
        = { QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Yes | QMessageBox::No, QMessageBox::Ok };
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(asked[i].icon, icons[i]);
        QCOMPARE(asked[i].buttons, buttons[i]);
    }
}

void CommunitTest::askYesNoTurnsEveryOtherAnswerIntoNo_data()
{
    // The column type has to be the same as the one named in QFETCH, otherwise QTest stops the
    // run.
    QTest::addColumn<QMessageBox::StandardButton>("pressed");
    QTest::addColumn<QMessageBox::StandardButton>("result");
    QTest::newRow("yes") << QMessageBox::Yes << QMessageBox::Yes;
    QTest::newRow("no") << QMessageBox::No << QMessageBox::No;
    // Neither Escape nor Cancel is one of the two buttons AskYesNo offers, so this row and the
    // next reach No by the fallback, not by handing the answer on.
    QTest::newRow("closed with Escape") << QMessageBox::Escape << QMessageBox::No;
    QTest::newRow("cancel") << QMessageBox::Cancel << QMessageBox::No;
}

void CommunitTest::askYesNoTurnsEveryOtherAnswerIntoNo()
{
    QFETCH(QMessageBox::StandardButton, pressed);
    QFETCH(QMessageBox::StandardButton, result);
    ScriptedPrompter prompter;
    prompter.expectMessage(QStringLiteral("提示信息"), QStringLiteral("真的吗?"), pressed);
    QCOMPARE(pylo::app::AskYesNo(QStringLiteral("提示信息"), QStringLiteral("真的吗?")), result);
    PYLO_VERIFY_PROMPTER(prompter);
}

void CommunitTest::errorLogAppendsAndTellsTheUser_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QStringList>("boxes"); // title, text, title, text, ...
    QTest::addColumn<bool>("written");
    // The last box in all three rows: the user is sent to the log file even when nothing could be
    // written to it.
    const QString final = QStringLiteral("程序出现异常错误!请查看日志文件!");
    QTest::newRow("written") << QStringLiteral("writable") << QStringList { QStringLiteral("警告信息"), final } << true;
    // The two failures are told apart by their first box: this one reports that the log could not
    // be opened, the next that it could not be recorded.
    QTest::newRow("cannot be opened") << QStringLiteral("log is a directory")
                                      << QStringList { QStringLiteral("错误"), QStringLiteral("错误日志文件打开失败!"),
                                                       QStringLiteral("警告信息"), final }
                                      << false;
    QTest::newRow("cannot be created") << QStringLiteral("current directory removed")
                                       << QStringList { QStringLiteral("异常错误"),
                                                        QStringLiteral("记录错误日志文件失败!"),
                                                        QStringLiteral("警告信息"), final }
                                       << false;
}

void CommunitTest::errorLogAppendsAndTellsTheUser()
{
    QFETCH(QString, place);
    QFETCH(QStringList, boxes);
    QFETCH(bool, written);
    // An older entry is put in first, so that appending can be told from overwriting.
    m_directory->write("PyloLog.txt", " 2004-02-19 08:55:31  earlier\n");
    if (place == QStringLiteral("log is a directory")) {
        // A directory under the log's name cannot be opened for writing, whatever the user's
        // rights.
        std::filesystem::remove(m_directory->file("PyloLog.txt"));
        std::filesystem::create_directory(m_directory->file("PyloLog.txt"));
    } else if (place == QStringLiteral("current directory removed")) {
        // Nothing can be created in a directory that is gone, not even by root.
        std::filesystem::create_directory(m_directory->file("gone"));
        // The directory is entered while it still exists and removed afterwards; the other order
        // would fail at this step.
        std::filesystem::current_path(m_directory->file("gone"));
        std::filesystem::remove(m_directory->file("gone"));
    }

    ScriptedPrompter prompter;
    // Takes the list in pairs: four strings give i = 0 and i = 2, so two boxes in that order.
    for (int i = 0; i + 1 < boxes.size(); i += 2) {
        prompter.expectMessage(boxes[i], boxes[i + 1]);
    }
    pylo::app::WriteErrorLog(QStringLiteral("审查失败: table locked"));
    PYLO_VERIFY_PROMPTER(prompter);

    // Only the first row leaves a readable file; in the second row the name belongs to a
    // directory.
    if (written) {
        const std::string log = m_directory->read("PyloLog.txt");
        // The trailing space belongs to the new entry, which has to start on its own line. The
        // check below fixes its end, and what stands between, such as the time, is not compared.
        QVERIFY2(log.starts_with(" 2004-02-19 08:55:31  earlier\n "), log.c_str());
        QVERIFY2(log.ends_with("  审查失败: table locked\n"), log.c_str());
        // One line end from the older entry and one from the new. The cast gives both sides of
        // QCOMPARE the same type.
        QCOMPARE(std::count(log.begin(), log.end(), '\n'), std::ptrdiff_t(2));
    }
}

void CommunitTest::realBoxesShowChineseButtons()
{
    QStringList buttonTexts;
    QString title;
    // AskYesNo does not return until its box is closed, so the box must be answered from inside
    // its own event loop. The timer is therefore started before the call.
    QTimer poller;
    poller.setInterval(20);
    connect(&poller, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A tick may come before the box is up; the timer keeps running and tries again 20 ms
        // later.
        if (box == nullptr) {
            return;
        }
        // Stopped before anything is collected, so that no second tick can add the button texts
        // again.
        poller.stop();
        title = box->windowTitle();
        for (QAbstractButton* button : box->buttons()) {
            buttonTexts.append(button->text());
        }
        // Closes the box and so lets the waiting AskYesNo call return Yes.
        box->button(QMessageBox::Yes)->click();
    });
    poller.start();
    QCOMPARE(pylo::app::AskYesNo(QStringLiteral("提示信息"), QStringLiteral("真的要退出此系统吗?")), QMessageBox::Yes);
    QCOMPARE(title, QStringLiteral("提示信息"));
    QCOMPARE(buttonTexts.size(), 2);
    const QString joined = buttonTexts.join(QLatin1Char(' '));
    // Only asks that the characters occur, so a button text with an added shortcut letter passes
    // too.
    QVERIFY2(joined.contains(QStringLiteral("是")) && joined.contains(QStringLiteral("否")), qPrintable(joined));
}

QTEST_MAIN(CommunitTest)
#include "CommunitTest.moc"
