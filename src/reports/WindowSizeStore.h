#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <optional>

class QWidget;

namespace pylo::reports {

// Remembers, per user, the size a window was last left at and whether it was
// maximised, under the window's object name in the grid layout store
// ("Pylo2001.ini" in the user's configuration directory).
class WindowSizeStore
{
public:
    static QString defaultPath();

    // Gives the window its stored size, or the start size when none is stored
    // or the stored one cannot be read. Returns whether it was maximised.
    static bool restore(QWidget& window, const QString& path, QSize startSize);

    // Where the window was last left, its frame's top left; none when none is
    // stored or it lies on no screen now.
    static std::optional<QPoint> position(const QWidget& window, const QString& path);

    // Stores the window's size and place (before maximising, when maximised).
    // A store that cannot be written is logged.
    static void save(const QWidget& window, const QString& path);
};

} // namespace pylo::reports
