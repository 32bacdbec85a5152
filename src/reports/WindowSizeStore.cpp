/*
 * Remembers window sizes and positions in one section of an INI file, under keys made from the
 * window's object name, such as "name.Width". restore() and position() each load the file anew and
 * only read it, while save() changes the entries of one window. Windows therefore need distinct
 * object names that stay the same between runs, or they would share or lose their entries.
 */
#include "reports/WindowSizeStore.h"

#include "app/Communit.h"
#include "data/DataError.h"
#include "data/GridLayout.h"
#include "data/SettingsFile.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>

namespace pylo::reports {

namespace {

constexpr std::string_view kSection = "WindowSizes";

std::string key(const QWidget& window, const char* what)
{
    return window.objectName().toStdString() + '.' + what;
}

} // namespace

QString WindowSizeStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
        + QString::fromLatin1(data::kGridLayoutFileName);
}

// Only resizes; the caller must maximize the window itself when true comes back. With a start size
// of 800 by 600, a stored 790 by 700 fails on its width and the window gets 800 by 600. Missing
// entries read as 0 and fall back the same way.
bool WindowSizeStore::restore(QWidget& window, const QString& path, QSize startSize)
{
    const data::IniFile store = data::IniFile::loadOrEmpty(path.toStdString());
    const int width = store.readInteger(kSection, key(window, "Width"), 0);
    const int height = store.readInteger(kSection, key(window, "Height"), 0);
    // A size below the start size or beyond any screen is not one the user left.
    constexpr int largest = 16384;
    const bool usable
        = width >= startSize.width() && height >= startSize.height() && width <= largest && height <= largest;
    window.resize(usable ? QSize(width, height) : startSize);
    return store.readInteger(kSection, key(window, "Maximized"), 0) == 1;
}

std::optional<QPoint> WindowSizeStore::position(const QWidget& window, const QString& path)
{
    const data::IniFile store = data::IniFile::loadOrEmpty(path.toStdString());
    // Zero and negative coordinates are valid on a desktop with several screens, so an absent
    // entry needs a value far outside them.
    constexpr int unset = -1000000;
    const int left = store.readInteger(kSection, key(window, "Left"), unset);
    const int top = store.readInteger(kSection, key(window, "Top"), unset);
    if (left == unset || top == unset) {
        return std::nullopt;
    }
    // The title bar must stand on a screen, or the user could not move it back.
    const QPoint corner(left, top);
    // A corner at (-20, 5) still passes when a screen starts at (0, 0), since the point tested is
    // (20, 15).
    const QPoint grip = corner + QPoint(40, 10);
    if (QGuiApplication::screenAt(grip) == nullptr) {
        return std::nullopt;
    }
    return corner;
}

void WindowSizeStore::save(const QWidget& window, const QString& path)
{
    // For a maximized window the normal geometry is stored, so the earlier size is there when it
    // is no longer maximized.
    const QSize size = window.isMaximized() ? window.normalGeometry().size() : window.size();
    // pos() is the frame's corner, where move() puts it back.
    const QPoint corner = window.isMaximized() ? window.normalGeometry().topLeft() : window.pos();
    try {
        QDir().mkpath(QFileInfo(path).absolutePath());
        data::IniFile store = data::IniFile::loadForUpdate(path.toStdString());
        store.setValue(kSection, key(window, "Width"), std::to_string(size.width()));
        store.setValue(kSection, key(window, "Height"), std::to_string(size.height()));
        store.setValue(kSection, key(window, "Maximized"), window.isMaximized() ? "1" : "0");
        // A window that is not visible leaves a position stored before as it was.
        if (window.isVisible()) {
            store.setValue(kSection, key(window, "Left"), std::to_string(corner.x()));
            store.setValue(kSection, key(window, "Top"), std::to_string(corner.y()));
        }
        store.save(path.toStdString());
    } catch (const data::DataError& e) {
        app::WriteErrorLog(std::string_view(e.what()));
    }
}

} // namespace pylo::reports
