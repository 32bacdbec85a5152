/*
 * Turns what happens to a table view into signals that its window can act on. Focus, mouse and
 * cell changes go through QTableView first, so a slot sees the settled state. Drops and context
 * menus skip the base class and are left to the listener.
 */
#include "entry/DrugListGrid.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMouseEvent>

namespace pylo::entry {

DrugListGrid::DrugListGrid(const QString& name, QWidget* parent)
    : QTableView(parent)
{
    setObjectName(name);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // CurrentChanged opens the editor as soon as an editable cell becomes current; cells without
    // the model's editable flag stay closed.
    setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked
                    | QAbstractItemView::DoubleClicked);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setDropIndicatorShown(false);
    setWordWrap(false);
    verticalHeader()->hide();
    // The last column reaches the right edge, leaving no empty header beside it.
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
}

// While the button editor is open the focus is on a child widget, so hasFocus() alone would answer
// false.
bool DrugListGrid::holdsFocus() const
{
    const QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && (focus == this || isAncestorOf(focus));
}

void DrugListGrid::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    emit stateChanged();
}

void DrugListGrid::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    emit stateChanged();
}

void DrugListGrid::mousePressEvent(QMouseEvent* event)
{
    QTableView::mousePressEvent(event);
    emit stateChanged();
}

void DrugListGrid::dragEnterEvent(QDragEnterEvent* event)
{
    event->acceptProposedAction();
}

void DrugListGrid::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
}

void DrugListGrid::dropEvent(QDropEvent* event)
{
    // The base class is not called, so the model gets no drop; the listener adds the row.
    event->acceptProposedAction();
    emit dropped(event->source());
}

void DrugListGrid::contextMenuEvent(QContextMenuEvent* event)
{
    emit menuRequested(event->globalPos());
}

void DrugListGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    // Moves within a column stay silent.
    if (current.column() != previous.column()) {
        emit stateChanged();
    }
}

} // namespace pylo::entry
