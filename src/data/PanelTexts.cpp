/*
 * Loads the short pair texts into one byte buffer with a sorted index over it, and answers lookups
 * from that index. Loading collects candidate rows from both tables, sorts them by class pair and
 * rank, and keeps the first of each pair and kind. The pair list and the list of first entries run
 * in parallel: a lookup finds the pair by binary search, then walks its few entries for the wanted
 * kind. Sorting and searching must use the same pair key, or lookups would miss.
 */
#include "data/PanelTexts.h"

#include "data/AsciiCase.h"
#include "data/ReferenceDatabase.h"

#include <algorithm>
#include <limits>

namespace pylo::data {

namespace {

constexpr std::string_view kInteractionTypes[] = { "WAR", "CN1", "CN2" };
constexpr std::string_view kReactionTypes[] = { "CN1", "CN2" };

// A class pair as one number that orders as the signed pair does.
std::uint64_t pairKey(std::int32_t class1, std::int32_t class2)
{
    // Flipping the sign bit makes unsigned order follow signed order: -1 becomes 0x7FFFFFFF and 0
    // becomes 0x80000000, so -1 still sorts first.
    const auto biased = [](std::int32_t value) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(value) ^ 0x80000000u);
    };
    return biased(class1) << 32 | biased(class2);
}

} // namespace

int PanelTexts::kindOf(PairTextTable table, std::string_view textType)
{
    // Kinds 0 to 2 belong to interaction texts, 3 and 4 to reaction texts. "CN1" therefore has
    // kind 1 in one table and 3 in the other, and a pair present in both tables keeps its texts
    // apart.
    if (table == PairTextTable::InteractionText) {
        for (int i = 0; i < 3; ++i) {
            if (kInteractionTypes[i] == textType) {
                return i;
            }
        }
        return -1;
    }
    for (int i = 0; i < 2; ++i) {
        if (kReactionTypes[i] == textType) {
            return 3 + i;
        }
    }
    return -1;
}

bool PanelTexts::holds(PairTextTable table, std::string_view textType)
{
    return kindOf(table, textType) >= 0;
}

PanelTexts PanelTexts::load(ReferenceDatabase& db)
{
    // Every matching row is a candidate; the first of a key in index order wins:
    // the smallest stored type (all three characters long), then the earliest row.
    struct Candidate
    {
        Entry entry;
        std::uint64_t pair; // the class pair, ordered as the signed numbers are
        std::uint64_t rank; // kind, stored type (big-endian, so it orders as the text does), order of the row
    };
    std::vector<Candidate> candidates;
    PanelTexts texts;
    for (PairTextTable table : { PairTextTable::InteractionText, PairTextTable::ReactionText }) {
        db.scanPairTexts(table,
                         table == PairTextTable::InteractionText ? std::vector<std::string> { "WAR", "CN1", "CN2" }
                                                                 : std::vector<std::string> { "CN1", "CN2" },
                         [&](const FieldValue& first, const FieldValue& second, const std::string& storedType,
                             std::string_view bytes) {
                             std::int32_t class1 = 0;
                             std::int32_t class2 = 0;
                             // Only the comparison ignores case. The type is packed below as
                             // stored, so among rows of one pair and kind "CN1" ranks before
                             // "cn1".
                             const int kind = kindOf(table, upperAscii(storedType));
                             if (kind < 0 || storedType.size() != 3 || !storedIntegerKey(first, class1)
                                 || !storedIntegerKey(second, class2)) {
                                 return;
                             }
                             std::uint32_t packed = 0;
                             // Three characters fill 24 bits, which is why other lengths are
                             // refused above: "CN1" packs to 0x434E31.
                             for (char c : storedType) {
                                 packed = (packed << 8) | static_cast<unsigned char>(c);
                             }
                             // The offset is the buffer size before this row's bytes are appended,
                             // so the append has to follow. In the rank the kind starts at bit 56,
                             // the packed type takes bits 32 to 55 and the running number the low
                             // 32, so a single comparison settles all three in that order.
                             candidates.push_back({ { class1, class2, static_cast<std::uint8_t>(kind),
                                                      static_cast<std::uint32_t>(texts.m_bytes.size()),
                                                      static_cast<std::uint32_t>(bytes.size()) },
                                                    pairKey(class1, class2),
                                                    static_cast<std::uint64_t>(kind) << 56
                                                        | static_cast<std::uint64_t>(packed) << 32
                                                        | static_cast<std::uint32_t>(candidates.size()) });
                             texts.m_bytes.append(bytes);
                         });
    }
    std::ranges::stable_sort(candidates, [](const Candidate& a, const Candidate& b) {
        return a.pair != b.pair ? a.pair < b.pair : a.rank < b.rank;
    });
    texts.m_entries.reserve(candidates.size());
    for (const auto& candidate : candidates) {
        const Entry& entry = candidate.entry;
        const bool newPair = texts.m_pairs.empty() || texts.m_pairs.back() != candidate.pair;
        // Sorted, the first candidate of a pair and kind is the one the database read gives.
        if (!newPair && texts.m_entries.back().kind == entry.kind) {
            // The bytes of a dropped row stay in the buffer, which keeps the offsets of the other
            // entries valid.
            continue;
        }
        if (newPair) {
            texts.m_pairs.push_back(candidate.pair);
            texts.m_firstOfPair.push_back(static_cast<std::uint32_t>(texts.m_entries.size()));
        }
        texts.m_entries.push_back(entry);
    }
    return texts;
}

std::optional<std::string_view> PanelTexts::stored(PairTextTable table, std::int32_t class1, std::int32_t class2,
                                                   std::string_view textType) const
{
    const int kind = kindOf(table, textType);
    const std::uint64_t pair = pairKey(class1, class2);
    // The position found here is also the index into m_firstOfPair, since load extends both lists
    // together.
    auto found = std::lower_bound(m_pairs.begin(), m_pairs.end(), pair);
    if (found == m_pairs.end() || *found != pair) {
        return std::nullopt;
    }
    // The entries of a pair follow each other, one per kind at most.
    for (std::size_t i = m_firstOfPair[static_cast<std::size_t>(found - m_pairs.begin())];
         i < m_entries.size() && m_entries[i].class1 == class1 && m_entries[i].class2 == class2; ++i) {
        // An unknown text type has kind -1, which equals no stored kind, so the lookup ends with
        // nullopt.
        if (m_entries[i].kind == kind) {
            // The view points into m_bytes and must not outlive this object.
            return std::string_view(m_bytes).substr(m_entries[i].offset, m_entries[i].length);
        }
    }
    return std::nullopt;
}

} // namespace pylo::data
