/*
 * Shows the search results and turns mouse and keys into a drag or a request for the add menu. A
 * left press records where it began, and later moves measure from there until the drag starts.
 * Menu requests carry a viewport position, taken from the mouse on a double-click and from the
 * current row on Enter. Adding the drug is left to the receivers of the drag and the signals.
 */
#include "entry/DrugNameGrid.h"

#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

namespace pylo::entry {

DrugNameGrid::DrugNameGrid(QWidget* parent)
    : QTableView(parent)
{
    setObjectName(QStringLiteral("dbgDrugName"));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    verticalHeader()->hide();
    // The last column reaches the right edge, leaving no empty header beside it.
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    setWordWrap(false);
    setMouseTracking(true);
    const QString hint = QStringLiteral("请将药品选如组方或者不良反应药物中");
    setToolTip(hint);
    setStatusTip(hint);
}

void DrugNameGrid::mousePressEvent(QMouseEvent* event)
{
    m_mouse = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        m_leftDown = true;
        m_pressedAt = m_mouse;
    }
    QTableView::mousePressEvent(event);
}

void DrugNameGrid::mouseMoveEvent(QMouseEvent* event)
{
    m_mouse = event->position().toPoint();
    if (m_leftDown && (event->buttons() & Qt::LeftButton)
        && (m_mouse - m_pressedAt).manhattanLength() >= kDragDistance) {
        // Cleared before the drag, because exec runs until the drop and the button release may not
        // reach this widget. Returning early also keeps the view from starting a drag of its own.
        m_leftDown = false;
        startDrugDrag();
        return;
    }
    // Catches a release that was not seen here, so a later press starts afresh.
    if (!(event->buttons() & Qt::LeftButton)) {
        m_leftDown = false;
    }
    QTableView::mouseMoveEvent(event);
}

void DrugNameGrid::startDrugDrag()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        return;
    }
    // Qt deletes the drag object after exec, and the drag owns its mime data, so neither is freed
    // here.
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kDrugMimeType), current.data().toString().toUtf8());
    mime->setText(current.data().toString());
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction);
}

void DrugNameGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    emit addMenuRequested(m_mouse);
}

void DrugNameGrid::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter) {
        QTableView::keyPressEvent(event);
        return;
    }
    // Enter is consumed even without a current row, so it does not travel on to the parent.
    event->accept();
    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        return; // nothing to add
    }
    // The menu opens below the row it acts on, wherever the mouse was left.
    scrollTo(current);
    const QRect row = visualRect(current);
    // One row height in from the left edge: a row at left 0 with height 20 and bottom 59 gives
    // (20, 59).
    emit addMenuRequested(QPoint(row.left() + row.height(), row.bottom()));
}

void DrugNameGrid::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    emit focusEntered();
}

void DrugNameGrid::dragEnterEvent(QDragEnterEvent* event)
{
    event->acceptProposedAction();
}

void DrugNameGrid::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
}

void DrugNameGrid::dropEvent(QDropEvent* event)
{
    // A drop on the list itself does nothing.
    event->ignore();
}

void DrugNameGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    // A column change counts as entering the list only while it has the focus; filling the list
    // also moves the column, from -1 to 0.
    if (current.column() != previous.column() && hasFocus()) {
        emit focusEntered();
    }
    if (current.isValid() != previous.isValid()) {
        emit currentRowPresenceChanged();
    }
}

} // namespace pylo::entry
