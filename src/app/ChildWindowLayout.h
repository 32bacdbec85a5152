#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <vector>

class QMdiArea;
class QMdiSubWindow;

namespace pylo::app {

// Keeps the child windows of the main window filling its client area: each
// holds its share of the area (left, top, width and height as fractions), so
// that the windows follow the main window's size. The starting shares are
// the proportions of the windows' start geometries; a child the user moves or
// resizes keeps its new share, and the shares are kept between runs in the
// per-user layout store ("Pylo2001.ini").
class ChildWindowLayout : public QObject
{
    Q_OBJECT

public:
    ChildWindowLayout(QMdiArea& area, QString storePath, QObject* parent = nullptr);

    // Takes a child on: its start share is its start geometry's part of the
    // union of all start geometries, unless a share of it is stored.
    void add(QMdiSubWindow& child, const QRect& startGeometry);

    // The share a child holds now; an empty rectangle for one not taken on.
    QRectF shareOf(const QMdiSubWindow& child) const;

    // Gives every child its share of the area as it is now.
    void apply();
    // Writes the shares to the store; a store that cannot be written is logged.
    void save() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Child
    {
        QMdiSubWindow* window;
        QRect start;
        QRectF share;
        bool stored;
    };
    QRectF startShare(const QRect& start) const;
    void keepShareOf(Child& child);

    QPointer<QWidget> m_viewport;
    QString m_storePath;
    std::vector<Child> m_children;
    bool m_applying = false;
};

} // namespace pylo::app
