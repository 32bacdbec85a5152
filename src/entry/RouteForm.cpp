/*
 * Lets the user pick one route from a list, by typing or with the mouse. The model shows the
 * caller's vector as a table of one column, and the dialog moves the current row in it. A row
 * number is the position in that vector everywhere here: routeIndexOf returns it, the constructor
 * takes it as the starting row, and currentRoute hands it back. Model and dialog refer to the same
 * vector without copying it, so it must not change while the dialog is open.
 */
#include "entry/RouteForm.h"

#include "app/HandlerGuard.h"
#include "app/HelpWindow.h"
#include "entry/GridLayoutStore.h"
#include "gui/SongFont.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <algorithm>

namespace pylo::entry {

// Keeps a reference only. Nothing here tells a view about changes to the vector, so it has to stay
// as it is while a view is attached.
RouteListModel::RouteListModel(const std::vector<data::RouteRow>& routes, QObject* parent)
    : QAbstractTableModel(parent)
    , m_routes(routes)
{
}

int RouteListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a table have no children; Qt expects 0 for them.
    return parent.isValid() ? 0 : static_cast<int>(m_routes.size());
}

int RouteListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant RouteListModel::data(const QModelIndex& index, int role) const
{
    // Every role but the display text gets an empty value, which leaves fonts, colours and
    // alignment to the view's defaults.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    return QString::fromStdString(m_routes[static_cast<std::size_t>(index.row())].adminroutedesc);
}

QVariant RouteListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section == 0) {
        return QStringLiteral("给药途径");
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

// All three searches run before the loop starts, and their order in the braces is the order of
// preference. Descriptions are compared exactly, letter case included. For code 2 and description
// "A" in the list (B, 2), (A, 1) they give -1, 1 and 0, so the result is 1: the description
// outranks the code.
int routeIndexOf(const std::vector<data::RouteRow>& routes, std::int32_t iroute, std::string_view sroute)
{
    const auto first = [&](auto fits) {
        const auto found = std::ranges::find_if(routes, fits);
        return found == routes.end() ? -1 : static_cast<int>(found - routes.begin());
    };
    for (const int index : { first([&](const data::RouteRow& route) {
                                 return route.adminroutedesc == sroute && route.activitycode == iroute;
                             }),
                             first([&](const data::RouteRow& route) { return route.adminroutedesc == sroute; }),
                             first([&](const data::RouteRow& route) { return route.activitycode == iroute; }) }) {
        if (index >= 0) {
            return index;
        }
    }
    return -1;
}

// The model gets the dialog as its parent and is deleted with it. It must be set on the grid
// before the column width and the starting row, since both need its column and rows to exist.
TfrmRoute::TfrmRoute(QWidget* owner, const std::vector<data::RouteRow>& routes, int current)
    : QDialog(owner, Qt::Tool)
    , m_routes(routes)
    , m_model(new RouteListModel(routes, this))
{
    setObjectName(QStringLiteral("frmRoute"));
    setWindowTitle(QStringLiteral("选择给药途径"));
    app::setHelpTopic(this, app::help_topic::kRoute);
    setFont(gui::songFont(13));
    setFixedSize(209, 282);

    Label1 = new QLabel(QStringLiteral("给药途径:"), this);
    Label1->setGeometry(4, 6, 60, 16);
    edtInput = new QLineEdit(this);
    edtInput->setObjectName(QStringLiteral("edtInput"));
    edtInput->setGeometry(64, 4, 141, 21);
    wwDBGrid1 = new QTableView(this);
    wwDBGrid1->setObjectName(QStringLiteral("wwDBGrid1"));
    wwDBGrid1->setGeometry(2, 28, 203, 217);
    wwDBGrid1->setModel(m_model);
    wwDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    wwDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    wwDBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    wwDBGrid1->setWordWrap(true);
    wwDBGrid1->verticalHeader()->hide();
    wwDBGrid1->setColumnWidth(0, GridLayoutStore::pixelsFor(*wwDBGrid1, 23));
    wwDBGrid1->horizontalHeader()->setStretchLastSection(true);
    BitBtn1 = new QPushButton(QStringLiteral("确定[&O]"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(20, 253, 75, 25);
    // Enter in the input box presses the default button, so a route can be typed and confirmed
    // from the keyboard alone.
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("取消[&C]"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(112, 253, 75, 25);

    // Without a route to start from none is selected, so that confirming
    // cannot put a route the user never chose on the row.
    if (current >= 0 && current < m_model->rowCount()) {
        // A position outside the list, such as the -1 of routeIndexOf, leaves the grid without a
        // current row.
        wwDBGrid1->setCurrentIndex(m_model->index(current, 0));
    }

    connect(edtInput, &QLineEdit::textChanged, this,
            [this](const QString& text) { app::runGuarded([&] { edtInputChange(text); }); });
    connect(wwDBGrid1, &QTableView::doubleClicked, this, [this] { app::runGuarded([this] { wwDBGrid1DblClick(); }); });
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    setTabOrder(edtInput, wwDBGrid1);
    edtInput->setFocus();
}

// Runs on each change of the text. Spaces around the text are dropped before the search, and a
// text that is then empty leaves the selection where it was.
void TfrmRoute::edtInputChange(const QString& text)
{
    const QString wanted = text.trimmed();
    if (wanted.isEmpty()) {
        return;
    }
    const auto found = data::locateRoute(m_routes, wanted.toStdString());
    if (found) {
        // The position found in m_routes is used directly as the model's row.
        const QModelIndex index = m_model->index(static_cast<int>(*found), 0);
        wwDBGrid1->setCurrentIndex(index);
        wwDBGrid1->scrollTo(index);
        return;
    }
    // The next keystroke replaces what matched nothing.
    edtInput->setFocus();
    // The selection in the grid stays on the last match; only the text is marked.
    edtInput->selectAll();
}

// The first press of the double click has already made the row current, so accepting is enough and
// currentRoute gives that row.
void TfrmRoute::wwDBGrid1DblClick()
{
    accept();
}

// The result comes from the grid's current index, not from a stored copy, so the dialog must still
// exist when it is asked. Check for -1 before using it as an index into the routes.
int TfrmRoute::currentRoute() const
{
    const QModelIndex current = wwDBGrid1->currentIndex();
    return current.isValid() ? current.row() : -1;
}

} // namespace pylo::entry
