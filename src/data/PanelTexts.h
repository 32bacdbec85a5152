#pragma once

#include "data/ReferenceRows.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pylo::data {

class ReferenceDatabase;

// The short texts every result panel shows: the warning and the two class
// names of each interaction pair, and the two class names of each reaction
// pair. They are held in memory as stored (scrambled GBK), so that building
// hundreds of panels reads no database page. Each is the text the database
// read gives: the first row, in index order, whose type matches without
// regard to letter case. Immutable once loaded; threads may share it.
class PanelTexts
{
public:
    static PanelTexts load(ReferenceDatabase& db);

    // Whether the text type of that table is held here ("WAR", "CN1", "CN2" of
    // interaction texts; "CN1", "CN2" of reaction texts; upper case).
    static bool holds(PairTextTable table, std::string_view textType);

    // The stored bytes of a held text; nullopt when the pair has no such row.
    std::optional<std::string_view> stored(PairTextTable table, std::int32_t class1, std::int32_t class2,
                                           std::string_view textType) const;

private:
    struct Entry
    {
        std::int32_t class1;
        std::int32_t class2;
        std::uint8_t kind; // table and text type
        std::uint32_t offset;
        std::uint32_t length;
    };

    static int kindOf(PairTextTable table, std::string_view textType);

    std::vector<Entry> m_entries; // ascending (class1, class2, kind)
    std::vector<std::uint64_t> m_pairs; // each class pair once, ascending, as one number
    std::vector<std::uint32_t> m_firstOfPair; // the first entry of each of m_pairs
    std::string m_bytes;
};

} // namespace pylo::data
