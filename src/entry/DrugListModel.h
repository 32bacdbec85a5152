#pragma once

#include "data/DrugListTables.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

namespace pylo::entry {

// One of the two review lists as a grid shows it: the drug's name and its
// symptoms (history list) or route (prescription list), in the order the rows
// were appended. Rows are marked by their rowid so that a position can be
// found again after the list changed.
class DrugListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    struct Row
    {
        std::int64_t rowid = 0;
        std::int32_t drugcode1 = 0;
        QString drugname;
        QString detail; // spar or sroute
    };

    // Fields of the columns: "drugname" and "spar" or "sroute".
    DrugListModel(data::DrugList list, QObject* parent = nullptr);

    data::DrugList list() const { return m_list; }
    // Replaces the rows with what the work table holds.
    void reload(data::DrugListTables& lists);

    const Row* rowAt(int row) const;
    int rowOf(std::int64_t rowid) const;

    // The fields shown, in column order, with their titles.
    void setColumns(const QStringList& fields, const QStringList& titles);
    const QStringList& fields() const { return m_fields; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    data::DrugList m_list;
    std::vector<Row> m_rows;
    QStringList m_fields;
    QStringList m_titles;
};

} // namespace pylo::entry
