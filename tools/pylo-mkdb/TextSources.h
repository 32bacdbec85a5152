#pragma once

#include "data/ReferenceSchema.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pylo::data {
class ReferenceWriter;
}

namespace pylo::mkdb {

// Reference data kept as readable UTF-8 text: one "<table>.tsv" per table
// (a header of column names, then one row per line, tab-separated; an empty
// field is NULL) and the scrambled texts as blocks in "interaction_text.txt"
// and "partext.txt":
//
//   [10 25]
//   CN1 = name of class 10
//   EFF = first line
//       a line starting with blanks continues the text on a new line
//
// Lines starting with '#' and empty lines are skipped.

inline constexpr std::string_view kInteractionTextFile = "interaction_text.txt";
inline constexpr std::string_view kReactionTextFile = "partext.txt";
// The duplicate-therapy rules' texts, in blocks headed "[ATC prefix]". This
// file, drugatc.tsv and duplicategroup.tsv may be missing all three: the
// database then has the duplicate-therapy tables empty.
inline constexpr std::string_view kGroupTextFile = "duplicategroup_text.txt";

struct SourceRow
{
    std::size_t line = 0;
    std::vector<std::string> fields; // as many as the header has
};

struct SourceTable
{
    const data::TableDefinition* definition = nullptr;
    std::string fileName;
    std::size_t headerLine = 0;
    std::vector<std::string> header;
    std::vector<SourceRow> rows;

    std::optional<std::size_t> column(std::string_view name) const;
};

struct PairTextEntry
{
    std::int32_t class1 = 0;
    std::int32_t class2 = 0;
    std::string textType;
    std::string text; // lines joined by "\r"
    std::size_t line = 0; // where the text starts
    std::vector<std::size_t> lines; // the line of each line of the text
};

struct GroupTextEntry
{
    std::string atcPrefix;
    std::string textType;
    std::string text; // lines joined by "\r"
    std::size_t line = 0;
    std::vector<std::size_t> lines;
};

// A text of a dose rule, in a block headed "[ruleid]".
struct RuleTextEntry
{
    std::string ruleId;
    std::string textType;
    std::string text; // lines joined by "\r"
    std::size_t line = 0;
    std::vector<std::size_t> lines;
};

struct TextSources
{
    std::vector<SourceTable> tables; // every table but the text tables, in schema order
    std::vector<PairTextEntry> interactionTexts;
    std::vector<PairTextEntry> reactionTexts;
    std::vector<GroupTextEntry> groupTexts;
    std::vector<RuleTextEntry> doseTexts;
    bool hasDoseTextFile = false;

    const SourceTable& table(std::string_view name) const;
    // A table whose file may be missing, or null.
    const SourceTable* findTable(std::string_view name) const;
};

// Parses the duplicate-therapy text blocks; throws DataError "file:line: ...".
std::vector<GroupTextEntry> parseGroupTextBlocks(const std::string& content, const std::string& fileName);

// Parses a block file; throws DataError "file:line: ..." for a line that
// breaks the format.
std::vector<PairTextEntry> parsePairTextBlocks(const std::string& content, const std::string& fileName);

// Reads every file of the directory. Throws DataError "file:line: ..." for a
// missing file, a header naming a column the table lacks, or a row whose
// fields the header does not match.
TextSources readTextSources(const std::filesystem::path& directory);

// Writes sources that passed checkTextSources(). Throws DataError when the
// database cannot be written.
void writeTextSources(const TextSources& sources, data::ReferenceWriter& writer);

} // namespace pylo::mkdb
