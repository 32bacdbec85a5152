#pragma once

#include <QPoint>
#include <QTableView>

namespace pylo::entry {

// The search list dbgDrugName: read-only, whole rows, and the mouse and key
// reactions of the list: a drag of the current drug after five pixels, the
// add menu on a double-click at the mouse, or on Enter at the current row.
class DrugNameGrid : public QTableView
{
    Q_OBJECT

public:
    static constexpr const char* kDrugMimeType = "application/x-pylo-drug";
    static constexpr int kDragDistance = 5;

    explicit DrugNameGrid(QWidget* parent = nullptr);

    // The last mouse position inside the list, (0, 0) when none is known.
    QPoint lastMousePosition() const { return m_mouse; }

signals:
    // The add menu is to open at this position of the viewport.
    void addMenuRequested(const QPoint& position);
    // The list gained the focus or another column.
    void focusEntered();
    // The list got a current row or lost it.
    void currentRowPresenceChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void startDrugDrag();

    QPoint m_mouse;
    QPoint m_pressedAt;
    bool m_leftDown = false;
};

} // namespace pylo::entry
