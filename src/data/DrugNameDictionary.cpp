/*
 * Builds sorted lists over the drug-name rows in memory and answers prefix and contains searches
 * from them. The constructor derives each row's comparison keys and initials once, then sorts row
 * positions for both pairs of kinds; the searches afterwards only read these vectors. Lists and
 * keys refer to a row by its position in m_rows, so the rows must not be reordered once the object
 * is built. A prefix search returns an offset into one sorted list, whereas a contains search
 * returns row positions.
 */
#include "data/DrugNameDictionary.h"

#include "data/DataError.h"
#include "data/FieldValue.h"
#include "data/GbkCodec.h"
#include "data/LikePattern.h"
#include "data/PinyinInitials.h"
#include "data/ReferenceDatabase.h"

#include <algorithm>
#include <numeric>

namespace pylo::data {

namespace {

// A row of another needkind passes neither filter, so it is in no order and no search finds it.
bool hasKind(const DrugNameRow& row, NameKinds kinds)
{
    if (kinds == NameKinds::Chinese) {
        return row.needkind == "C" || row.needkind == "Z";
    }
    return row.needkind == "E" || row.needkind == "Y";
}

// Each pair of kinds owns four consecutive slots, so a fifth NameIndex value would need a larger
// factor and a larger m_ordered. English with Searchname gives 1 * 4 + 1 = 5.
std::size_t slot(NameKinds kinds, NameIndex index)
{
    return static_cast<std::size_t>(kinds) * 4 + static_cast<std::size_t>(index);
}

// Chinese keys compare as GBK bytes; a name without a GBK form keeps its own
// bytes, so that it still has a place.
std::string gbkKey(GbkCodec& codec, std::string_view text)
{
    try {
        return codec.encode(text);
    } catch (const DataError&) {
        return std::string(text);
    }
}

// key() returns a reference, so the empty key of a row without pinyin needs an object that
// outlives the call.
const std::string kNoKey;

} // namespace

std::string_view indexName(NameIndex index)
{
    switch (index) {
    case NameIndex::DrugnameP:
        return "i_drugname_p";
    case NameIndex::Searchname:
        return "i_searchname";
    case NameIndex::PinyinInitials:
        return "pinyin_initials";
    case NameIndex::Drugname:
        break;
    }
    return "i_drugname";
}

DrugNameDictionary::DrugNameDictionary(std::vector<DrugNameRow> rows)
    : m_rows(std::move(rows))
{
    GbkCodec codec;
    // These three vectors run parallel to m_rows: each row pushes one entry to each of them, an
    // empty one where the searchname or pinyin is NULL.
    m_drugnameKeys.reserve(m_rows.size());
    m_searchnameKeys.reserve(m_rows.size());
    m_pinyinInitials.reserve(m_rows.size());
    for (const DrugNameRow& row : m_rows) {
        m_drugnameKeys.push_back(gbkKey(codec, row.drugname));
        m_searchnameKeys.push_back(row.searchname ? gbkKey(codec, *row.searchname) : std::string());
        m_pinyinInitials.push_back(row.drugname_p ? data::pinyinInitials(row.drugname, *row.drugname_p)
                                                  : std::vector<std::string>());
    }
    for (const NameKinds kinds : { NameKinds::Chinese, NameKinds::English }) {
        // Positions are collected in ascending order, which lets the stable sorts settle ties by
        // row order.
        DrugRowList filtered;
        for (std::uint32_t i = 0; i < m_rows.size(); ++i) {
            if (hasKind(m_rows[i], kinds)) {
                filtered.push_back(i);
            }
        }
        for (const NameIndex index : { NameIndex::DrugnameP, NameIndex::Searchname, NameIndex::Drugname }) {
            DrugRowList list = filtered;
            // Stable: rows of equal keys stay in row order.
            std::ranges::stable_sort(list,
                                     [&](std::uint32_t a, std::uint32_t b) { return key(a, index) < key(b, index); });
            m_ordered[slot(kinds, index)] = std::move(list);
        }
        // Taken from the pinyin order, so that names of the same initials
        // follow their full pinyin.
        std::vector<std::pair<std::string_view, std::uint32_t>> byInitials;
        for (const std::uint32_t position : m_ordered[slot(kinds, NameIndex::DrugnameP)]) {
            // The views point into the strings of m_pinyinInitials, which no longer change here. A
            // row with two readings adds two entries with the same position.
            for (const std::string& initials : m_pinyinInitials[position]) {
                byInitials.emplace_back(initials, position);
            }
        }
        std::ranges::stable_sort(byInitials, {}, [](const auto& entry) { return entry.first; });
        DrugRowList& initialsOrder = m_ordered[slot(kinds, NameIndex::PinyinInitials)];
        std::vector<std::string>& keys = m_initialsKeys[static_cast<std::size_t>(kinds)];
        // Both are filled in step, so that an offset found in the keys is also the offset in the
        // initials order.
        for (const auto& [initials, position] : byInitials) {
            initialsOrder.push_back(position);
            keys.emplace_back(initials);
        }
    }
}

DrugNameDictionary DrugNameDictionary::load(ReferenceDatabase& database)
{
    std::vector<DrugNameRow> rows;
    // The callback reads the values by their place in this column list, so the two must change
    // together. The order of the scan becomes the row order.
    database.scanTable("C_nametokdc", { "drugcode1", "drugname", "searchname", "drugname_p", "needkind" },
                       [&](const std::vector<FieldValue>& values) {
                           DrugNameRow row;
                           row.drugcode1 = fieldAsInteger(values[0], "C_nametokdc drugcode1");
                           row.drugname = fieldAsText(values[1]);
                           if (values[2].kind != FieldValue::Kind::Null) {
                               row.searchname = fieldAsText(values[2]);
                           }
                           if (values[3].kind != FieldValue::Kind::Null) {
                               row.drugname_p = fieldAsText(values[3]);
                           }
                           row.needkind = fieldAsText(values[4]);
                           rows.push_back(std::move(row));
                       });
    return DrugNameDictionary(std::move(rows));
}

// The sorts and locatePrefix must both compare through this method, or the binary search would run
// on a list ordered by something else.
const std::string& DrugNameDictionary::key(std::uint32_t position, NameIndex index) const
{
    switch (index) {
    case NameIndex::DrugnameP: {
        const auto& pinyin = m_rows[position].drugname_p;
        return pinyin ? *pinyin : kNoKey;
    }
    case NameIndex::Searchname:
        return m_searchnameKeys[position];
    case NameIndex::PinyinInitials: // a row can have several: see locatePrefix
    case NameIndex::Drugname:
        break;
    }
    return m_drugnameKeys[position];
}

const DrugRowList& DrugNameDictionary::ordered(NameKinds kinds, NameIndex index) const
{
    return m_ordered[slot(kinds, index)];
}

// Keys below the wanted text cannot begin with it, and those that begin with it stand together, so
// the first key not below it is either the first match or proof that there is none. With the keys
// AB, HFL and HFLN and the text HF, lower_bound stops at offset 1, HFL, which begins with HF.
std::optional<std::size_t> DrugNameDictionary::locatePrefix(NameKinds kinds, NameIndex index,
                                                            std::string_view key) const
{
    std::string wanted(key);
    if (index == NameIndex::Searchname || index == NameIndex::Drugname) {
        GbkCodec codec;
        try {
            wanted = codec.encode(key);
        } catch (const DataError&) {
            // No stored name in GBK can begin with a character GBK lacks; the
            // names kept in their own bytes still can.
        }
    }
    // Initials have one key per reading, not one per row, so key() cannot supply them and the
    // parallel key list is searched instead.
    if (index == NameIndex::PinyinInitials) {
        const std::vector<std::string>& keys = m_initialsKeys[static_cast<std::size_t>(kinds)];
        const auto found = std::ranges::lower_bound(keys, wanted);
        if (found == keys.end() || wanted.empty() || !found->starts_with(wanted)) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(found - keys.begin());
    }
    const DrugRowList& list = ordered(kinds, index);
    const auto found
        = std::ranges::lower_bound(list, wanted, std::less<> {}, [&](std::uint32_t position) -> const std::string& {
              return this->key(position, index);
          });
    // Any key begins with an empty text, so that case is refused explicitly instead of matching
    // the first row.
    if (found == list.end() || wanted.empty() || !this->key(*found, index).starts_with(wanted)) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - list.begin());
}

