#pragma once

#include <QSize>
#include <QString>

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

    // Stores the window's size (its size before maximising, when maximised).
    // A store that cannot be written is logged.
    static void save(const QWidget& window, const QString& path);
};

} // namespace pylo::reports
