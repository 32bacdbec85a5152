/*
 * Builds a window with two drug grids stacked in a splitter and keeps its layout between runs.
 * Both grids have their own model; rows enter through reload, and what the user does leaves as
 * signals for the owner to handle. The constructor makes models, grids and button editors before
 * it applies the stored layouts, because applyLayout works on all three. The destructor writes
 * column order, widths and the bar position back under the same section names. The current row is
 * remembered by rowid, since row numbers shift when the tables change.
 */
#include "entry/ChildRcForm.h"

#include "app/HandlerGuard.h"
#include "app/HelpWindow.h"
#include "entry/ButtonCellDelegate.h"
#include "entry/DrugListGrid.h"
#include "entry/DrugListModel.h"
#include "entry/GridLayoutStore.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>

namespace pylo::entry {

namespace {

// The constructor reads and the destructor writes under these names; if the two sides differed, a
// saved layout would not be found again.
const QString kParSection = QStringLiteral("dbgPar");
const QString kInteSection = QStringLiteral("dbgInter");
// Height of the upper panel when none is stored, and also when the stored one is zero or negative.
constexpr int kParPanelHeight = 192;
// Where the border between the two lists was left, kept beside the grids' layouts.
const QString kSplitterSection = QStringLiteral("Splitter1");
const QString kSplitterKey = QStringLiteral("pnlPar");

// Default columns in the order field, width in characters, title, read-only. The read-only flag
// decides in applyLayout whether a column gets the button editor, so here only spar does.
const std::vector<data::GridColumn>& parDesign()
{
    static const std::vector<data::GridColumn> columns { { "drugname", 21, "曾有不良反应药物", true },
                                                         { "spar", 29, "症状", false } };
    return columns;
}

const std::vector<data::GridColumn>& inteDesign()
{
    static const std::vector<data::GridColumn> columns { { "drugname", 21, "组方药物", true },
                                                         { "sroute", 29, "给药途径", false } };
    return columns;
}

} // namespace

TfrmChildRc::TfrmChildRc(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("frmChildRc"));
    setWindowTitle(QStringLiteral("药物审查"));
    app::setHelpTopic(this, app::help_topic::kLists);

    parModel = new DrugListModel(data::DrugList::History, this);
    inteModel = new DrugListModel(data::DrugList::Prescription, this);

    pnlPar = new QWidget(this);
    pnlPar->setObjectName(QStringLiteral("pnlPar"));
    dbgPar = new DrugListGrid(QStringLiteral("dbgPar"), pnlPar);
    dbgPar->setToolTip(QStringLiteral("不良反应的药物"));
    dbgPar->setStatusTip(QStringLiteral("不良反应的药物"));
    dbgPar->setModel(parModel);
    auto* parLayout = new QVBoxLayout(pnlPar);
    parLayout->setContentsMargins(0, 0, 0, 0);
    parLayout->addWidget(dbgPar);

    dbgInte = new DrugListGrid(QStringLiteral("dbgInte"), this);
    dbgInte->setToolTip(QStringLiteral("组方药物"));
    dbgInte->setStatusTip(QStringLiteral("组方药物"));
    dbgInte->setModel(inteModel);

    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(3);
    Splitter1->setChildrenCollapsible(false);
    Splitter1->addWidget(pnlPar);
    Splitter1->addWidget(dbgInte);
    // Extra height goes to the lower list when the window grows, so the bar stays where the user
    // left it.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    const int parHeight
        = GridLayoutStore::readNumber(GridLayoutStore::defaultPath(), kSplitterSection, kSplitterKey, kParPanelHeight);
    // The splitter fits the sizes to the height it really has, so the 1000 is no fixed height for
    // the lower list.
    Splitter1->setSizes({ parHeight > 0 ? parHeight : kParPanelHeight, 1000 });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Splitter1);

    // Both editors have to exist before applyLayout runs below, which hands them to the grids as
    // column delegates.
    dbcbxPar = new ButtonCellDelegate(QStringLiteral("不良反应症状(F7)"), this);
    dbcbxPar->setObjectName(QStringLiteral("dbcbxPar"));
    dbcbxRoute = new ButtonCellDelegate(QStringLiteral("给药途径(F8)"), this);
    dbcbxRoute->setObjectName(QStringLiteral("dbcbxRoute"));
    connect(dbcbxPar, &ButtonCellDelegate::buttonClicked, this, &TfrmChildRc::pickSymptomRequested);
    connect(dbcbxRoute, &ButtonCellDelegate::buttonClicked, this, &TfrmChildRc::pickRouteRequested);

    ppmLeft = new QMenu(this);
    ppmLeft->setObjectName(QStringLiteral("ppmLeft"));

    applyLayout(dbgPar, parModel, kParSection, parDesign());
    applyLayout(dbgInte, inteModel, kInteSection, inteDesign());

    for (DrugListGrid* grid : { dbgPar, dbgInte }) {
        connect(grid, &DrugListGrid::stateChanged, this, &TfrmChildRc::commandStatesChanged);
        // The grid's signal names just the drag source; capturing the loop pointer by value adds
        // which of the two grids was hit.
        connect(grid, &DrugListGrid::dropped, this, [this, grid](QObject* source) { emit droppedOn(grid, source); });
        connect(grid, &DrugListGrid::menuRequested, this,
                [this, grid](const QPoint& at) { app::runGuarded([&] { popupMenuOn(grid, at); }); });
    }

    auto* f7 = new QShortcut(QKeySequence(Qt::Key_F7), this);
    // Limits the key to the time the focus is inside this window. The default context would also
    // react while another child window of the same main window is in use.
    f7->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f7, &QShortcut::activated, this, &TfrmChildRc::pickSymptomRequested);
    auto* f8 = new QShortcut(QKeySequence(Qt::Key_F8), this);
    f8->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f8, &QShortcut::activated, this, &TfrmChildRc::pickRouteRequested);
}

