/*
 * Connects the search window, the two review lists and the main window's commands. attach opens
 * the tables, loads the reference data and wires the signals; detach undoes the wiring and clears
 * the window pointers, which many methods test before they act. Focus and selection changes lead
 * to the Update methods, which enable commands and set pCurrentGrid; delete, clear and
 * currentGridDrug then work on that grid. Changes to a list go to the work table first and reach
 * the grids by a reload.
 */
#include "entry/EntryController.h"

#include "app/Communit.h"
#include "app/DataForm.h"
#include "app/HandlerGuard.h"
#include "app/MainForm.h"
#include "app/Prompter.h"
#include "data/DataError.h"
#include "entry/ChildDrugForm.h"
#include "entry/DrugListGrid.h"
#include "entry/DrugListModel.h"
#include "entry/DrugNameGrid.h"
#include "entry/RouteForm.h"
#include "entry/SymptomForm.h"

#include <QAction>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>

namespace pylo::entry {

EntryController::EntryController(app::TfrmData& data)
    : m_data(data)
    , m_dictionary(std::make_unique<data::DrugNameDictionary>(std::vector<data::DrugNameRow> {}))
{
}

EntryController::~EntryController() = default;

void EntryController::attach(app::TfrmMain& main, TfrmChildDrug& search, TfrmChildRc& list)
{
    m_main = &main;
    m_search = &search;
    m_list = &list;
    // Without a work database m_lists stays null; counts are then 0 and the commands that write to
    // the lists return at once.
    if (data::WorkDatabase* work = m_data.dbTmpPylo()) {
        m_lists = std::make_unique<data::DrugListTables>(*work);
    }
    if (data::ReferenceDatabase* reference = m_data.db_PyloNew()) {
        // The two loads are guarded separately, so a dictionary that cannot be read does not keep
        // the routes from loading.
        app::runGuarded([&] {
            m_dictionary = std::make_unique<data::DrugNameDictionary>(data::DrugNameDictionary::load(*reference));
        });
        app::runGuarded([&] { m_routes = data::loadAdministrationRoutes(*reference); });
    }
    // Has to follow the load, which replaces the dictionary object; a pointer taken earlier would
    // refer to the deleted one.
    search.setDictionary(m_dictionary.get());
    search.setMenuActions(main.actGoPar, main.actGoInte, main.actSingle);
    list.setMenuActions(main.actSingle, main.actCheckAll, main.actDelete, main.actClear);
    main.setSearchInput(search.edtInput);

    connect(&search, &TfrmChildDrug::listFocused, this, [this] { app::runGuarded([this] { UpdateSingleCommand(); }); });
    connect(&search, &TfrmChildDrug::listChanged, this, [this] {
        app::runGuarded([this] {
            UpdateGoCommands();
            UpdateSingleCommand();
        });
    });
    connect(&search, &TfrmChildDrug::searchReported, this,
            [this](const QString& message) { app::runGuarded([&] { showSearchReport(message); }); });
    connect(&list, &TfrmChildRc::commandStatesChanged, this, [this] { app::runGuarded([this] { updateCommands(); }); });
    connect(&list, &TfrmChildRc::droppedOn, this,
            [this](DrugListGrid* grid, QObject* source) { app::runGuarded([&] { dropOn(grid, source); }); });
    // The main window's handlers guard themselves.
    connect(&list, &TfrmChildRc::pickSymptomRequested, &main, &app::TfrmMain::actPickSymptomExecute);
    connect(&list, &TfrmChildRc::pickRouteRequested, &main, &app::TfrmMain::actPickRouteExecute);
    connect(main.ClientArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* window) {
        app::runGuarded([&] {
            // No window is active, for example when the main window loses activation; the command
            // states stay as they are.
            if (window == nullptr) {
                return;
            }
            if (window->widget() == m_search) {
                // FormActivate of the search window.
                m_main->pCurrentGrid = nullptr;
            }
            // This sets pCurrentGrid again when the search window has a current drug.
            updateCommands();
        });
    });
}

// The connections are cut while the pointers are still set. The pick signals go from the list
// window straight to the main window, so they need a disconnect of their own.
void EntryController::detach()
{
    if (m_search != nullptr) {
        disconnect(m_search, nullptr, this, nullptr);
    }
    if (m_list != nullptr) {
        disconnect(m_list, nullptr, this, nullptr);
        disconnect(m_list, nullptr, m_main, nullptr);
    }
    if (m_main != nullptr) {
        disconnect(m_main->ClientArea, nullptr, this, nullptr);
    }
    m_main = nullptr;
    m_search = nullptr;
    m_list = nullptr;
}

