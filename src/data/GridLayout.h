#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pylo::data {

class IniFile;

// The per-user store of the grids' column layouts, in the user's
// configuration directory.
inline constexpr const char* kGridLayoutFileName = "Pylo2001.ini";

// One column of a grid as the layout store keeps it.
struct GridColumn
{
    std::string field;
    int width = 0; // in characters
    std::string title;
    bool readOnly = false;
};

// "21;;曾有不良反应药物;;T": width, title, T for read-only or F.
std::string formatGridColumn(const GridColumn& column);
// Nothing when the value is not in that form.
std::optional<GridColumn> parseGridColumn(std::string_view field, std::string_view value);

// The columns stored in the section, in stored order, skipping entries that
// cannot be read. Empty when the section is missing.
std::vector<GridColumn> readGridLayout(const IniFile& store, std::string_view section);
// Replaces the section by the columns.
void writeGridLayout(IniFile& store, std::string_view section, const std::vector<GridColumn>& columns);

} // namespace pylo::data
