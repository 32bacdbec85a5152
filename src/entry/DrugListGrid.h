#pragma once

#include <QTableView>

namespace pylo::entry {

// A grid of the list window (dbgPar, dbgInte): cells are edited only through
// the button editor of the detail column; it takes drops, and tells its
// window when the focus, the column or the mouse make the command states
// change.
class DrugListGrid : public QTableView
{
    Q_OBJECT

public:
    explicit DrugListGrid(const QString& name, QWidget* parent = nullptr);

    // The grid or a control inside it (the button editor) has the focus.
    bool holdsFocus() const;

signals:
    // Something was dropped; source is the widget the drag started from, if any.
    void dropped(QObject* source);
    // Focus came or went, a column was entered, or a mouse button pressed.
    void stateChanged();
    void menuRequested(const QPoint& globalPosition);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
};

} // namespace pylo::entry
