/*
 * Reads and writes grid column layouts and single numbers in an ini file, and converts column
 * widths between characters and pixels. No state is kept between calls: each read loads the file
 * again, and each write loads it, changes one section and saves the whole. Reading merges what is
 * stored with the design columns the caller passes in, so the result holds the design's fields and
 * no others. A DataError while writing ends in the error log and does not reach the caller.
 */
#include "entry/GridLayoutStore.h"

#include "app/Communit.h"
#include "data/AsciiCase.h"
#include "data/DataError.h"
#include "data/DrugListTables.h"
#include "data/SettingsFile.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QStandardPaths>
#include <QTableView>
#include <algorithm>

namespace pylo::entry {

namespace {

// Added by pixelsFor and taken off by charactersFor, so both must use the same value or a width
// would drift with each save and load.
constexpr int kCellPadding = 4;

// At least 1, because charactersFor divides by it.
int characterWidth(const QTableView& view)
{
    return std::max(1, QFontMetrics(view.font()).horizontalAdvance(QLatin1Char('0')));
}

} // namespace

QString GridLayoutStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
        + QString::fromLatin1(data::kGridLayoutFileName);
}

std::vector<data::GridColumn> GridLayoutStore::read(const QString& path, const QString& section,
                                                    const std::vector<data::GridColumn>& design)
{
    const data::IniFile store = data::IniFile::loadOrEmpty(path.toStdString());
    std::vector<data::GridColumn> columns;
    for (const data::GridColumn& stored : data::readGridLayout(store, section.toStdString())) {
        // Letter case is ignored here, but the design's spelling of the field goes into the
        // result.
        const auto known = std::ranges::find_if(design, [&](const data::GridColumn& column) {
            return data::equalsIgnoringLetterCase(column.field, stored.field);
        });
        if (known == design.end()) {
            continue;
        }
        // Two stored entries can lead to one design field, for example when they differ only in
        // letter case. The first one wins and keeps its place.
        const bool already = std::ranges::any_of(
            columns, [&](const data::GridColumn& column) { return column.field == known->field; });
        if (!already) {
            // The grid decides which columns take typing; the store keeps the look.
            columns.push_back({ known->field, stored.width, stored.title, known->readOnly });
        }
    }
    // Second pass: whatever the store did not supply comes in unchanged from the design. With
    // nothing stored, the result is the design itself.
    for (const data::GridColumn& column : design) {
        const bool stored
            = std::ranges::any_of(columns, [&](const data::GridColumn& c) { return c.field == column.field; });
        if (!stored) {
            columns.push_back(column);
        }
    }
    return columns;
}

void GridLayoutStore::write(const QString& path, const QString& section, const std::vector<data::GridColumn>& columns)
{
    // Loading is inside the try as well, so a file that fails to load with a DataError is logged
    // and not saved over.
    try {
        QDir().mkpath(QFileInfo(path).absolutePath());
        data::IniFile store = data::IniFile::loadForUpdate(path.toStdString());
        data::writeGridLayout(store, section.toStdString(), columns);
        store.save(path.toStdString());
    } catch (const data::DataError& e) {
        app::WriteErrorLog(std::string_view(e.what()));
    }
}

int GridLayoutStore::readNumber(const QString& path, const QString& section, const QString& key, int fallback)
{
    const data::IniFile store = data::IniFile::loadOrEmpty(path.toStdString());
    return store.readInteger(section.toStdString(), key.toStdString(), fallback);
}

void GridLayoutStore::writeNumber(const QString& path, const QString& section, const QString& key, int value)
{
    try {
        QDir().mkpath(QFileInfo(path).absolutePath());
        data::IniFile store = data::IniFile::loadForUpdate(path.toStdString());
        store.setValue(section.toStdString(), key.toStdString(), std::to_string(value));
        store.save(path.toStdString());
    } catch (const data::DataError& e) {
        app::WriteErrorLog(std::string_view(e.what()));
    }
}

int GridLayoutStore::pixelsFor(const QTableView& view, int characters)
{
    return std::max(1, characters) * characterWidth(view) + kCellPadding;
}

// Adding half a character before the division rounds to the nearest whole one. With a character 7
// pixels wide, 23 characters make 23 * 7 + 4 = 165 pixels; 165 to 168 give 23 again and 169 gives
// 24. Very small widths still give 1.
int GridLayoutStore::charactersFor(const QTableView& view, int pixels)
{
    return std::max(1, (pixels - kCellPadding + characterWidth(view) / 2) / characterWidth(view));
}

} // namespace pylo::entry
