/*
 * Takes the whole program through one session, from start() to shutdown(), and then looks at the
 * files it left. The check sets up no environment of its own: HOME and XDG_RUNTIME_DIR must be set
 * by the caller, and it stops early if they are empty or the program directory is writable.
 * Windows are driven through their own widgets and actions, while a ScriptedPrompter answers the
 * dialogs, so each answer has to be registered before the action that opens its dialog.
 */
#include "ScriptedPrompter.h"
#include "app/DataForm.h"
#include "app/MainForm.h"
#include "program/PyloApplication.h"
#include "data/ExePath.h"
#include "entry/ChildDrugForm.h"
#include "entry/DrugNameGrid.h"
#include "entry/DrugNameListModel.h"
#include "results/ResultForm.h"

#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using pylo::program::PyloApplication;
using pylo::test::ScriptedPrompter;

// The start-up code run from the bin/ directory of an installed tree that
// cannot be written (the script copies this check there and mounts the tree
// read-only): the program finds its data in ../share/pylo/data, keeps its work
// database and settings in the user's directories, reviews, and leaves
// nothing behind in them but the settings.
class InstalledProgramCheck : public QObject
{
    Q_OBJECT

private slots:
    void runsFromAReadOnlyInstallation();

private:
    static void prescribe(PyloApplication& application, const QString& pinyin, const QString& name);
};

// Searches by pinyin, selects the row with exactly this name, since a search may list several
// drugs, and adds it through the main window's action.
void InstalledProgramCheck::prescribe(PyloApplication& application, const QString& pinyin, const QString& name)
{
    pylo::entry::TfrmChildDrug& search = *application.searchWindow();
    search.edtInput->setText(pinyin);
    search.btnFindClick();
    bool found = false;
    for (int row = 0; row < search.model->rowCount() && !found; ++row) {
        if (search.model->drugAt(row)->drugname == name) {
            search.dbgDrugName->setCurrentIndex(search.model->index(row, 0));
            found = true;
        }
    }
    QVERIFY2(found, qPrintable(name));
    search.dbgDrugName->setFocus(Qt::OtherFocusReason);
    // Handles the pending focus events before the action's state is checked.
    QCoreApplication::processEvents();
    QVERIFY(application.mainWindow()->actGoInte->isEnabled());
    application.mainWindow()->actGoInte->trigger();
}

void InstalledProgramCheck::runsFromAReadOnlyInstallation()
{
    const std::string program = pylo::data::GetExePath();
    // access() reports a read-only mount even to root, whom permission bits alone would not stop.
    QVERIFY2(::access(program.c_str(), W_OK) != 0, "the program directory can be written: not a read-only install");
    const std::string runtime = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString();
    const std::string home = qEnvironmentVariable("HOME").toStdString();
    QVERIFY(!runtime.empty() && !home.empty());
    const std::string work = runtime + "/pylo/pylotmp.sqlite";
    const std::string settings = home + "/.config/pylo/Pylo.ini";

    // Declared outside the block so that it outlives the application and can be verified
    // afterwards.
    ScriptedPrompter prompter;
    {
        PyloApplication application;
        QCOMPARE(application.start(), PyloApplication::Start::Running);
        const pylo::data::FileLocations& locations = application.data()->locations();
        QVERIFY(!locations.inPlace);
        QCOMPARE(locations.dataDirectory, program + "../share/pylo/data/");
        QCOMPARE(locations.workDatabase, work);
        QCOMPARE(locations.settingsFile, settings);
        QVERIFY(std::filesystem::is_regular_file(work));

        pylo::app::TfrmMain& main = *application.mainWindow();
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        prescribe(application, QStringLiteral("HUAFALIN"), QStringLiteral("华法林"));
        prescribe(application, QStringLiteral("ASIPILIN"), QStringLiteral("阿司匹林"));

        QStringList drugDrug;
        // The result window is read inside this handler, while trigger() below is still running.
        // Any other dialog gets 0, which leaves the list empty and fails the comparison.
        prompter.expectDialog([&drugDrug](QDialog& dialog) {
            auto* window = qobject_cast<pylo::results::TfrmResult*>(&dialog);
            if (window == nullptr) {
                return 0;
            }
            window->show();
            for (QObject* panel : window->panelsOnScreen(pylo::engine::ResultTab::DrugDrug)) {
                drugDrug << panel->property("sDrugName").toString();
            }
            window->done(QDialog::Accepted);
            return static_cast<int>(QDialog::Accepted);
        });
        QVERIFY(main.actCheckAll->isEnabled());
        main.actCheckAll->trigger();
        QCOMPARE(drugDrug, QStringList { QStringLiteral("1. 华法林 和 阿司匹林") });

        // The menu items count from zero, so item 4 is level 5, the CheckDocLevel expected in the
        // settings.
        main.mnDoc[4]->trigger();
        prompter.expectMessage(QStringLiteral("提示信息"), QStringLiteral("真的要退出此系统吗?"), QMessageBox::Yes);
        main.close();
        QVERIFY(application.closed());
        application.shutdown();
    }
    PYLO_VERIFY_PROMPTER(prompter);
    // Checked after the block, when the application has been shut down and destroyed.
    QVERIFY(!std::filesystem::exists(work));
    std::ifstream file(settings);
    std::stringstream text;
    text << file.rdbuf();
    // The whole text is compared, so any additional key fails.
    QCOMPARE(text.str(), std::string("[Pylo]\nCheckDocLevel=5\nPreView=1\n"));
}

// QTEST_MAIN supplies main() with a QApplication.
QTEST_MAIN(InstalledProgramCheck)
#include "InstalledProgramCheck.moc"
