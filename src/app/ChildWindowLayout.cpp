/*
 * Keeps the sub-windows of an MDI area in proportion to it by holding each one's place as
 * fractions of the viewport. add takes a window on with a stored or a computed share, and apply
 * turns the shares into pixels. The event filter works in both directions: a viewport resize leads
 * to apply, a child's own move or resize leads to keepShareOf, and m_applying keeps the first from
 * feeding the second. Shares reach the store only when save is called.
 */
#include "app/ChildWindowLayout.h"

#include "app/Communit.h"
#include "data/DataError.h"
#include "data/SettingsFile.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>
#include <cmath>
#include <utility>

namespace pylo::app {

namespace {

constexpr std::string_view kSection = "ChildWindows";
// Shares are stored in ten-thousandths of the area.
constexpr double kStoreScale = 10000.0;
// Below this share of the area a stored window is not one the user could use.
constexpr double kLeastShare = 0.05;

// The widget inside names the entry, as in "name.Left"; the sub-window's own name serves only when
// it holds no widget. Two children with the same object name would share their entries.
std::string key(const QMdiSubWindow& window, const char* what)
{
    return window.widget() != nullptr ? window.widget()->objectName().toStdString() + '.' + what
                                      : window.objectName().toStdString() + '.' + what;
}

bool usable(const QRectF& share)
{
    // The slack of 0.0001 is one stored unit, since left and width are rounded separately and
    // their sum can come out just above 1.
    return share.width() >= kLeastShare && share.height() >= kLeastShare && share.left() >= 0 && share.top() >= 0
        && share.right() <= 1.0001 && share.bottom() <= 1.0001;
}

} // namespace

ChildWindowLayout::ChildWindowLayout(QMdiArea& area, QString storePath, QObject* parent)
    : QObject(parent)
    , m_viewport(area.viewport())
    , m_storePath(std::move(storePath))
{
    // The filter sits on the viewport, not on the area, because child geometries are measured in
    // the viewport's coordinates.
    m_viewport->installEventFilter(this);
}

// Only the window's address is kept, so the window must outlive later calls of apply and save.
void ChildWindowLayout::add(QMdiSubWindow& window, const QRect& startGeometry)
{
    Child child { &window, startGeometry, {}, false };
    const data::IniFile store = data::IniFile::loadOrEmpty(m_storePath.toStdString());
    // A missing entry reads as -1 for the position and 0 for the size, which usable() refuses, so
    // the child falls back to its start share.
    const QRectF stored(store.readInteger(kSection, key(window, "Left"), -1) / kStoreScale,
                        store.readInteger(kSection, key(window, "Top"), -1) / kStoreScale,
                        store.readInteger(kSection, key(window, "Width"), 0) / kStoreScale,
                        store.readInteger(kSection, key(window, "Height"), 0) / kStoreScale);
    if (usable(stored)) {
        child.share = stored;
        child.stored = true;
    }
    m_children.push_back(child);
    // The start shares are parts of the union of every start geometry.
    for (Child& each : m_children) {
        // A new child can widen the union, so earlier start shares are worked out again. With
        // starts 200 and 600 wide side by side, the first holds 1.0 while alone and 0.25 once the
        // second is added.
        if (!each.stored) {
            each.share = startShare(each.start);
        }
    }
    window.installEventFilter(this);
    apply();
}

QRectF ChildWindowLayout::startShare(const QRect& start) const
{
    QRect all;
    for (const Child& child : m_children) {
        all = all.united(child.start);
    }
    if (all.width() <= 0 || all.height() <= 0) {
        return { 0, 0, 1, 1 };
    }
    return { double(start.left() - all.left()) / all.width(), double(start.top() - all.top()) / all.height(),
             double(start.width()) / all.width(), double(start.height()) / all.height() };
}

QRectF ChildWindowLayout::shareOf(const QMdiSubWindow& window) const
{
    const auto found = std::ranges::find(m_children, &window, &Child::window);
    return found != m_children.end() ? found->share : QRectF();
}

void ChildWindowLayout::apply()
{
    const QSize area = m_viewport ? m_viewport->size() : QSize();
    // Before the area has a size there is nothing to share out; the resize that gives it one calls
    // apply again.
    if (area.isEmpty()) {
        return;
    }
    m_applying = true;
    for (const Child& child : m_children) {
        // The edges are rounded, not the widths, so that neighbours still meet. In an area 1002
        // wide, shares of 0.25 and 0.75 meet at 251 and end at 1002; rounded widths of 251 and 752
        // would overlap by a pixel.
        const int left = static_cast<int>(std::lround(child.share.left() * area.width()));
        const int top = static_cast<int>(std::lround(child.share.top() * area.height()));
        const int right = static_cast<int>(std::lround(child.share.right() * area.width()));
        const int bottom = static_cast<int>(std::lround(child.share.bottom() * area.height()));
        child.window->setGeometry(left, top, std::max(1, right - left), std::max(1, bottom - top));
    }
    m_applying = false;
}

void ChildWindowLayout::keepShareOf(Child& child)
{
    const QSize area = m_viewport ? m_viewport->size() : QSize();
    if (area.isEmpty() || !child.window->isVisible()) {
        return;
    }
    // Only the visible part counts: in an area 1000 wide, a child at -100 with width 400 keeps
    // left 0 and width 0.3. If too little is left for usable(), the former share stays.
    const QRect now = child.window->geometry().intersected(QRect(QPoint(0, 0), area));
    const QRectF share(double(now.left()) / area.width(), double(now.top()) / area.height(),
                       double(now.width()) / area.width(), double(now.height()) / area.height());
    if (usable(share)) {
        child.share = share;
        // Marked as stored, so that a later add does not put the start share back.
        child.stored = true;
    }
}

void ChildWindowLayout::save() const
{
    try {
        QDir().mkpath(QFileInfo(m_storePath).absolutePath());
        data::IniFile store = data::IniFile::loadForUpdate(m_storePath.toStdString());
        // Start shares are written too, so at the next run they count as stored and the start
        // geometry no longer decides.
        for (const Child& child : m_children) {
            const auto write = [&](const char* what, double value) {
                store.setValue(kSection, key(*child.window, what), std::to_string(std::lround(value * kStoreScale)));
            };
            write("Left", child.share.left());
            write("Top", child.share.top());
            write("Width", child.share.width());
            write("Height", child.share.height());
        }
        store.save(m_storePath.toStdString());
    } catch (const data::DataError& e) {
        WriteErrorLog(std::string_view(e.what()));
    }
}

bool ChildWindowLayout::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport is kept from the start: while the area is being destroyed
    // it is no longer a scroll area whose viewport() could be asked.
    if (m_viewport == nullptr) {
        return false;
    }
    // False is returned on every path, so the viewport and the children still handle their own
    // events.
    if (watched == m_viewport) {
        if (event->type() == QEvent::Resize) {
            apply();
        }
        return false;
    }
    if (!m_applying && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        // The user moved or resized the child: it keeps its new share.
        const auto found = std::ranges::find(m_children, qobject_cast<QMdiSubWindow*>(watched), &Child::window);
        if (found != m_children.end()) {
            keepShareOf(*found);
        }
    }
    return false;
}

} // namespace pylo::app
