/*
 * Turns a directory of tab-separated tables and block-structured text files into one TextSources
 * in memory, and in a second step passes its content to a ReferenceWriter. Reading has no access
 * to the writer, so a fault in the format throws DataError before anything is written. Rows and
 * text entries carry their one-based line numbers along, which lets later checks name the place of
 * a fault. The table parser checks column names and field counts once, and the writing step relies
 * on that without testing again.
 */
#include "TextSources.h"

#include "DoseRuleSources.h"
#include "data/AsciiCase.h"
#include "data/DataError.h"
#include "data/FieldValue.h"
#include "data/ReferenceWriter.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace pylo::mkdb {

namespace {

using data::DataError;

// A path that is absent or is a directory is reported as missing, and a file that is there but
// does not open as unreadable. An empty file is no failure at this level and gives an empty
// string.
std::string readFile(const std::filesystem::path& path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        throw DataError(path.filename().string() + ": the file is missing from " + path.parent_path().string());
    }
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    if (!file || file.bad()) {
        throw DataError(path.filename().string() + ": cannot be read");
    }
    // Editors on Windows start UTF-8 files with a byte-order mark.
    std::string text = content.str();
    // Left in place, these three bytes would stick to the first line, and its '#', '[' or first
    // column name would not be recognised.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.erase(0, 3);
    }
    return text;
}

