/*
 * Holds a copy of one work table's rows and serves it to a grid. The list kind given at
 * construction picks the table that reload reads, and spar or sroute ends up in the same detail
 * member. Columns are found by field name, not by number, so setColumns may put them in another
 * order without touching the rows.
 */
#include "entry/DrugListModel.h"

namespace pylo::entry {

DrugListModel::DrugListModel(data::DrugList list, QObject* parent)
    : QAbstractTableModel(parent)
    , m_list(list)
{
    if (list == data::DrugList::History) {
        setColumns({ QStringLiteral("drugname"), QStringLiteral("spar") },
                   { QStringLiteral("曾有不良反应药物"), QStringLiteral("症状") });
    } else {
        setColumns({ QStringLiteral("drugname"), QStringLiteral("sroute") },
                   { QStringLiteral("组方药物"), QStringLiteral("给药途径") });
    }
}

void DrugListModel::reload(data::DrugListTables& lists)
{
    // The table is read in full before the reset begins. If reading throws, the old rows stay and
    // no reset is left open.
    std::vector<Row> rows;
    if (m_list == data::DrugList::History) {
        for (const auto& row : lists.historyRows()) {
            rows.push_back(
                { row.rowid, row.drugcode1, QString::fromStdString(row.drugname), QString::fromStdString(row.spar) });
        }
    } else {
        for (const auto& row : lists.prescriptionRows()) {
            rows.push_back(
                { row.rowid, row.drugcode1, QString::fromStdString(row.drugname), QString::fromStdString(row.sroute) });
        }
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// Gives null for a position outside the list, including the -1 of an invalid index. The pointer
// holds until the next reload replaces the rows.
const DrugListModel::Row* DrugListModel::rowAt(int row) const
{
    if (row < 0 || row >= static_cast<int>(m_rows.size())) {
        return nullptr;
    }
    return &m_rows[static_cast<std::size_t>(row)];
}

// Searches from the top and returns -1 if the rowid is not there.
int DrugListModel::rowOf(std::int64_t rowid) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].rowid == rowid) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void DrugListModel::setColumns(const QStringList& fields, const QStringList& titles)
{
    // A full reset, because the number of columns may change as well as their order.
    beginResetModel();
    m_fields = fields;
    m_titles = titles;
    endResetModel();
}

int DrugListModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent gets 0.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int DrugListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_fields.size());
}

QVariant DrugListModel::data(const QModelIndex& index, int role) const
{
    const Row* row = rowAt(index.row());
    if (row == nullptr || index.column() < 0 || index.column() >= m_fields.size()) {
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole) {
        return {};
    }
    // Whatever is not drugname shows the detail text, which serves both spar and sroute.
    return m_fields[index.column()] == QLatin1String("drugname") ? row->drugname : row->detail;
}

QVariant DrugListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= m_titles.size()) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return m_titles[section];
}

Qt::ItemFlags DrugListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // The detail column takes no typing; its button editor opens the picker.
    if (index.isValid() && m_fields.value(index.column()) != QLatin1String("drugname")) {
        flags |= Qt::ItemIsEditable;
    }
    return flags;
}

} // namespace pylo::entry