TfrmChildRc::~TfrmChildRc()
{
    // The child widgets are deleted later, by the QWidget destructor, so widths and splitter sizes
    // can still be read here.
    saveLayout(dbgPar, parModel, kParSection, parDesign());
    saveLayout(dbgInte, inteModel, kInteSection, inteDesign());
    const int parHeight = Splitter1->sizes().value(0);
    // A panel without height, as when it is hidden, leaves the last stored value alone.
    if (parHeight > 0) {
        GridLayoutStore::writeNumber(GridLayoutStore::defaultPath(), kSplitterSection, kSplitterKey, parHeight);
    }
}

// Sets fields and titles first, because the model reset creates the columns that the widths and
// delegates are then given to by index. The stored order may differ from the design, so both are
// taken from the same entry of the columns read.
void TfrmChildRc::applyLayout(DrugListGrid* grid, DrugListModel* model, const QString& section,
                              const std::vector<data::GridColumn>& design)
{
    const auto columns = GridLayoutStore::read(GridLayoutStore::defaultPath(), section, design);
    QStringList fields;
    QStringList titles;
    for (const auto& column : columns) {
        fields << QString::fromStdString(column.field);
        titles << QString::fromStdString(column.title);
    }
    model->setColumns(fields, titles);
    ButtonCellDelegate* editor = grid == dbgPar ? dbcbxPar : dbcbxRoute;
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        grid->setColumnWidth(i, GridLayoutStore::pixelsFor(*grid, columns[static_cast<std::size_t>(i)].width));
        // A null delegate puts the column back on the grid's own default delegate.
        grid->setItemDelegateForColumn(i, columns[static_cast<std::size_t>(i)].readOnly ? nullptr : editor);
    }
}

// Walks the model's fields in their present order. Each entry starts as a copy of the designed
// column, which brings the field and the read-only flag, and then takes width and title from the
// live grid, with pixels turned back into characters.
void TfrmChildRc::saveLayout(DrugListGrid* grid, DrugListModel* model, const QString& section,
                             const std::vector<data::GridColumn>& design)
{
    std::vector<data::GridColumn> columns;
    for (int i = 0; i < model->fields().size(); ++i) {
        const std::string field = model->fields()[i].toStdString();
        data::GridColumn column;
        for (const auto& designed : design) {
            if (designed.field == field) {
                column = designed;
            }
        }
        column.width = GridLayoutStore::charactersFor(*grid, grid->columnWidth(i));
        column.title = model->headerData(i, Qt::Horizontal).toString().toStdString();
        columns.push_back(column);
    }
    GridLayoutStore::write(GridLayoutStore::defaultPath(), section, columns);
}

void TfrmChildRc::setMenuActions(QAction* actSingle, QAction* actCheckAll, QAction* actDelete, QAction* actClear)
{
    // Clearing first lets this be called again without doubled entries. The actions belong to the
    // main window, and QMenu::clear deletes only actions the menu itself owns.
    ppmLeft->clear();
    ppmLeft->addAction(actSingle);
    ppmLeft->addAction(actCheckAll);
    ppmLeft->addSeparator();
    ppmLeft->addAction(actDelete);
    ppmLeft->addAction(actClear);
}

void TfrmChildRc::popupMenuOn(DrugListGrid* grid, const QPoint& globalPosition)
{
    // ppmLeftPopup: the grid the menu opens on takes the focus first.
    grid->setFocus(Qt::PopupFocusReason);
    // If the grid had to take the focus, its stateChanged signal has already gone out, so the
    // shared actions were updated for this grid before the menu shows.
    ppmLeft->popup(globalPosition);
}

