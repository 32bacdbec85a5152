#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pylo::data {

class ReferenceDatabase;

// One row of the drug-name dictionary C_nametokdc, as the searches read it.
struct DrugNameRow
{
    std::int32_t drugcode1 = 0;
    std::string drugname;
    std::optional<std::string> searchname; // upper case after one blank; NULL matches nothing
    std::optional<std::string> drugname_p; // pinyin in upper case; NULL matches nothing
    std::string needkind;
};

// The two pairs of name kinds a search looks at.
enum class NameKinds
{
    Chinese, // needkind 'C' or 'Z'
    English // needkind 'E' or 'Y'
};

// The orders of the dictionary, by the names of its indexes.
enum class NameIndex
{
    DrugnameP, // i_drugname_p
    Searchname, // i_searchname
    Drugname, // i_drugname
    // Held in memory only: by pinyin initials, then full pinyin. A name whose
    // pinyin reads two ways is listed under both readings.
    PinyinInitials
};

std::string_view indexName(NameIndex index);

// Positions into DrugNameDictionary::rows().
using DrugRowList = std::vector<std::uint32_t>;

// The drug-name dictionary held in memory for the name searches. The rows of
// a pair of kinds are kept in the order of each index (its key, then row
// order; Chinese keys compare as their GBK bytes, pinyin bytewise), so that a
// prefix locate is a binary search and a contains search walks one list that
// is already in the order it is shown in.
class DrugNameDictionary
{
public:
    // Rows in row order.
    explicit DrugNameDictionary(std::vector<DrugNameRow> rows);

    // Reads C_nametokdc. Throws DataError when it cannot be read.
    static DrugNameDictionary load(ReferenceDatabase& database);

    const std::vector<DrugNameRow>& rows() const { return m_rows; }
    const DrugNameRow& row(std::uint32_t position) const { return m_rows[position]; }

    // The rows the kind filter lets through, in index order.
    const DrugRowList& ordered(NameKinds kinds, NameIndex index) const;

    // The position within ordered(kinds, index) of the first row whose indexed
    // field begins with the key, letter case significant.
    std::optional<std::size_t> locatePrefix(NameKinds kinds, NameIndex index, std::string_view key) const;

    // Rows of the kinds whose pinyin matches the like-pattern, in drugname order.
    DrugRowList matchPinyin(NameKinds kinds, std::string_view pinyinPattern) const;

    // Rows of the kinds whose pinyin initials match the like-pattern, in drugname order.
    DrugRowList matchPinyinInitials(NameKinds kinds, std::string_view initialsPattern) const;

    // The readings of a row's pinyin initials ("HFL" for 华法林), none for a
    // name without Chinese characters or whose pinyin does not fit it.
    const std::vector<std::string>& pinyinInitials(std::uint32_t position) const { return m_pinyinInitials[position]; }

    // Rows of the kinds whose searchname matches the first like-pattern or
    // whose drugname matches the second, in searchname order.
    DrugRowList matchNames(NameKinds kinds, std::string_view searchnamePattern, std::string_view drugnamePattern) const;

private:
    // The key a row has in an index, as it compares.
    const std::string& key(std::uint32_t position, NameIndex index) const;

    std::vector<DrugNameRow> m_rows;
    std::vector<std::string> m_drugnameKeys; // GBK bytes
    std::vector<std::string> m_searchnameKeys; // GBK bytes
    std::vector<std::vector<std::string>> m_pinyinInitials;
    std::array<DrugRowList, 8> m_ordered; // by kinds * 4 + index
    std::array<std::vector<std::string>, 2> m_initialsKeys; // by kinds, along the PinyinInitials order
};

} // namespace pylo::data
