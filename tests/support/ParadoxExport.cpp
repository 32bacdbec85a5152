/*
 * Copies the tables listed by data::referenceTables() from a SQLite file into Paradox files, one
 * table at a time. All rows of a table are read first, because the width of an alpha field is
 * known only after the last row. A column's declared type then decides both the kind of value
 * stored and the kind of field, so the two if chains must agree, or ParadoxTableWriter::addRow()
 * throws.
 */
#include "ParadoxExport.h"

#include "ParadoxWriter.h"
#include "data/GbkCodec.h"
#include "data/ReferenceSchema.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace pylo::test {

namespace {

using importer::ParadoxType;

std::string upperCase(std::string text)
{
    std::ranges::transform(text, text.begin(),
                           [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return text;
}

// Index i of the column list is also index i in SELECT *, in the widths and in each row.
struct Column
{
    std::string name;
    std::string type;
};

} // namespace

void exportReferenceDatabase(const std::string& databasePath, const std::filesystem::path& directory,
                             const ParadoxExportOptions& options)
{
    SQLite::Database db(databasePath, SQLite::OPEN_READONLY);
    data::GbkCodec codec;
    for (const auto& table : data::referenceTables()) {
        const std::string name(table.name);
        std::vector<Column> columns;
        // The type is put in upper case so that a column declared "integer" matches the
        // comparisons below. A table the database lacks gives no columns here, and preparing the
        // SELECT then throws.
        SQLite::Statement info(db, "SELECT name, upper(type) FROM pragma_table_info(?)");
        info.bind(1, name);
        while (info.executeStep()) {
            columns.push_back({ info.getColumn(0).getString(), info.getColumn(1).getString() });
        }

        std::vector<std::vector<ParadoxValue>> rows;
        // Starting at 1 gives a column of only NULLs or empty texts a field of one byte instead of
        // none.
        std::vector<std::size_t> widths(columns.size(), 1);
        SQLite::Statement select(db, "SELECT * FROM " + data::quoteIdentifier(name) + " ORDER BY rowid");
        while (select.executeStep()) {
            std::vector<ParadoxValue> row;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const SQLite::Column value = select.getColumn(static_cast<int>(i));
                if (value.isNull()) {
                    row.emplace_back(std::monostate {});
                } else if (columns[i].type == "INTEGER") {
                    // SQLite lets a column hold other types than the declared one, and getInt64()
                    // would quietly turn a text into a number.
                    if (!value.isInteger()) {
                        throw std::runtime_error(name + "." + columns[i].name
                                                 + " holds a value that is not an integer");
                    }
                    row.emplace_back(std::int64_t { value.getInt64() });
                } else if (columns[i].type == "REAL") {
                    row.emplace_back(value.getDouble());
                } else {
                    // The width is measured on the encoded bytes: two common Chinese characters
                    // take 6 bytes in UTF-8 but 4 in GBK.
                    const std::string bytes = columns[i].type == "BLOB"
                        ? std::string(static_cast<const char*>(value.getBlob()),
                                      static_cast<std::size_t>(value.getBytes()))
                        : codec.encode(value.getString());
                    widths[i] = std::max(widths[i], bytes.size());
                    row.emplace_back(bytes);
                }
            }
            rows.push_back(std::move(row));
        }

        std::vector<ParadoxFieldDefinition> fields;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            ParadoxFieldDefinition field;
            field.name = options.upperCaseNames ? upperCase(columns[i].name) : columns[i].name;
            if (columns[i].type == "INTEGER") {
                field.type = ParadoxType::Long;
                field.length = 4;
            } else if (columns[i].type == "REAL") {
                field.type = ParadoxType::Number;
                field.length = 8;
            } else if (widths[i] > 255 || options.textsAsMemo) {
                // A widest value of 255 bytes still gives an alpha field, 256 gives a memo. Of the
                // 30 bytes, 10 are the memo's reference and 20 hold the start of the text.
                field.type = ParadoxType::Memo;
                field.length = 30;
            } else {
                field.type = ParadoxType::Alpha;
                field.length = static_cast<int>(widths[i]);
            }
            fields.push_back(field);
        }
        const std::string fileName = (options.upperCaseNames ? upperCase(name) : name) + ".DB";
        ParadoxTableWriter writer(directory / fileName, fields, { .codePage = 936, .tableName = name });
        for (const auto& row : rows) {
            writer.addRow(row);
        }
        writer.finish();
    }
}

} // namespace pylo::test
