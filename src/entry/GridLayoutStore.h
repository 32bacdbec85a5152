#pragma once

#include "data/GridLayout.h"

#include <QString>
#include <vector>

class QTableView;

namespace pylo::entry {

// The per-user store of the grids' column layouts, "Pylo2001.ini" in the
// user's configuration directory. A grid reads its section when its window is
// made and writes it when the window goes.
class GridLayoutStore
{
public:
    static QString defaultPath();

    // The design columns in the stored order with the stored widths and
    // titles; design columns the store does not name follow in design order,
    // and stored fields the grid does not have are left out.
    static std::vector<data::GridColumn> read(const QString& path, const QString& section,
                                              const std::vector<data::GridColumn>& design);

    // Replaces the section. A store that cannot be written is logged.
    static void write(const QString& path, const QString& section, const std::vector<data::GridColumn>& columns);

    // One number of a window's layout beside the grids' (a splitter's
    // position); the fallback when it is not stored or not a number.
    static int readNumber(const QString& path, const QString& section, const QString& key, int fallback);
    // Sets the number and keeps the rest of the store. A store that cannot be written is logged.
    static void writeNumber(const QString& path, const QString& section, const QString& key, int value);

    // Column widths in characters of the grid's font and back.
    static int pixelsFor(const QTableView& view, int characters);
    static int charactersFor(const QTableView& view, int pixels);
};

} // namespace pylo::entry