int EntryController::CountParRows()
{
    return countRows(data::DrugList::History);
}

int EntryController::CountInteRows()
{
    return countRows(data::DrugList::Prescription);
}

// Returns 0 when the list cannot be read, which makes the callers treat it as empty and switch its
// commands off. A failure flag is kept for each list, so trouble with one does not silence the
// report for the other.
int EntryController::countRows(data::DrugList list)
{
    if (!m_lists) {
        return 0;
    }
    try {
        const int count = static_cast<int>(m_lists->rowCount(list));
        // A successful read clears the flag, so the next failure is reported again.
        countFailed(list) = false;
        return count;
    } catch (const data::DataError& e) {
        // The counts run on every change of focus, and the warning gives the
        // focus back when it closes: a list that cannot be read is reported
        // once until it can be read again, not in an endless chain of boxes.
        if (!countFailed(list)) {
            countFailed(list) = true;
            app::WriteErrorLog(std::string_view(e.what()));
        }
        return 0;
    }
}

bool EntryController::SearchListHasRows() const
{
    // While the search window shows the table, the row count is not asked.
    return m_search != nullptr && (m_search->showsTable() || m_search->rowCount() > 0);
}

void EntryController::UpdateEditCommands()
{
    if (m_main == nullptr) {
        return;
    }
    // The focus is tested first, so a list without it is not counted here.
    const bool enabled = (m_list->dbgPar->holdsFocus() && CountParRows() > 0)
        || (m_list->dbgInte->holdsFocus() && CountInteRows() > 0);
    m_main->showCommandEnabled(app::CommandGroup::Edit, enabled);
}

// Picks the grid that single review, delete and clear refer to. An active search window with a
// current drug comes first, then whichever review list holds the focus and has rows. If none fits,
// pCurrentGrid is cleared and the command switched off.
void EntryController::UpdateSingleCommand()
{
    if (m_main == nullptr) {
        return;
    }
    const QMdiSubWindow* active = m_main->ClientArea->activeSubWindow();
    bool enabled = true;
    // A list without a current row (after a search that found nothing) has no drug to review.
    if (active != nullptr && active->widget() == m_search && SearchListHasRows() && m_search->currentDrug()) {
        m_main->pCurrentGrid = m_search->dbgDrugName;
    } else if (m_list->dbgPar->holdsFocus() && CountParRows() > 0) {
        m_main->pCurrentGrid = m_list->dbgPar;
    } else if (m_list->dbgInte->holdsFocus() && CountInteRows() > 0) {
        m_main->pCurrentGrid = m_list->dbgInte;
    } else {
        m_main->pCurrentGrid = nullptr;
        enabled = false;
    }
    m_main->showCommandEnabled(app::CommandGroup::Single, enabled);
}

void EntryController::UpdateCheckAllCommand()
{
    if (m_main == nullptr) {
        return;
    }
    const int prescription = CountInteRows();
    // A single prescribed drug needs at least one history row to be compared with; two or more
    // suffice by themselves. So 1 and 0 is off, 1 and 1 is on, 2 and 0 is on, and 0 with 5 history
    // rows is off.
    const bool enabled = (prescription == 1 && CountParRows() > 0) || prescription > 1;
    m_main->showCommandEnabled(app::CommandGroup::CheckAll, enabled);
}

void EntryController::UpdateGoCommands()
{
    if (m_main == nullptr) {
        return;
    }
    // Only a current row can be added.
    const bool enabled = m_search->currentDrug().has_value();
    m_main->showCommandEnabled(app::CommandGroup::Go, enabled);
}

// The Go commands are left out because they depend on the search list's current drug and are
// refreshed by its listChanged signal.
void EntryController::updateCommands()
{
    UpdateEditCommands();
    UpdateSingleCommand();
    UpdateCheckAllCommand();
}

// An empty message means there is nothing to report. The status bar is then cleared only if it
// still shows the previous report, so that text must be kept until after the comparison.
void EntryController::showSearchReport(const QString& message)
{
    if (m_main == nullptr) {
        return;
    }
    if (!message.isEmpty()) {
        m_main->StatusBar->showMessage(message);
    } else if (m_main->StatusBar->currentMessage() == m_searchReport) {
        // A match takes back the miss, and leaves any other message standing.
        m_main->StatusBar->clearMessage();
    }
    m_searchReport = message;
}

void EntryController::countsChanged()
{
    // What the status bar says of the lists (the counts of the last group
    // review) no longer holds.
    if (m_main != nullptr) {
        m_main->StatusBar->clearMessage();
    }
}

