#include "reports/WindowSizeStore.h"

#include "app/Communit.h"
#include "data/DataError.h"
#include "data/GridLayout.h"
#include "data/SettingsFile.h"

#include <QDir>
#include <QFileInfo>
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

void WindowSizeStore::save(const QWidget& window, const QString& path)
{
    const QSize size = window.isMaximized() ? window.normalGeometry().size() : window.size();
    try {
        QDir().mkpath(QFileInfo(path).absolutePath());
        data::IniFile store = data::IniFile::loadForUpdate(path.toStdString());
        store.setValue(kSection, key(window, "Width"), std::to_string(size.width()));
        store.setValue(kSection, key(window, "Height"), std::to_string(size.height()));
        store.setValue(kSection, key(window, "Maximized"), window.isMaximized() ? "1" : "0");
        store.save(path.toStdString());
    } catch (const data::DataError& e) {
        app::WriteErrorLog(std::string_view(e.what()));
    }
}

} // namespace pylo::reports
