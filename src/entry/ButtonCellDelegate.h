#pragma once

#include <QStyledItemDelegate>

namespace pylo::entry {

// The in-cell editor of a list's detail column: a line that takes no typing
// and a button that opens the picker for the current row.
class ButtonCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    ButtonCellDelegate(const QString& hint, QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

signals:
    // The button was pressed (CustomDlg).
    void buttonClicked();

private:
    QString m_hint;
};

} // namespace pylo::entry