// Expects m_list and m_lists to be set, which the callers check. A read failure ends in the guard,
// so the steps after it still run.
void EntryController::reloadLists()
{
    app::runGuarded([&] { m_list->reload(*m_lists); });
}

// Adds the search list's current drug to the target grid's table. The history list refuses a name
// it already has, with a notice; the prescription list gets no such check here. A target other
// than dbgPar means the prescription.
void EntryController::AddSelectedDrug(DrugListGrid* target)
{
    if (m_main == nullptr || !m_lists) {
        return;
    }
    const std::optional<DrugRef> drug = m_search->currentDrug();
    if (!drug) {
        return;
    }
    const std::string name = drug->drugname.toStdString();
    try {
        std::int64_t rowid = 0;
        if (target == m_list->dbgPar) {
            if (m_lists->historyHasName(name)) {
                app::ShowNotice(QStringLiteral(" 【 ") + drug->drugname
                                + QStringLiteral(" 】已经被定义为曾不良反应药物了！"));
                return;
            }
            rowid = m_lists->appendHistory(drug->drugcode1, name);
        } else {
            rowid = m_lists->appendPrescription(drug->drugcode1, name);
        }
        m_list->reload(*m_lists);
        // The model must have been reloaded before this, or the new rowid would not be found.
        m_list->selectRow(target, rowid);
        countsChanged();
    } catch (const data::DataError& e) {
        // Nothing was added; the rows already there stay.
        app::WriteErrorLog(std::string_view(e.what()));
        // The guarded form is used because reading may fail again inside this handler.
        reloadLists();
    }
}

void EntryController::dropOn(DrugListGrid* grid, QObject* source)
{
    // Takes drags from the search list only. The drug comes from that list's current row, not from
    // the dropped data.
    if (source == nullptr || source != m_search->dbgDrugName) {
        return;
    }
    AddSelectedDrug(grid);
    updateCommands();
}

void EntryController::actGoParExecute()
{
    if (m_main == nullptr) {
        return;
    }
    AddSelectedDrug(m_list->dbgPar);
    updateCommands();
}

void EntryController::actGoInteExecute()
{
    if (m_main == nullptr) {
        return;
    }
    AddSelectedDrug(m_list->dbgInte);
    updateCommands();
}

void EntryController::actNewExecute()
{
    if (m_main == nullptr || !m_lists) {
        return;
    }
    if (app::AskYesNo(QStringLiteral("提示信息"), QStringLiteral("真的要新建吗?")) != QMessageBox::Yes) {
        return;
    }
    // If the first clear throws, the second is skipped; the reload after the guard then shows what
    // the tables really hold.
    app::runGuarded([&] {
        m_lists->clear(data::DrugList::History);
        m_lists->clear(data::DrugList::Prescription);
    });
    reloadLists();
    countsChanged();
    updateCommands();
}

// Serves both delete and clear. When the current grid is the search list, neither comparison
// matches and only the command states are refreshed.
void EntryController::deleteFromCurrentGrid(bool everyRow)
{
    if (m_main == nullptr || !m_lists || m_main->pCurrentGrid.isNull()) {
        return;
    }
    // The grid is fixed before the question box opens. The box takes the focus, and the updates
    // this sets off can clear pCurrentGrid.
    QWidget* current = m_main->pCurrentGrid.data();
    DrugListGrid* grid = nullptr;
    if (current == m_list->dbgPar) {
        grid = m_list->dbgPar;
    } else if (current == m_list->dbgInte) {
        grid = m_list->dbgInte;
    }
    if (grid != nullptr) {
        const bool history = grid == m_list->dbgPar;
        const int rows = history ? CountParRows() : CountInteRows();
        if (rows > 0) {
            QString question = QStringLiteral("真的要删除该记录吗?");
            if (everyRow) {
                question = history ? QStringLiteral("真的要清空曾经发生不良反应药物吗?")
                                   : QStringLiteral("真的要清空药物组方吗?");
            }
            if (app::AskYesNo(QStringLiteral("提示信息"), question) == QMessageBox::Yes) {
                const data::DrugList list = history ? data::DrugList::History : data::DrugList::Prescription;
                const std::int64_t rowid = m_list->currentRowid(grid);
                app::runGuarded([&] {
                    if (everyRow) {
                        m_lists->clear(list);
                    } else {
                        m_lists->deleteRow(list, rowid);
                    }
                });
                // Runs after a failed write too, so the grids follow the tables in either case.
                reloadLists();
                countsChanged();
            }
        }
    }
    updateCommands();
}

void EntryController::actDeleteExecute()
{
    deleteFromCurrentGrid(false);
}

