#pragma once

#include "app/InstanceLock.h"
#include "entry/ChildDrugForm.h"
#include "entry/ChildRcForm.h"
#include "entry/EntryController.h"
#include "program/EntryReviewBridge.h"
#include "results/ResultForm.h"
#include "results/ScreeningSource.h"

#include <QApplication>
#include <QString>
#include <memory>
#include <string>

namespace pylo::app {
class TfrmData;
class TfrmMain;
} // namespace pylo::app

namespace pylo::program {

// Sets the application up as every run of the program needs it: fonts that
// show Chinese, Qt's own Chinese texts for the standard buttons.
void initialiseApplication(QApplication& application);

struct StartupOptions
{
    std::string programDirectory; // with a trailing '/'; empty: the executable's directory
    std::string lockName; // empty: the application title
};

// The program's start-up and end: the single-instance lock, the splash
// window, the data module and the windows that live for the whole run,
// created in a fixed order and destroyed in the reverse order.
class PyloApplication
{
public:
    enum class Start
    {
        Running,
        AlreadyRunning, // another copy holds the lock; exit code -1
        DatabaseFailed // the user was told; exit code 0
    };

    explicit PyloApplication(StartupOptions options = {});
    ~PyloApplication();
    PyloApplication(const PyloApplication&) = delete;
    PyloApplication& operator=(const PyloApplication&) = delete;

    Start start();
    // Runs the message loop until the main window closes.
    void runUntilClosed();
    // Destroys the windows and then the data module, which drops the work tables.
    void shutdown();
    // start(), runUntilClosed() and shutdown(); returns the exit code.
    int run();

    app::TfrmData* data() const { return m_data.get(); }
    app::TfrmMain* mainWindow() const { return m_main.get(); }
    entry::TfrmChildDrug* searchWindow() const { return m_search; }
    entry::TfrmChildRc* listWindow() const { return m_list; }
    // The commands of the main window; the review commands are forwarded from here.
    entry::EntryController* entryCommands() const { return m_commands.get(); }
    results::TfrmResult* resultWindow() const { return m_result.get(); }
    // The reviews' reading of the reference database, loaded at the first review.
    results::ScreeningSource& screeningSource() { return m_screening; }
    bool closed() const { return m_closed; }

private:
    StartupOptions m_options;
    std::unique_ptr<app::InstanceLock> m_lock;
    std::unique_ptr<app::TfrmData> m_data;
    std::unique_ptr<entry::EntryController> m_commands;
    std::unique_ptr<app::TfrmMain> m_main;
    entry::TfrmChildRc* m_list = nullptr;
    entry::TfrmChildDrug* m_search = nullptr;
    results::ScreeningSource m_screening;
    std::unique_ptr<results::TfrmResult> m_result;
    std::unique_ptr<EntryReviewBridge> m_entryReviewBridge;
    bool m_closed = false;
};

} // namespace pylo::program