DrugRowList DrugNameDictionary::matchPinyin(NameKinds kinds, std::string_view pinyinPattern) const
{
    const LikePattern pattern(pinyinPattern);
    DrugRowList found;
    // Walking the sorted list yields the result already in drugname order, without another sort.
    for (const std::uint32_t position : ordered(kinds, NameIndex::Drugname)) {
        const auto& pinyin = m_rows[position].drugname_p;
        if (pinyin && pattern.matches(*pinyin)) {
            found.push_back(position);
        }
    }
    return found;
}

DrugRowList DrugNameDictionary::matchPinyinInitials(NameKinds kinds, std::string_view initialsPattern) const
{
    const LikePattern pattern(initialsPattern);
    DrugRowList found;
    for (const std::uint32_t position : ordered(kinds, NameIndex::Drugname)) {
        const auto& readings = m_pinyinInitials[position];
        // Testing the readings together adds a row once even when both of its readings match,
        // unlike the initials order, which lists it twice.
        if (std::ranges::any_of(readings, [&](const std::string& initials) { return pattern.matches(initials); })) {
            found.push_back(position);
        }
    }
    return found;
}

DrugRowList DrugNameDictionary::matchNames(NameKinds kinds, std::string_view searchnamePattern,
                                           std::string_view drugnamePattern) const
{
    const LikePattern searchname(searchnamePattern);
    const LikePattern drugname(drugnamePattern);
    DrugRowList found;
    for (const std::uint32_t position : ordered(kinds, NameIndex::Searchname)) {
        const DrugNameRow& row = m_rows[position];
        // The patterns run on the stored texts, not on the GBK keys, which serve only for ordering
        // and prefixes. A row without a searchname can still match by its drugname.
        if ((row.searchname && searchname.matches(*row.searchname)) || drugname.matches(row.drugname)) {
            found.push_back(position);
        }
    }
    return found;
}

} // namespace pylo::data
