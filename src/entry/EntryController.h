#pragma once

#include "app/EntryCommands.h"
#include "data/AdministrationRoutes.h"
#include "data/DrugListTables.h"
#include "data/DrugNameDictionary.h"
#include "entry/ChildRcForm.h"
#include "entry/DrugNameListModel.h"

#include <QObject>
#include <memory>
#include <optional>
#include <vector>

namespace pylo::app {
class TfrmData;
class TfrmMain;
} // namespace pylo::app

namespace pylo::entry {

class DrugListGrid;
class TfrmChildDrug;

// The commands of prescription entry behind the main window's actions: taking
// drugs from the search list into the two review lists, deleting and
// clearing, the pickers, the switch of the search mode, and the rules that
// enable every command by what the lists hold and where the focus is. The
// two review commands go on to a target set after construction.
class EntryController : public QObject, public app::EntryCommands
{
    Q_OBJECT

public:
    explicit EntryController(app::TfrmData& data);
    ~EntryController() override;

    // Loads the dictionary and the routes and wires the windows together.
    void attach(app::TfrmMain& main, TfrmChildDrug& search, TfrmChildRc& list);

    // Cuts the ties to the windows before they go.
    void detach();

    // Where actSingleExecute and actCheckAllExecute go; nothing runs while unset.
    void setReviewCommands(app::ReviewCommandTarget* target) { m_review = target; }

    void actNewExecute() override;
    void actDeleteExecute() override;
    void actClearExecute() override;
    void actSingleExecute() override;
    void actCheckAllExecute() override;
    void actGoParExecute() override;
    void actGoInteExecute() override;
    void actPickSymptomExecute() override;
    void actPickRouteExecute() override;
    void spdFindModalClick() override;

    void AddSelectedDrug(DrugListGrid* target);
    int CountParRows();
    int CountInteRows();
    bool SearchListHasRows() const;
    void UpdateEditCommands();
    void UpdateSingleCommand();
    void UpdateCheckAllCommand();
    void UpdateGoCommands();
    // UpdateEditCommands, UpdateSingleCommand and UpdateCheckAllCommand, in this order.
    void updateCommands();

    // The drug of the current row of the current grid (search list or a
    // review list), or nothing when there is no current grid or it is empty.
    std::optional<DrugRef> currentGridDrug() const;
    // Holds the two list grids still while the work tables are read.
    std::unique_ptr<TfrmChildRc::Hold> holdGridsStill();

    const std::vector<data::RouteRow>& routes() const { return m_routes; }
    data::DrugListTables& lists() { return *m_lists; }

private:
    void dropOn(DrugListGrid* grid, QObject* source);
    // Deletes the current row (or every row) of the current list after the question.
    void deleteFromCurrentGrid(bool everyRow);
    void reloadLists();
    void showSearchReport(const QString& message);
    // A drug came into a list or went out of it.
    void countsChanged();
    // The rows of a list; 0 when it cannot be read.
    int countRows(data::DrugList list);

    app::TfrmData& m_data;
    app::TfrmMain* m_main = nullptr;
    TfrmChildDrug* m_search = nullptr;
    TfrmChildRc* m_list = nullptr;
    app::ReviewCommandTarget* m_review = nullptr;
    std::unique_ptr<data::DrugNameDictionary> m_dictionary;
    std::unique_ptr<data::DrugListTables> m_lists;
    std::vector<data::RouteRow> m_routes;
    // Whether the last count of each list failed and was reported.
    bool m_historyCountFailed = false;
    bool m_prescriptionCountFailed = false;
    // What the last search put in the status bar.
    QString m_searchReport;
    bool& countFailed(data::DrugList list)
    {
        return list == data::DrugList::History ? m_historyCountFailed : m_prescriptionCountFailed;
    }
};

} // namespace pylo::entry
