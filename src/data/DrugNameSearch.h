#pragma once

#include "data/AsciiCase.h"
#include "data/DrugNameDictionary.h"

#include <optional>
#include <string>
#include <string_view>

namespace pylo::data {

// The input kinds of the search window, in the order of its combo box.
enum class InputKind
{
    Pinyin = 0,
    Chinese = 1,
    English = 2
};

enum class FindMode
{
    Contains = 1,
    Prefix = 2
};

inline constexpr std::string_view kTooLongNotice = "不能大于25个汉字或者50个字符";
inline constexpr std::string_view kPinyinTooLongNotice = "拼音大于25个字母的长度了!";
// Longest input in GBK bytes, and longest pinyin.
inline constexpr std::size_t kMaxInputBytes = 50;
inline constexpr std::size_t kMaxPinyinBytes = 25;

NameKinds kindsOf(InputKind kind);
// The index a kind's prefix search starts from.
NameIndex prefixIndexOf(InputKind kind);

// The kind a text is searched as, whatever kind is chosen: text with Chinese
// characters (any character beyond ASCII) as Chinese, Latin text chosen as
// Chinese as pinyin; otherwise the kind chosen.
InputKind searchKindOf(InputKind chosen, std::string_view text);

// How the status bar names a kind: "拼音", "中文", "英文".
std::string_view kindName(InputKind kind);

struct SearchRequest
{
    InputKind kind = InputKind::Pinyin;
    FindMode mode = FindMode::Prefix;
    std::string text; // as typed
    NameIndex index = NameIndex::DrugnameP; // the index in force before the search (prefix mode)
};

struct SearchOutcome
{
    enum class Status
    {
        Empty, // nothing to search for: nothing changes
        Refused, // too long: the notice says why, the input is selected
        Found,
        NotFound // the input is selected, without a message
    };
    Status status = Status::Empty;
    std::optional<std::string> notice;
    // The kind the text was searched as (searchKindOf): the list to show is that kind's.
    InputKind kind = InputKind::Pinyin;
    // The index in force afterwards (prefix mode; unchanged when empty or refused before the switch).
    NameIndex index = NameIndex::DrugnameP;
    // Prefix mode: the position of the match within dictionary.ordered(kindsOf(kind), index).
    std::optional<std::size_t> position;
    // Contains mode: the rows of the query, in its order; shown even when empty.
    std::optional<DrugRowList> rows;
};

// The text without leading and trailing blanks and control characters.
std::string trimBlanks(std::string_view text);

// One search of the search window, as the kind searchKindOf gives: the length limits, the prefix locate with
// its fall-back from searchname to drugname, and the contains queries with
// their like-patterns. A pinyin text that no full pinyin matches is then
// looked for among the pinyin initials ("HFL" finds 华法林).
SearchOutcome searchDrugNames(const DrugNameDictionary& dictionary, const SearchRequest& request);

} // namespace pylo::data