// Blank lines are kept as empty strings, because callers take index n as line n + 1 of the file. A
// newline at the very end adds no extra line.
std::vector<std::string> splitLines(const std::string& content)
{
    std::vector<std::string> lines;
    std::istringstream stream(content);
    std::string line;
    while (std::getline(stream, line)) {
        // getline cuts at '\n' alone, so with CRLF endings a '\r' would stay on the last field or
        // column name.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// Gives one field more than there are tabs: "a\t\tb" becomes "a", "" and "b", and a tab at the end
// adds a last empty field. The result is never empty, which readTable() needs to tell whether it
// has a header.
std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        // After the last tab, the length computed from npos exceeds what is left, and substr stops
        // at the end of the line.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

// A line of tabs alone counts as blank, so a row with only empty fields is dropped and not read as
// NULLs. '#' marks a comment only as the very first character; after a blank it is ordinary text.
bool isSkipped(const std::string& line)
{
    return line.empty() || line.front() == '#'
        || std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// These two come from block files through parsePairTextBlocks(), so no .tsv is asked for.
bool isTextTable(const data::TableDefinition& table)
{
    return table.name == "interaction_text" || table.name == "partext";
}

// Takes the first line that is not skipped as the header and the others as rows, still as plain
// strings. The table keeps the address of the definition, which therefore has to outlive it.
SourceTable readTable(const std::filesystem::path& directory, const data::TableDefinition& definition)
{
    SourceTable table;
    table.definition = &definition;
    table.fileName = std::string(definition.name) + ".tsv";
    const auto lines = splitLines(readFile(directory / table.fileName));
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string where = table.fileName + ":" + std::to_string(n + 1);
        if (isSkipped(lines[n])) {
            continue;
        }
        auto fields = splitTabs(lines[n]);
        if (table.header.empty()) {
            for (const auto& name : fields) {
                if (std::ranges::none_of(definition.columns, [&](const auto& column) { return column.name == name; })) {
                    throw DataError(where + ": " + std::string(definition.name) + " has no column '" + name + "'");
                }
                // Values are matched to columns by name, so a repeated name would give one row two
                // values for the same column.
                if (std::ranges::count(fields, name) > 1) {
                    throw DataError(where + ": the column '" + name + "' is named twice");
                }
            }
            table.header = std::move(fields);
            table.headerLine = n + 1;
            continue;
        }
        // writeTable() uses a field's position as index into the header, so the counts must agree.
        // Empty fields at the end still need their tabs: "7\tabc" under three columns is refused.
        if (fields.size() != table.header.size()) {
            throw DataError(where + ": " + std::to_string(fields.size()) + " fields where the header has "
                            + std::to_string(table.header.size()));
        }
        table.rows.push_back({ n + 1, std::move(fields) });
    }
    // Reached when the file is empty or has only comments and blank lines. A header without rows
    // is accepted.
    if (table.header.empty()) {
        throw DataError(table.fileName + ":1: no header line of column names");
    }
    return table;
}

void writeTable(const SourceTable& table, data::ReferenceWriter& writer)
{
    const std::optional<std::size_t> drugname = table.column("drugname");
    // The search key of a name is the name in upper case after one blank.
    const bool addSearchname = table.definition->name == "C_nametokdc" && !table.column("searchname") && drugname;
    for (const SourceRow& source : table.rows) {
        data::ReferenceWriter::Row row;
        for (std::size_t i = 0; i < source.fields.size(); ++i) {
            const std::string& field = source.fields[i];
            // The result needs no test against end(), since readTable() refused header names that
            // the definition lacks.
            const auto column = std::ranges::find_if(table.definition->columns,
                                                     [&](const auto& c) { return c.name == table.header[i]; });
            // Tested before the type, so that an empty INTEGER field becomes NULL and is not
            // parsed as a number.
            if (field.empty()) {
                row.emplace_back(table.header[i], data::FieldValue {});
            } else if (column->type == "INTEGER") {
                row.emplace_back(table.header[i], data::integerValue(data::textAsInteger(field, table.header[i])));
            } else {
                row.emplace_back(table.header[i], data::textValue(field));
            }
        }
        // "Aspirin" gives the key " ASPIRIN". A file with its own searchname column keeps the
        // values it has.
        if (addSearchname) {
            row.emplace_back("searchname", data::textValue(" " + data::upperAscii(source.fields[*drugname])));
        }
        writer.insert(std::string(table.definition->name), row);
    }
}

} // namespace

std::optional<std::size_t> SourceTable::column(std::string_view name) const
{
    const auto found = std::ranges::find(header, name);
    return found == header.end() ? std::nullopt : std::optional<std::size_t>(found - header.begin());
}

// The pointer leads into the tables vector, so adding a table can invalidate it.
const SourceTable* TextSources::findTable(std::string_view name) const
{
    const auto found = std::ranges::find_if(tables, [&](const SourceTable& t) { return t.definition->name == name; });
    return found == tables.end() ? nullptr : &*found;
}

// For tables that have to be present: absence throws here, where findTable() returns null.
const SourceTable& TextSources::table(std::string_view name) const
{
    const auto found = std::ranges::find_if(tables, [&](const SourceTable& t) { return t.definition->name == name; });
    if (found == tables.end()) {
        throw DataError("no table " + std::string(name) + " was read");
    }
    return *found;
}

// Walks the lines with the current class pair as state. Each "TYPE = text" line opens an entry
// with its own copy of the pair, and indented lines extend the newest entry.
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
            std::string rest;
            // For "[10 25]" this reads 10, 25 and ']'. The last read has to fail, so "[10 25] x"
            // is refused.
            if (!(key >> class1 >> class2 >> close) || close != ']' || (key >> rest)) {
                throw DataError(where + ": a block starts with [class1 class2]");
            }
            inBlock = true;
            continue;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            if (entries.empty() || !inBlock) {
                throw DataError(where + ": a continuation line follows no text");
            }
            // Cannot be npos, because isSkipped() has already dropped lines of blanks alone.
            const auto start = line.find_first_not_of(" \t");
            entries.back().text += "\r" + line.substr(start);
            // Keeps one line number for each piece between the "\r" separators, even when comments
            // stand between the pieces.
            entries.back().lines.push_back(n + 1);
            continue;
        }
        // The first " =" separates type and text, so "EFF = a = b" keeps "a = b" as its text. It
        // must be followed by a blank or the end of the line: "EFF =" passes with an empty text,
        // "EFF =x" does not.
        const auto equals = line.find(" =");
        if (!inBlock || equals == std::string::npos || (equals + 2 < line.size() && line[equals + 2] != ' ')) {
            throw DataError(where + ": expected \"TYPE = text\" inside a [class1 class2] block");
        }
        // For "EFF =" the text would start at 6 in a line of 5 characters, where substr would
        // throw; hence the length test.
        const std::string text = equals + 3 <= line.size() ? line.substr(equals + 3) : std::string();
        entries.push_back({ class1, class2, line.substr(0, equals), text, n + 1, { n + 1 } });
    }
    return entries;
}

