#pragma once

#include "data/DrugListTables.h"
#include "data/GridLayout.h"

#include <QWidget>
#include <vector>

class QAction;
class QMenu;
class QSplitter;

namespace pylo::entry {

class ButtonCellDelegate;
class DrugListGrid;
class DrugListModel;

// The list window "药物审查": the adverse-reaction history list (dbgPar, on
// tmp_par) above the prescription list (dbgInte, on tmp_inte), split by a bar
// the user can move. Rows come only from the search list and change only
// through the commands and the pickers.
class TfrmChildRc : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmChildRc(QWidget* parent = nullptr);
    ~TfrmChildRc() override;

    // The popup menu of both grids uses the main window's actions.
    void setMenuActions(QAction* actSingle, QAction* actCheckAll, QAction* actDelete, QAction* actClear);

    static QRect formShowGeometry(int screenWidth);
    // The width in characters of the drugname column of both grids.
    static int nameColumnCharacters(int screenWidth, int gridWidth);
    // Sizes the drugname columns for the screen.
    void FormShow(int screenWidth);

    // Reads both work tables again, keeping each grid on the row it was on.
    void reload(data::DrugListTables& lists);
    // Makes the row with this rowid the current row of the grid.
    void selectRow(DrugListGrid* grid, std::int64_t rowid);
    // The rowid of the grid's current row (the table's current row), or 0 when empty.
    std::int64_t currentRowid(const DrugListGrid* grid) const;
    DrugListModel* modelOf(const DrugListGrid* grid) const;

    // Holds both grids still while another part of the program reads the work
    // tables, and puts them back on the rows they were on.
    class Hold
    {
    public:
        explicit Hold(TfrmChildRc& window);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        TfrmChildRc& m_window;
        std::int64_t m_par;
        std::int64_t m_inte;
    };

    QWidget* pnlPar;
    QSplitter* Splitter1;
    DrugListGrid* dbgPar;
    DrugListGrid* dbgInte;
    DrugListModel* parModel;
    DrugListModel* inteModel;
    ButtonCellDelegate* dbcbxPar;
    ButtonCellDelegate* dbcbxRoute;
    QMenu* ppmLeft;

signals:
    // The command states may have changed (focus, column, mouse, activation).
    void commandStatesChanged();
    // A drop on a grid from source.
    void droppedOn(pylo::entry::DrugListGrid* grid, QObject* source);
    void pickSymptomRequested();
    void pickRouteRequested();

private:
    void applyLayout(DrugListGrid* grid, DrugListModel* model, const QString& section,
                     const std::vector<data::GridColumn>& design);
    void saveLayout(DrugListGrid* grid, DrugListModel* model, const QString& section,
                    const std::vector<data::GridColumn>& design);
    void popupMenuOn(DrugListGrid* grid, const QPoint& globalPosition);
};

} // namespace pylo::entry
