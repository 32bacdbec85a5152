#pragma once

#include "data/DrugNameDictionary.h"

#include <QAbstractTableModel>
#include <optional>

namespace pylo::entry {

// A drug of the search list: what goes into a review list.
struct DrugRef
{
    std::int32_t drugcode1 = 0;
    QString drugname;
};

// The search list: rows of the drug-name dictionary, either a list the
// dictionary keeps in one of its orders (the table in prefix mode) or the
// rows of a contains search. One column, drugname.
class DrugNameListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit DrugNameListModel(QObject* parent = nullptr);

    void setDictionary(const data::DrugNameDictionary* dictionary);
    // Shows a list the dictionary keeps; it must live as long as the dictionary.
    void showOrdered(const data::DrugRowList& rows);
    // Shows the rows of a search.
    void showRows(data::DrugRowList rows);

    std::optional<DrugRef> drugAt(int row) const;
    // The dictionary position of a row of the list.
    std::optional<std::uint32_t> positionAt(int row) const;
    void setTitle(const QString& title);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const data::DrugRowList& rows() const { return m_shown != nullptr ? *m_shown : m_owned; }

    const data::DrugNameDictionary* m_dictionary = nullptr;
    const data::DrugRowList* m_shown = nullptr;
    data::DrugRowList m_owned;
    QString m_title = QStringLiteral("药品名称");
};

} // namespace pylo::entry