void EntryController::actClearExecute()
{
    deleteFromCurrentGrid(true);
}

void EntryController::actSingleExecute()
{
    // Without a review object the command does nothing.
    if (m_review != nullptr) {
        m_review->actSingleExecute();
    }
}

void EntryController::actCheckAllExecute()
{
    if (m_review != nullptr) {
        m_review->actCheckAllExecute();
    }
}

void EntryController::actPickSymptomExecute()
{
    if (m_main == nullptr || !m_lists || CountParRows() == 0) {
        return;
    }
    app::runGuarded([&] {
        const std::int64_t rowid = m_list->currentRowid(m_list->dbgPar);
        data::HistoryRow row;
        // Finds the stored record by rowid, since the grid's model keeps only the joined text. If
        // no row matches, the dialog opens with empty values.
        for (const data::HistoryRow& candidate : m_lists->historyRows()) {
            if (candidate.rowid == rowid) {
                row = candidate;
            }
        }
        const QString code = QString::fromStdString(row.sParID);
        // The free text is passed on only if the sixth character of the code is 1: 000001 passes
        // it, 000010 and codes shorter than six characters give an empty text. The length is
        // tested first to keep the index in range.
        const QString other
            = code.size() >= 6 && code[5] == QLatin1Char('1') ? QString::fromStdString(row.sotherpar) : QString();
        TfrmSymptom dialog(m_main, code, other);
        if (app::prompter().execDialog(dialog) != QDialog::Accepted) {
            // Leaves just the guarded block; the reload below still runs.
            return;
        }
        const std::string newCode = dialog.sParIDOut.toStdString();
        // A failed write leaves the row with its old values.
        m_lists->setSymptoms(rowid, newCode, data::symptomListText(newCode, dialog.sOtherOut.toStdString()),
                             dialog.sOtherOut.toStdString());
    });
    reloadLists();
}

void EntryController::actPickRouteExecute()
{
    if (m_main == nullptr || !m_lists || CountInteRows() == 0) {
        return;
    }
    app::runGuarded([&] {
        const std::int64_t rowid = m_list->currentRowid(m_list->dbgInte);
        // Stays -1 when the row is not found, and the picker is then given no route.
        int current = -1;
        for (const data::PrescriptionRow& row : m_lists->prescriptionRows()) {
            if (row.rowid == rowid) {
                // The picker opens on the row's own route: confirming it
                // unchanged must not give the drug another one.
                current = routeIndexOf(m_routes, row.iroute, row.sroute);
            }
        }
        TfrmRoute dialog(m_main, m_routes, current);
        // Accepting without a chosen route writes nothing; the index must not be negative for the
        // lookup in m_routes below.
        if (app::prompter().execDialog(dialog) != QDialog::Accepted || dialog.currentRoute() < 0) {
            return;
        }
        const data::RouteRow& route = m_routes[static_cast<std::size_t>(dialog.currentRoute())];
        m_lists->setRoute(rowid, route.activitycode, route.adminroutedesc);
    });
    reloadLists();
}

void EntryController::spdFindModalClick()
{
    if (m_main == nullptr) {
        return;
    }
    // The mode switches between prefix (2) and contains (1) search.
    const bool contains = m_search->findMode() == data::FindMode::Prefix;
    m_search->setFindMode(contains ? data::FindMode::Contains : data::FindMode::Prefix);
    m_main->showFindMode(contains ? 1 : 2);
}

std::optional<DrugRef> EntryController::currentGridDrug() const
{
    if (m_main == nullptr || m_main->pCurrentGrid.isNull()) {
        return std::nullopt;
    }
    const QWidget* grid = m_main->pCurrentGrid.data();
    if (grid == m_search->dbgDrugName) {
        return m_search->currentDrug();
    }
    for (const DrugListGrid* list : { m_list->dbgPar, m_list->dbgInte }) {
        if (grid == list) {
            const DrugListModel* model = m_list->modelOf(list);
            const QModelIndex current = list->currentIndex();
            // Falls back to the first row when there is no current cell, as currentRowid does, so
            // both name the same drug.
            if (const auto* row = model->rowAt(current.isValid() ? current.row() : 0)) {
                return DrugRef { row->drugcode1, row->drugname };
            }
        }
    }
    return std::nullopt;
}

// The caller owns the result, and the grids stay still until it is destroyed. Call it only while
// attached, and let go of it before the list window is deleted.
std::unique_ptr<TfrmChildRc::Hold> EntryController::holdGridsStill()
{
    return std::make_unique<TfrmChildRc::Hold>(*m_list);
}

} // namespace pylo::entry
