#pragma once

#include "data/ReferenceRows.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pylo::data {
class ReferenceWriter;
}

namespace pylo::demo {

// The reference data kept as readable text: one "<table>.tsv" per table
// (header of column names, one row per line, tab-separated) and the scrambled
// texts as blocks in "interaction_text.txt" and "partext.txt":
//
//   [10 25]
//   CN1 = name of class 10
//   EFF = first line
//       a line starting with blanks continues the text on a new line
//
// Lines starting with '#' and empty lines are skipped.

struct PairTextEntry
{
    std::int32_t class1 = 0;
    std::int32_t class2 = 0;
    std::string textType;
    std::string text; // lines joined by "\r"
    std::size_t line = 0; // where the text starts, for messages
};

// Parses a block file; throws DataError naming the file and line.
std::vector<PairTextEntry> parsePairTextBlocks(const std::string& content, const std::string& fileName);

// Reads every source of the directory into the writer. Throws DataError naming
// the file and line of the first fault.
void loadDemoSources(const std::string& directory, data::ReferenceWriter& writer);

} // namespace pylo::demo
