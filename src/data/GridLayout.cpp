/*
 * Keeps grid columns as entries of an ini section, with the field name as key and width, title and
 * flag joined in the value. Reading passes each value through the parser and drops those it
 * refuses; writing replaces the whole section.
 */
#include "data/GridLayout.h"

#include "data/FieldValue.h"
#include "data/SettingsFile.h"

namespace pylo::data {

namespace {

constexpr std::string_view kSeparator = ";;";

} // namespace

std::string formatGridColumn(const GridColumn& column)
{
    return std::to_string(column.width) + std::string(kSeparator) + column.title + std::string(kSeparator)
        + (column.readOnly ? "T" : "F");
}

std::optional<GridColumn> parseGridColumn(std::string_view field, std::string_view value)
{
    // Searching from both ends lets a title contain the separator: "10;;a;;b;;T" gives width 10,
    // title "a;;b" and flag "T". Equal positions mean there is only one separator.
    const std::size_t first = value.find(kSeparator);
    const std::size_t last = value.rfind(kSeparator);
    if (first == std::string_view::npos || last == first) {
        return std::nullopt;
    }
    GridColumn column;
    column.field = std::string(field);
    if (!tryParseInteger(value.substr(0, first), column.width) || column.width <= 0) {
        return std::nullopt;
    }
    column.title = std::string(value.substr(first + kSeparator.size(), last - first - kSeparator.size()));
    const std::string_view flag = value.substr(last + kSeparator.size());
    if (flag != "T" && flag != "F") {
        return std::nullopt;
    }
    column.readOnly = flag == "T";
    return column;
}

std::vector<GridColumn> readGridLayout(const IniFile& store, std::string_view section)
{
    std::vector<GridColumn> columns;
    for (const std::string& key : store.keys(section)) {
        if (const auto value = store.value(section, key)) {
            if (auto column = parseGridColumn(key, *value)) {
                columns.push_back(std::move(*column));
            }
        }
    }
    return columns;
}

void writeGridLayout(IniFile& store, std::string_view section, const std::vector<GridColumn>& columns)
{
    // Without this, columns that are no longer in the list would stay in the section.
    store.removeSection(section);
    for (const GridColumn& column : columns) {
        store.setValue(section, column.field, formatGridColumn(column));
    }
}

} // namespace pylo::data