// Follows the same line rules as parsePairTextBlocks(), but a block is keyed by one word. The
// optional prefix also serves as the sign that a block has begun.
std::vector<GroupTextEntry> parseGroupTextBlocks(const std::string& content, const std::string& fileName)
{
    std::vector<GroupTextEntry> entries;
    std::optional<std::string> prefix;
    const auto lines = splitLines(content);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        const std::string where = fileName + ":" + std::to_string(n + 1);
        if (isSkipped(line)) {
            continue;
        }
        if (line.front() == '[') {
            const auto close = line.find(']');
            const std::string key = close == std::string::npos ? std::string() : line.substr(1, close - 1);
            // "[N02]" gives the key "N02". An empty key, a blank inside it, or anything but blanks
            // after the first ']' is refused.
            if (close == std::string::npos || key.empty() || key.find_first_of(" \t") != std::string::npos
                || line.find_first_not_of(" \t", close + 1) != std::string::npos) {
                throw DataError(where + ": a block starts with [ATC prefix]");
            }
            prefix = key;
            continue;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            if (entries.empty() || !prefix) {
                throw DataError(where + ": a continuation line follows no text");
            }
            entries.back().text += "\r" + line.substr(line.find_first_not_of(" \t"));
            entries.back().lines.push_back(n + 1);
            continue;
        }
        const auto equals = line.find(" =");
        if (!prefix || equals == std::string::npos || (equals + 2 < line.size() && line[equals + 2] != ' ')) {
            throw DataError(where + ": expected \"TYPE = text\" inside an [ATC prefix] block");
        }
        const std::string text = equals + 3 <= line.size() ? line.substr(equals + 3) : std::string();
        entries.push_back({ *prefix, line.substr(0, equals), text, n + 1, { n + 1 } });
    }
    return entries;
}

// The order of reading fixes the order of sources.tables, and with it the order in which
// writeTextSources() inserts them. The reference tables and both pair text files are required;
// what follows them is read only if it exists.
TextSources readTextSources(const std::filesystem::path& directory)
{
    TextSources sources;
    for (const auto& table : data::referenceTables()) {
        if (!isTextTable(table)) {
            sources.tables.push_back(readTable(directory, table));
        }
    }
    sources.interactionTexts
        = parsePairTextBlocks(readFile(directory / kInteractionTextFile), std::string(kInteractionTextFile));
    sources.reactionTexts
        = parsePairTextBlocks(readFile(directory / kReactionTextFile), std::string(kReactionTextFile));
    for (const auto& table : data::duplicateTherapyTables()) {
        std::error_code ec;
        // The group texts have their own block file, read below. With the error code passed, a
        // failing lookup counts as a missing file and does not throw.
        if (table.name != "duplicategroup_text"
            && std::filesystem::exists(directory / (std::string(table.name) + ".tsv"), ec)) {
            sources.tables.push_back(readTable(directory, table));
        }
    }
    std::error_code ec;
    if (std::filesystem::exists(directory / kGroupTextFile, ec)) {
        sources.groupTexts = parseGroupTextBlocks(readFile(directory / kGroupTextFile), std::string(kGroupTextFile));
    }
    if (std::filesystem::exists(directory / kDoseRuleFile, ec)) {
        sources.tables.push_back(readTable(directory, data::referenceTable("doserule")));
    }
    if (std::filesystem::exists(directory / kDoseTextFile, ec)) {
        // Lets a caller tell a file without texts from no file at all, since doseTexts is empty in
        // both cases.
        sources.hasDoseTextFile = true;
        sources.doseTexts = parseDoseTextBlocks(readFile(directory / kDoseTextFile), std::string(kDoseTextFile));
    }
    return sources;
}

void writeTextSources(const TextSources& sources, data::ReferenceWriter& writer)
{
    for (const SourceTable& table : sources.tables) {
        writeTable(table, writer);
    }
    // The pairs hold pointers, so the entry vectors are not copied into the list.
    for (const auto& [entries, table] : { std::pair { &sources.interactionTexts, data::PairTextTable::InteractionText },
                                          std::pair { &sources.reactionTexts, data::PairTextTable::ReactionText } }) {
        for (const PairTextEntry& entry : *entries) {
            writer.insertPairText(table, entry.class1, entry.class2, entry.textType, entry.text);
        }
    }
    // Stored as UTF-8 text: these tables are the program's own, read by no other.
    for (const GroupTextEntry& entry : sources.groupTexts) {
        writer.insert("duplicategroup_text",
                      { { "atcprefix", data::textValue(entry.atcPrefix) },
                        { "texttype", data::textValue(entry.textType) },
                        { "c_text", data::textValue(entry.text) } });
    }
    // Empty when the dose text file was missing, and then nothing is inserted.
    for (const RuleTextEntry& entry : sources.doseTexts) {
        writer.insert("doserule_text",
                      { { "ruleid", data::textValue(entry.ruleId) },
                        { "texttype", data::textValue(entry.textType) },
                        { "c_text", data::textValue(entry.text) } });
    }
}

} // namespace pylo::mkdb
