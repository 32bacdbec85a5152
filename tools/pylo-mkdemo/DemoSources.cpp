/*
 * Loads a directory of demo data straight into a ReferenceWriter: first the tab-separated tables,
 * then the two files of pair texts. Table rows are inserted as they are parsed, so when a later
 * line throws DataError the rows before it have already gone to the writer. A pair text file is
 * instead parsed whole before its first entry is inserted. Messages about malformed lines begin
 * with the file name and line number.
 */
#include "DemoSources.h"

#include "data/DataError.h"
#include "data/GbkCodec.h"
#include "data/ReferenceSchema.h"
#include "data/ReferenceWriter.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pylo::demo {

namespace {

using data::DataError;

// Throws if the file cannot be opened; an empty file gives an empty string. The binary mode leaves
// line endings as they are, for splitLines() to handle.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw DataError("cannot read " + path.string());
    }
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// Keeps blank lines as empty strings, so that index n stays line n + 1 in the messages.
std::vector<std::string> splitLines(const std::string& content)
{
    std::vector<std::string> lines;
    std::istringstream stream(content);
    std::string line;
    while (std::getline(stream, line)) {
        // Removes the rest of a CRLF ending, which would otherwise become part of the last field.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// Empty fields are kept, also at the end of a line: "a\t" gives "a" and "". There is at least one
// field even for an empty line.
std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

// Because tabs count as blanks, a row made of empty fields alone is skipped and does not become a
// row of NULLs.
bool isSkipped(const std::string& line)
{
    return line.empty() || line.front() == '#'
        || std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// Changes only the bytes 'a' to 'z'. The bytes of multi-byte UTF-8 characters lie outside that
// range and pass through unchanged.
std::string upperAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// Returns a pointer into the table's own column list, or null for an unknown name. loadTable()
// uses it both to check the header and to look up types.
const data::ColumnDefinition* findColumn(const data::TableDefinition& table, const std::string& name)
{
    auto found = std::ranges::find_if(table.columns, [&](const auto& column) { return column.name == name; });
    return found == table.columns.end() ? nullptr : &*found;
}

// The first line that is not skipped names the columns, in any order, and each later one becomes a
// row. A file without such a line inserts nothing and raises no error.
void loadTable(const std::filesystem::path& path, const data::TableDefinition& table, data::ReferenceWriter& writer,
               data::GbkCodec& codec)
{
    const std::string fileName = path.filename().string();
    const auto lines = splitLines(readFile(path));
    std::vector<std::string> header;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string where = fileName + ":" + std::to_string(n + 1);
        if (isSkipped(lines[n])) {
            continue;
        }
        const auto fields = splitTabs(lines[n]);
        if (header.empty()) {
            header = fields;
            for (const auto& name : header) {
                if (!findColumn(table, name)) {
                    throw DataError(where + ": " + std::string(table.name) + " has no column '" + name + "'");
                }
            }
            continue;
        }
        // The loop below pairs fields and header names by position, so a short or long row has to
        // stop here.
        if (fields.size() != header.size()) {
            throw DataError(where + ": " + std::to_string(fields.size()) + " fields where the header has "
                            + std::to_string(header.size()));
        }
        data::ReferenceWriter::Row row;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Not null, since the header line was accepted only after each of its names had been
            // found.
            const auto* column = findColumn(table, header[i]);
            // Comes before the type test, so an empty field is stored as NULL in INTEGER columns
            // too.
            if (fields[i].empty()) {
                row.emplace_back(header[i], data::FieldValue {});
            } else if (column->type == "INTEGER") {
                row.emplace_back(header[i],
                                 data::integerValue(data::textAsInteger(fields[i], where + " " + header[i])));
            } else {
                // The encoded form is not kept; the row gets the text as it was read.
                codec.encode(fields[i]); // every stored text must have a GBK form
                row.emplace_back(header[i], data::textValue(fields[i]));
            }
        }
        // The search key of a name is the name in upper case after one blank.
        if (table.name == "C_nametokdc" && std::ranges::find(header, "searchname") == header.end()) {
            // With a drugname of "Aspirin" the added value is " ASPIRIN". Without a drugname
            // column no key is added.
            const auto drugname = std::ranges::find(header, "drugname");
            if (drugname != header.end()) {
                row.emplace_back(
                    "searchname",
                    data::textValue(" " + upperAscii(fields[static_cast<std::size_t>(drugname - header.begin())])));
            }
        }
        writer.insert(std::string(table.name), row);
    }
}

} // namespace

// Keeps the class pair of the last "[class1 class2]" line and copies it into each entry that
// follows. Indented lines are joined to the newest entry with "\r", without their leading blanks.
std::vector<PairTextEntry> parsePairTextBlocks(const std::string& content, const std::string& fileName)
{
    std::vector<PairTextEntry> entries;
    bool inBlock = false;
    std::int32_t class1 = 0;
    std::int32_t class2 = 0;
    const auto lines = splitLines(content);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        const std::string where = fileName + ":" + std::to_string(n + 1);
        if (isSkipped(line)) {
            continue;
        }
        if (line.front() == '[') {
            std::istringstream key(line.substr(1));
            char close = 0;
            // Blanks around the numbers do not matter: "[10 25]" and "[ 10 25 ]" both give 10 and
            // 25.
            if (!(key >> class1 >> class2 >> close) || close != ']') {
                throw DataError(where + ": a block starts with [class1 class2]");
            }
            inBlock = true;
            continue;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            if (entries.empty() || !inBlock) {
                throw DataError(where + ": a continuation line follows no text");
            }
            // Always finds a character, because lines of blanks alone were skipped above.
            const auto start = line.find_first_not_of(" \t");
            entries.back().text += "\r" + line.substr(start);
            continue;
        }
        // Needs a blank on both sides of the sign, and the first match counts: "EFF = a = b" gives
        // the type "EFF" and the text "a = b".
        const auto equals = line.find(" = ");
        if (!inBlock || equals == std::string::npos) {
            throw DataError(where + ": expected \"TYPE = text\" inside a [class1 class2] block");
        }
        // The line number stays that of the first line, however many continuation lines are added.
        entries.push_back({ class1, class2, line.substr(0, equals), line.substr(equals + 3), n + 1 });
    }
    return entries;
}

// One codec serves all the tables. The .tsv files are optional, but both pair text files must
// exist, as readFile() throws for a missing one.
void loadDemoSources(const std::string& directory, data::ReferenceWriter& writer)
{
    data::GbkCodec codec;
    for (const auto& table : data::referenceTables()) {
        const std::filesystem::path tsv = std::filesystem::path(directory) / (std::string(table.name) + ".tsv");
        if (std::filesystem::exists(tsv)) {
            loadTable(tsv, table, writer, codec);
        }
    }
    const std::pair<const char*, data::PairTextTable> textFiles[] = {
        { "interaction_text.txt", data::PairTextTable::InteractionText },
        { "partext.txt", data::PairTextTable::ReactionText },
    };
    for (const auto& [fileName, table] : textFiles) {
        const std::filesystem::path path = std::filesystem::path(directory) / fileName;
        for (const auto& entry : parsePairTextBlocks(readFile(path), fileName)) {
            // The writer is not told where an entry came from, so its errors are thrown again with
            // the file and the starting line in front.
            try {
                writer.insertPairText(table, entry.class1, entry.class2, entry.textType, entry.text);
            } catch (const DataError& e) {
                throw DataError(std::string(fileName) + ":" + std::to_string(entry.line) + ": " + e.what());
            }
        }
    }
}

} // namespace pylo::demo
