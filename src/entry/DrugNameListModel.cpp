/*
 * Presents drug names through a list of dictionary positions rather than copies of the names. The
 * positions are either borrowed from a list kept elsewhere or owned after a search, and rows()
 * picks whichever is in force. The dictionary must be set before rows can appear, and it must
 * outlive its use here.
 */
#include "entry/DrugNameListModel.h"

namespace pylo::entry {

DrugNameListModel::DrugNameListModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void DrugNameListModel::setDictionary(const data::DrugNameDictionary* dictionary)
{
    beginResetModel();
    m_dictionary = dictionary;
    // Positions belong to the dictionary they came from, so both lists are dropped with the old
    // one.
    m_shown = nullptr;
    m_owned.clear();
    endResetModel();
}

void DrugNameListModel::showOrdered(const data::DrugRowList& rows)
{
    beginResetModel();
    // Keeps only the address, so the caller's list must stay alive and in place while it is shown.
    m_shown = &rows;
    m_owned.clear();
    endResetModel();
}

void DrugNameListModel::showRows(data::DrugRowList rows)
{
    beginResetModel();
    // A null m_shown is what makes rows() turn to the owned list.
    m_shown = nullptr;
    m_owned = std::move(rows);
    endResetModel();
}

std::optional<DrugRef> DrugNameListModel::drugAt(int row) const
{
    if (m_dictionary == nullptr || row < 0 || row >= rowCount()) {
        return std::nullopt;
    }
    // Looks up in two steps: with positions 7, 3, 9, row 2 of the view reads dictionary row 9.
    const data::DrugNameRow& drug = m_dictionary->row(rows()[static_cast<std::size_t>(row)]);
    return DrugRef { drug.drugcode1, QString::fromStdString(drug.drugname) };
}

std::optional<std::uint32_t> DrugNameListModel::positionAt(int row) const
{
    if (m_dictionary == nullptr || row < 0 || row >= rowCount()) {
        return std::nullopt;
    }
    return rows()[static_cast<std::size_t>(row)];
}

void DrugNameListModel::setTitle(const QString& title)
{
    m_title = title;
    emit headerDataChanged(Qt::Horizontal, 0, 0);
}

int DrugNameListModel::rowCount(const QModelIndex& parent) const
{
    // Reporting no rows without a dictionary also keeps data() from reaching through the null
    // pointer.
    return parent.isValid() || m_dictionary == nullptr ? 0 : static_cast<int>(rows().size());
}

int DrugNameListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant DrugNameListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    return QString::fromStdString(m_dictionary->row(rows()[static_cast<std::size_t>(index.row())]).drugname);
}

QVariant DrugNameListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section != 0) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return m_title;
}

} // namespace pylo::entry
