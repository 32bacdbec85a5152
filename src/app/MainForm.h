#pragma once

#include "app/HelpWindow.h"

#include <QMainWindow>
#include <QPointer>
#include <array>

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QMenuBar;
class QStatusBar;
class QLabel;
class QToolBar;
class QToolButton;

namespace pylo::app {

class ChildWindowLayout;

// What the status bar says when F4 finds too few drugs for a group review.
inline constexpr const char* kCheckAllNeedsDrugs = "组药审查需要至少两种组方药物，或一种组方药物和一种曾有不良反应药物";

class EntryCommands;
enum class CommandGroup;
enum class ToolIcon;
class TfrmData;

// The program's frame: a multiple-document window holding the search and
// list windows, with the command set as actions, the menus, the toolbar and
// the status bar. It keeps the user's settings while the program runs.
class TfrmMain : public QMainWindow
{
    Q_OBJECT

public:
    TfrmMain(TfrmData& dataModule, EntryCommands& commands, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Number of the marked documentation-level item, 1 the strictest.
    int iCheckDocLevel = 3;
    // 2 prefix search, 1 contains search.
    int iFindMode = 2;
    // The grid that delete, clear and single review act on.
    QPointer<QWidget> pCurrentGrid;

    // Adds a child window to the frame's client area at the given place.
    QMdiSubWindow* addChildWindow(QWidget* window, const QRect& geometry);
    // The input box F2 puts the focus into.
    void setSearchInput(QWidget* input);

    // The toolbar width for a screen width: 800, 1024 or 1280 on screens up to
    // 1280 pixels, the design width above.
    static int toolBarWidthFor(int screenWidth, int designWidth);
    void FitToolBarToScreen();
    // Group 0: the documentation levels; group 1: the search modes.
    void CheckMenuGroup(int group, bool checked);
    // What the entry commands report: a group of commands enabled or not, on
    // its actions and toolbar buttons.
    void showCommandEnabled(CommandGroup group, bool enabled);
    // The search mode in force (2 prefix, 1 contains): iFindMode, the find-mode
    // button and the marks of the two mode items.
    void showFindMode(int findMode);
    void ReadSettings();
    void ApplySettings();
    void WriteSettings();
    // Keys seen before the focused control; true when handled here.
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);

    void actNewExecute();
    void actDeleteExecute();
    void actClearExecute();
    void actSingleExecute();
    void actCheckAllExecute();
    void actExitExecute();
    void actGoParExecute();
    void actGoInteExecute();
    void actPickSymptomExecute();
    void actPickRouteExecute();
    void actPreViewExecute();
    void spdFindModalClick();
    void mnDoc1Click(QAction* item);
    void mnFind1Click();
    void mnFind2Click();
    void mnHelp1Click();
    void N7Click();
    // Shows the manual at the section (its start when empty), in a window
    // above the one the request came from, so that a modal window open at
    // the time does not block it.
    void showHelp(const QString& topic, QWidget* from);
    // The manual's window once it has been opened, else null.
    HelpWindow* helpWindow() const { return m_help; }

    // ActionList1
    QAction* actNew;
    QAction* actDelete;
    QAction* actClear;
    QAction* actSingle;
    QAction* actCheckAll;
    QAction* actExit;
    QAction* actGoPar;
    QAction* actGoInte;
    QAction* actPickSymptom;
    QAction* actPickRoute;
    QAction* actPreView;

    QToolBar* ToolBar1;
    QToolButton* spdNew;
    QToolButton* spdDelete;
    QToolButton* spdClear;
    QToolButton* spdGoPar;
    QToolButton* spdGoInte;
    QToolButton* spdSingle;
    QToolButton* spdCheckAll;
    QToolButton* spdFindModal;
    QToolButton* spdExit;

    QMenuBar* MainMenu2;
    QMenu* mnFile;
    QMenu* mnEdit;
    QMenu* mnReport;
    QMenu* mnHelp;
    QAction* mnNew;
    QAction* S1;
    QAction* Z1;
    QAction* X1;
    QAction* D1;
    QAction* mnClear;
    QAction* mmPreView;
    std::array<QAction*, 5> mnDoc;
    QAction* mnFind1;
    QAction* mnFind2;
    QAction* mnHelp1;
    QAction* N7;

    QStatusBar* StatusBar;
    QLabel* lblHint; // the hint of the control under the mouse
    QMdiArea* ClientArea;

signals:
    // The user confirmed the exit question and the window closed.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override; // FormClose
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Hints go to lblHint and leave the status bar's message standing.
    bool event(QEvent* event) override;

private:
    void createActions();
    void createToolBar();
    void createMenus();
    QToolButton* addToolButton(const char* name, const QString& hint, ToolIcon icon, bool enabled,
                               void (TfrmMain::*run)());
    QAction* addMenuItem(QMenu* menu, const char* name, QAction* action);
    QString settingsPath() const;

    TfrmData& m_data;
    EntryCommands& m_commands;
    QPointer<QWidget> m_searchInput;
    QPointer<HelpWindow> m_help;
    ChildWindowLayout* m_childLayout;
};

} // namespace pylo::app