// Steps at 800 and 1024, where the limit itself belongs to the larger size: 1023 gives a window of
// 400 by 500 at x 300, 1024 gives 500 by 600 at x 400.
QRect TfrmChildRc::formShowGeometry(int screenWidth)
{
    if (screenWidth < 800) {
        return { 280, 0, 300, 350 };
    }
    if (screenWidth < 1024) {
        return { 300, 0, 400, 500 };
    }
    return { 400, 0, 500, 600 };
}

// Counts ten pixels to a character and subtracts a reserve. A grid 500 wide on a 1280 screen gives
// 50 - 10 = 40; one 150 wide on an 800 screen gives 15 - 18 = -3, so callers must expect results
// below one.
int TfrmChildRc::nameColumnCharacters(int screenWidth, int gridWidth)
{
    return gridWidth / 10 - (screenWidth < 1024 ? 18 : 10);
}

void TfrmChildRc::FormShow(int screenWidth)
{
    for (DrugListGrid* grid : { dbgPar, dbgInte }) {
        DrugListModel* model = modelOf(grid);
        const int column = static_cast<int>(model->fields().indexOf(QStringLiteral("drugname")));
        const int characters = nameColumnCharacters(screenWidth, grid->width());
        // Skips a layout without the drugname column and a grid too narrow to yield a positive
        // width; the column then keeps the width it has.
        if (column >= 0 && characters > 0) {
            grid->setColumnWidth(column, GridLayoutStore::pixelsFor(*grid, characters));
        }
    }
}

// Anything other than dbgPar is taken for dbgInte, so pass one of this window's two grids.
DrugListModel* TfrmChildRc::modelOf(const DrugListGrid* grid) const
{
    return grid == dbgPar ? parModel : inteModel;
}

std::int64_t TfrmChildRc::currentRowid(const DrugListGrid* grid) const
{
    const DrugListModel* model = modelOf(grid);
    const QModelIndex current = grid->currentIndex();
    // Without a current cell the first row counts as current. In an empty list rowAt(0) is null
    // and the result is 0.
    const auto* row = model->rowAt(current.isValid() ? current.row() : 0);
    return row != nullptr ? row->rowid : 0;
}

// Stays in the current column, or goes to column 0 if there is no current cell (its column is -1).
// An unknown rowid leaves the selection as it was.
void TfrmChildRc::selectRow(DrugListGrid* grid, std::int64_t rowid)
{
    const DrugListModel* model = modelOf(grid);
    const int row = model->rowOf(rowid);
    if (row >= 0) {
        const int column = std::max(0, grid->currentIndex().column());
        grid->setCurrentIndex(model->index(row, column));
    }
}

void TfrmChildRc::reload(data::DrugListTables& lists)
{
    for (DrugListGrid* grid : { dbgPar, dbgInte }) {
        DrugListModel* model = modelOf(grid);
        // Position, rowid, column and focus must be taken before the model reloads, because the
        // reset clears the grid's current index.
        const QModelIndex before = grid->currentIndex();
        const std::int64_t rowid = currentRowid(grid);
        const int column = std::max(0, before.column());
        const bool hadFocus = grid->holdsFocus();
        model->reload(lists);
        int row = model->rowOf(rowid);
        if (row < 0 && model->rowCount() > 0) {
            // The row is gone: the one that took its place, or the last.
            row = std::min(before.isValid() ? before.row() : 0, model->rowCount() - 1);
        }
        if (row >= 0) {
            // Moving the current cell opens no editor by itself here.
            const auto triggers = grid->editTriggers();
            // CurrentChanged is among the grid's triggers, so setCurrentIndex would otherwise open
            // the button editor when the detail column is current.
            grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
            grid->setCurrentIndex(model->index(row, column));
            grid->setEditTriggers(triggers);
        }
        // The focus may have been in a button editor that the reset took away. The grid takes it
        // over, since the command states depend on holdsFocus.
        if (hadFocus && !grid->holdsFocus()) {
            grid->setFocus();
        }
    }
}

// Notes both rowids before any outside work can move the rows, then stops repainting. The window
// is held by reference and must outlive this object.
TfrmChildRc::Hold::Hold(TfrmChildRc& window)
    : m_window(window)
    , m_par(window.currentRowid(window.dbgPar))
    , m_inte(window.currentRowid(window.dbgInte))
{
    m_window.dbgPar->setUpdatesEnabled(false);
    m_window.dbgInte->setUpdatesEnabled(false);
}

TfrmChildRc::Hold::~Hold()
{
    m_window.dbgPar->setUpdatesEnabled(true);
    m_window.dbgInte->setUpdatesEnabled(true);
    // A row deleted in the meantime is not found by selectRow, and the grid then keeps the
    // position it has.
    m_window.selectRow(m_window.dbgPar, m_par);
    m_window.selectRow(m_window.dbgInte, m_inte);
}

} // namespace pylo::entry
