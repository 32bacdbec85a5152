/*
 * Checks the drug name search against small in-memory dictionaries, and the loading of such a
 * dictionary from a database table. A SearchRequest carries the kind chosen, the mode, the text
 * and the current index, and searchDrugNames answers with an outcome that holds the kind and index
 * really used. A prefix search reports a position in an ordered list, a contains search reports
 * rows, and a refused search reports a notice. The index of one outcome is meant to go into the
 * next request, which several tests do to show that a fallback order does not stick. The helpers
 * turn positions and rows back into names, so that the expectations can be read as lists.
 */
#include "data/DrugNameSearch.h"

#include "FixtureDatabase.h"
#include "data/LikePattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pylo::data;

namespace {

// Builds one row, deriving the search key when none is given: a blank followed by the upper-cased
// name, so "Aspirin" gets " ASPIRIN". A missing pinyin stays nullopt and is not turned into an
// empty text.
DrugNameRow name(std::int32_t code, const std::string& kind, const std::string& drugname,
                 std::optional<std::string> pinyin, std::optional<std::string> searchname = std::nullopt)
{
    // Only a missing key is derived. A key that is passed in is kept as it is, which lets a row
    // such as mg-Tab have the key " MAGTAB".
    if (!searchname) {
        searchname = " " + upperAscii(drugname);
    }
    // The row is filled by position, and its fields stand in another order than the parameters
    // here: the kind comes last, and the key comes before the pinyin.
    return { code, drugname, searchname, pinyin, kind };
}

// Chinese names whose GBK order (阿 < 艾 < 保 < 布) differs from their code-point
// order, English names, and one whose search key does not follow its name.
DrugNameDictionary fixture()
{
    // Rows of kinds C and Z show up in the Chinese lists and rows of kinds E and Y in the English
    // ones. The single X row belongs to neither, so 阿托品 must stay out of all results. Changing a
    // row here shifts the expected lists of several tests.
    return DrugNameDictionary({
        name(1, "C", "保泰松", "BAOTAISONG"),
        name(2, "Z", "阿司匹林", "ASIPILIN"),
        name(3, "C", "艾司唑仑", "AISIZUOLUN"),
        name(4, "E", "Aspirin", "ASPIRIN"),
        name(5, "Y", "mg-Tab", "MGTAB", std::string(" MAGTAB")),
        name(6, "C", "布洛芬", "BULUOFEN"),
        name(7, "E", "Ibuprofen", "IBUPROFEN"),
        name(8, "Y", "O'Brien 50%", "OBRIEN"),
        name(9, "C", "阿莫西林", std::nullopt),
        name(10, "X", "阿托品", "ATUOPIN"),
    });
}

// Turns row numbers into names, starting at place from in the list. The numbers address rows of
// this same dictionary and are not drug codes. If from is at or past the end, the result is empty.
std::vector<std::string> namesOf(const DrugNameDictionary& dictionary, const DrugRowList& rows, std::size_t from = 0)
{
    std::vector<std::string> names;
    for (std::size_t i = from; i < rows.size(); ++i) {
        names.push_back(dictionary.row(rows[i]).drugname);
    }
    return names;
}

// The name a prefix search lands on, or "" when it finds none.
std::string landedOn(const DrugNameDictionary& dictionary, const SearchRequest& request, const SearchOutcome& outcome)
{
    // A missing position must be caught before the lookup below dereferences it.
    if (!outcome.position) {
        return {};
    }
    (void)request;
    // The position counts within one ordered list, not within the dictionary's rows. That list is
    // chosen by the kind and index of the outcome, since the search may have switched both away
    // from what the request asked for.
    return dictionary.row(dictionary.ordered(kindsOf(outcome.kind), outcome.index)[*outcome.position]).drugname;
}

// Joins the unit the given number of times, and gives an empty text for zero. The count is in
// units, not bytes: 25 times "阿" is 50 bytes in GBK but 75 in the UTF-8 used here.
std::string repeat(const std::string& unit, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += unit;
    }
    return text;
}

} // namespace

// Compares whole lists, so a row of a wrong kind fails the test just as a wrong order does. 阿托品
// has kind X and is therefore absent from the Chinese lists.
TEST(DrugNameDictionary, KeepsEachKindPairInIndexOrderWithChineseKeysInGbkOrder)
{
    const DrugNameDictionary dictionary = fixture();
    EXPECT_EQ(namesOf(dictionary, dictionary.ordered(NameKinds::Chinese, NameIndex::Drugname)),
              (std::vector<std::string> { "阿莫西林", "阿司匹林", "艾司唑仑", "保泰松", "布洛芬" }));
    // A name without pinyin sorts first and matches no pinyin search.
    EXPECT_EQ(namesOf(dictionary, dictionary.ordered(NameKinds::Chinese, NameIndex::DrugnameP)),
              (std::vector<std::string> { "阿莫西林", "艾司唑仑", "阿司匹林", "保泰松", "布洛芬" }));
    // The keys compared are " ASPIRIN", " IBUPROFEN", " MAGTAB" and " O'BRIEN 50%", so mg-Tab
    // takes its place from its key and not from its name.
    EXPECT_EQ(namesOf(dictionary, dictionary.ordered(NameKinds::English, NameIndex::Searchname)),
              (std::vector<std::string> { "Aspirin", "Ibuprofen", "mg-Tab", "O'Brien 50%" }));
}

// Goes through a real table to check that columns reach the right fields and that row numbers
// follow the order of insertion.
TEST(DrugNameDictionary, LoadsTheDictionaryTableInRowOrder)
{
    pylo::test::FixtureDatabase fixtureDb;
    fixtureDb.row("C_nametokdc",
                  { { "drugcode1", integerValue(12) },
                    { "needkind", textValue("C") },
                    { "drugname", textValue("布洛芬") },
                    { "searchname", textValue(" 布洛芬") },
                    { "drugname_p", textValue("BULUOFEN") } });
    // This row leaves out searchname and drugname_p on purpose. The missing pinyin has to come
    // back as nullopt, not as an empty text.
    fixtureDb.row(
        "C_nametokdc",
        { { "drugcode1", integerValue(13) }, { "needkind", textValue("E") }, { "drugname", textValue("Ibuprofen") } });
    auto database = fixtureDb.open();
    const DrugNameDictionary dictionary = DrugNameDictionary::load(*database);
    // Must stop the test on a wrong count, because the rows are addressed by number below.
    ASSERT_EQ(dictionary.rows().size(), 2u);
    EXPECT_EQ(dictionary.row(0).drugcode1, 12);
    EXPECT_EQ(dictionary.row(0).drugname_p, std::optional<std::string>("BULUOFEN"));
    EXPECT_EQ(dictionary.row(1).needkind, "E");
    EXPECT_FALSE(dictionary.row(1).drugname_p.has_value());
}

// One prefix search and what it should report. The name becomes part of the test's name, so it
// must be unique in the suite and hold only letters, digits and underscores.
struct PrefixCase
{
    const char* name;
    InputKind kind;
    std::string text;
    SearchOutcome::Status status;
    // Empty when nothing should be found, which is what landedOn returns without a position.
    std::string landsOn;
    // The index the outcome must report, also when nothing is found. It can differ from the one
    // the search started with.
    NameIndex index;
};

class PrefixSearch : public testing::TestWithParam<PrefixCase>
{
};

// Each case starts from the index that prefixIndexOf gives for the chosen kind, so a different
// index in the outcome comes from the search itself.
TEST_P(PrefixSearch, LocatesTheFirstNameInIndexOrder)
{
    const PrefixCase& c = GetParam();
    const DrugNameDictionary dictionary = fixture();
    const SearchRequest request { c.kind, FindMode::Prefix, c.text, prefixIndexOf(c.kind) };
    const SearchOutcome outcome = searchDrugNames(dictionary, request);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(landedOn(dictionary, request, outcome), c.landsOn);
    EXPECT_EQ(outcome.index, c.index);
    // A notice belongs to a refused text. A plain miss has to stay without one.
    EXPECT_FALSE(outcome.notice.has_value());
}

using enum InputKind;
using Status = SearchOutcome::Status;

// The English cases show two steps. "asp" becomes ASP and matches the key " ASPIRIN". "mg" becomes
// MG, which does not begin " MAGTAB", so the search goes on in drugname with the text as typed and
// finds mg-Tab. "MG" misses in both steps and ends with the index at Drugname. The pinyin case
// "atuo" would match ATUOPIN, but that row has kind X.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrefixSearch,
    testing::Values(
        PrefixCase { "pinyin_upper_cased", Pinyin, "as", Status::Found, "阿司匹林", NameIndex::DrugnameP },
        PrefixCase { "pinyin_blanks_around_ignored", Pinyin, "  ai\t", Status::Found, "艾司唑仑",
                     NameIndex::DrugnameP },
        PrefixCase { "pinyin_blank_inside_is_part_of_key", Pinyin, "ai si", Status::NotFound, "",
                     NameIndex::DrugnameP },
        PrefixCase { "pinyin_kind_filter_hides_other_kinds", Pinyin, "atuo", Status::NotFound, "",
                     NameIndex::DrugnameP },
        PrefixCase { "pinyin_english_names_not_offered", Pinyin, "ibu", Status::NotFound, "", NameIndex::DrugnameP },
        PrefixCase { "chinese_on_searchname", Chinese, "阿", Status::Found, "阿莫西林", NameIndex::Searchname },
        PrefixCase { "chinese_gbk_order", Chinese, "艾", Status::Found, "艾司唑仑", NameIndex::Searchname },
        PrefixCase { "english_lower_case_upper_cased_on_searchname", English, "asp", Status::Found, "Aspirin",
                     NameIndex::Searchname },
        PrefixCase { "english_falls_back_to_drugname_as_typed", English, "mg", Status::Found, "mg-Tab",
                     NameIndex::Drugname },
        PrefixCase { "english_fallback_keeps_letter_case", English, "MG", Status::NotFound, "", NameIndex::Drugname },
        PrefixCase { "english_quote_is_a_character", English, "o'b", Status::Found, "O'Brien 50%",
                     NameIndex::Searchname },
        PrefixCase { "english_chosen_chinese_text_searched_as_chinese", English, "布", Status::Found, "布洛芬",
                     NameIndex::Searchname }),
    [](const testing::TestParamInfo<PrefixCase>& row) { return std::string(row.param.name); });

// Feeds the outcome of one search into the next, as a caller that keeps the current order would
// do.
TEST(PrefixSearch, TheFallbackOrderStaysOnlyUntilTheNextSearch)
{
    const DrugNameDictionary dictionary = fixture();
    SearchRequest request { English, FindMode::Prefix, "mg", NameIndex::Searchname };
    SearchOutcome outcome = searchDrugNames(dictionary, request);
    // If the first search did not end in the fallback order, the second one would prove nothing.
    ASSERT_EQ(outcome.index, NameIndex::Drugname);
    // The second request starts in Drugname, where "ibu" as typed does not begin "Ibuprofen". It
    // is found because the search goes back to the upper-cased key first.
    request.index = outcome.index;
    request.text = "ibu";
    outcome = searchDrugNames(dictionary, request);
    EXPECT_EQ(outcome.index, NameIndex::Searchname);
    EXPECT_EQ(landedOn(dictionary, request, outcome), "Ibuprofen");
}

// The position is a starting point in the full ordered list, not a filter on it.
TEST(PrefixSearch, ListsTheNamesThatFollowTheMatch)
{
    const DrugNameDictionary dictionary = fixture();
    const SearchRequest request { Chinese, FindMode::Prefix, "艾", NameIndex::Searchname };
    const SearchOutcome outcome = searchDrugNames(dictionary, request);
    ASSERT_TRUE(outcome.position.has_value());
    // The match is third in the list, after the two names with 阿. The names behind it are listed
    // although they do not begin with 艾.
    EXPECT_EQ(namesOf(dictionary, dictionary.ordered(NameKinds::Chinese, outcome.index), *outcome.position),
              (std::vector<std::string> { "艾司唑仑", "保泰松", "布洛芬" }));
}

// One text at or just past a length limit. Without a notice the text must not be refused, while
// the case leaves open whether anything is found.
struct LimitCase
{
    const char* name;
    InputKind kind;
    FindMode mode;
    std::string text;
    std::optional<std::string> notice;
};

class SearchLimits : public testing::TestWithParam<LimitCase>
{
};

// Pins the limits of 50 GBK bytes for a text and 25 letters for pinyin, measured after the blanks
// around the text are removed.
TEST_P(SearchLimits, CountsGbkBytes)
{
    const LimitCase& c = GetParam();
    // The dictionary is a temporary that ends with this statement, so only the notice and the
    // status are looked at afterwards.
    const SearchOutcome outcome = searchDrugNames(fixture(), { c.kind, c.mode, c.text, prefixIndexOf(c.kind) });
    EXPECT_EQ(outcome.notice, c.notice);
    // Ties both ways: a refusal comes with a notice, and a notice comes only with a refusal.
    EXPECT_EQ(outcome.status == Status::Refused, c.notice.has_value());
}

// Held as std::string, the type that the optional notice of a case contains.
const std::string kTooLong(kTooLongNotice);
const std::string kPinyinTooLong(kPinyinTooLongNotice);

// The cases sit on both sides of each limit. 25 Chinese characters make 50 bytes and pass, while
// 26 make 52. 49 letters and one Chinese character make 51 and are refused. Pinyin of 26 letters
// gets its own notice, but with 51 letters the text is also over the general limit, and then the
// general notice wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchLimits,
    testing::Values(
        LimitCase { "chinese_25_characters_searched", Chinese, FindMode::Prefix, repeat("阿", 25), std::nullopt },
        LimitCase { "chinese_26_characters_refused", Chinese, FindMode::Prefix, repeat("阿", 26), kTooLong },
        LimitCase { "english_50_letters_searched", English, FindMode::Contains, repeat("a", 50), std::nullopt },
        LimitCase { "english_51_letters_refused", English, FindMode::Contains, repeat("a", 51), kTooLong },
        LimitCase { "mixed_49_bytes_plus_chinese_refused", English, FindMode::Prefix, repeat("a", 49) + "阿",
                    kTooLong },
        LimitCase { "blanks_around_do_not_count", Chinese, FindMode::Prefix, "  " + repeat("阿", 25) + "  ",
                    std::nullopt },
        LimitCase { "pinyin_25_letters_searched", Pinyin, FindMode::Prefix, repeat("a", 25), std::nullopt },
        LimitCase { "pinyin_26_letters_refused", Pinyin, FindMode::Prefix, repeat("a", 26), kPinyinTooLong },
        LimitCase { "pinyin_contains_26_letters_refused", Pinyin, FindMode::Contains, repeat("a", 26), kPinyinTooLong },
        LimitCase { "pinyin_51_letters_get_the_general_notice", Pinyin, FindMode::Prefix, repeat("a", 51), kTooLong },
        LimitCase { "empty_after_trim_does_nothing", Pinyin, FindMode::Prefix, "   ", std::nullopt }),
    [](const testing::TestParamInfo<LimitCase>& row) { return std::string(row.param.name); });

// A text of blanks only is a status of its own, neither a miss nor a refusal.
TEST(SearchLimits, EmptyInputChangesNothing)
{
    const SearchOutcome outcome = searchDrugNames(fixture(), { English, FindMode::Prefix, " ", NameIndex::Drugname });
    EXPECT_EQ(outcome.status, Status::Empty);
    // An English prefix search that ran would have reported Searchname or a fallback. Here the
    // index given is handed back untouched.
    EXPECT_EQ(outcome.index, NameIndex::Drugname);
    // No list at all, unlike a contains search without matches, which gives an empty list.
    EXPECT_FALSE(outcome.rows.has_value());
}

// The request comes in with Searchname and is refused for its 26 letters, yet the outcome names
// the pinyin order. The index of a refused search therefore still counts for the caller.
TEST(SearchLimits, ARefusedPinyinSearchHasSwitchedToThePinyinOrder)
{
    const SearchOutcome outcome
        = searchDrugNames(fixture(), { Pinyin, FindMode::Prefix, repeat("a", 26), NameIndex::Searchname });
    EXPECT_EQ(outcome.index, NameIndex::DrugnameP);
}

// One contains search with the names it should list, in order. An empty list stands for a search
// that ran and found nothing. The initials tests use the same type with their own dictionary.
struct ContainsCase
{
    const char* name;
    InputKind kind;
    std::string text;
    std::vector<std::string> names;
};

class ContainsSearch : public testing::TestWithParam<ContainsCase>
{
};

// Checks order as well as content, since the rows are compared as a sequence.
TEST_P(ContainsSearch, ListsTheMatchingRowsInTheQueryOrder)
{
    const ContainsCase& c = GetParam();
    const DrugNameDictionary dictionary = fixture();
    const SearchOutcome outcome
        = searchDrugNames(dictionary, { c.kind, FindMode::Contains, c.text, prefixIndexOf(c.kind) });
    // The list must be there even when nothing matches, and it is dereferenced on the next line.
    ASSERT_TRUE(outcome.rows.has_value());
    EXPECT_EQ(namesOf(dictionary, *outcome.rows), c.names);
    EXPECT_EQ(outcome.status, c.names.empty() ? Status::NotFound : Status::Found);
}

// "si" is in ASIPILIN and AISIZUOLUN. By pinyin AISIZUOLUN would come first, but 阿 precedes 艾 in
// GBK. For English the upper-cased text is tried on the key and the typed text on the name: "g-T"
// is found in mg-Tab, whereas "g-t" is in neither. The percent sign in "'brien 50%" acts as a
// wildcard and still matches the sign in the name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContainsSearch,
    testing::Values(
        // Pinyin rows come in drugname order (GBK), whatever their pinyin.
        ContainsCase { "pinyin_in_drugname_order", Pinyin, "si", { "阿司匹林", "艾司唑仑" } },
        ContainsCase { "pinyin_upper_case_input_same_result", Pinyin, "SI", { "阿司匹林", "艾司唑仑" } },
        ContainsCase { "percent_typed_is_a_wildcard", Pinyin, "a%lin", { "阿司匹林" } },
        ContainsCase { "underscore_is_a_character", Pinyin, "a_i", {} },
        ContainsCase { "chinese_on_searchname_or_drugname", Chinese, "司", { "阿司匹林", "艾司唑仑" } },
        ContainsCase { "chinese_other_kinds_left_out", Chinese, "托", {} },
        ContainsCase { "english_upper_cased_for_searchname", English, "pro", { "Ibuprofen" } },
        // " MAGTAB" does not hold "G-T"; the name holds it only as typed.
        ContainsCase { "english_drugname_as_typed", English, "g-T", { "mg-Tab" } },
        ContainsCase { "english_drugname_case_counts", English, "g-t", {} },
        ContainsCase { "english_quote_and_percent", English, "'brien 50%", { "O'Brien 50%" } },
        ContainsCase { "english_backslash_is_a_character", English, "\\", {} }),
    [](const testing::TestParamInfo<ContainsCase>& row) { return std::string(row.param.name); });

// A pattern, a text and whether the pattern covers the whole text.
struct LikeCase
{
    const char* pattern;
    const char* text;
    bool matches;
};

// Tests the matcher alone, without the upper-casing and trimming that a search does beforehand.
TEST(LikePattern, PercentIsTheOnlyWildcardAndCaseCounts)
{
    const LikeCase cases[] = {
        { "%ASP%", "ASPIRIN", true },
        { "%ASP%", "XASP", true },
        { "%ASP%", "asp", false },
        { "ASP%", "XASP", false },
        { "%ASP", "ASPX", false },
        { "A%N", "ASPIRIN", true },
        { "A%N", "AN", true },
        { "A%A", "A", false },
        { "%", "", true },
        { "%%%", "X", true },
        { "A_C", "ABC", false },
        { "A_C", "A_C", true },
        { "%S%I%", "ASPIRIN", true },
        { "%I%S%", "ASPIRIN", false },
        { "", "", true },
        { "ASPIRIN", "ASPIRIN", true },
        { "ASPIRIN", "ASPIRINX", false },
        { "%司%", "阿司匹林", true },
    };
    for (const LikeCase& c : cases) {
        // Names the pair in a failure message, for example "A%A ~ A", as all pairs run in one
        // test.
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
        EXPECT_EQ(LikePattern(c.pattern).matches(c.text), c.matches);
    }
}

// Names whose initials are no full pinyin's beginning, one that reads two ways
// (WAN AI KE or WA NAI KE), and one whose initials begin like another's pinyin.
DrugNameDictionary initialsFixture()
{
    // The initials include HFL for 华法林, HFLN for 华法林钠 and DAKNMS for 丁胺卡那霉素. The last two rows
    // have kinds E and X and must not turn up in pinyin results, although HAIFENGTENG would give
    // HFT.
    return DrugNameDictionary({
        name(1, "C", "华法林钠", "HUAFALINNA"),
        name(2, "C", "华法林", "HUAFALIN"),
        name(3, "C", "环孢素", "HUANBAOSU"),
        name(4, "Z", "万艾可", "WANAIKE"),
        name(5, "C", "大扶康", "DAFUKANG"),
        name(6, "C", "丁胺卡那霉素", "DINGANKANAMEISU"),
        name(7, "E", "Hfl-Tab", "HFLTAB"),
        name(8, "X", "海风藤", "HAIFENGTENG"),
    });
}

// One pinyin prefix typed against the initials dictionary. The index tells which step found it:
// DrugnameP for full pinyin, PinyinInitials for initials, and DrugnameP again when both miss.
struct InitialsPrefixCase
{
    const char* name;
    std::string text;
    NameIndex index;
    std::vector<std::string> fromMatch; // the first names listed from the match on
};

class InitialsPrefixSearch : public testing::TestWithParam<InitialsPrefixCase>
{
};

// The initials are a second step that runs only after the full pinyin has found nothing. The
// reported index shows whether that step was the one that matched.
TEST_P(InitialsPrefixSearch, TriesInitialsOnlyWhenNoFullPinyinMatches)
{
    const InitialsPrefixCase& c = GetParam();
    const DrugNameDictionary dictionary = initialsFixture();
    const SearchRequest request { Pinyin, FindMode::Prefix, c.text, NameIndex::DrugnameP };
    const SearchOutcome outcome = searchDrugNames(dictionary, request);
    EXPECT_EQ(outcome.status, c.fromMatch.empty() ? Status::NotFound : Status::Found);
    EXPECT_EQ(outcome.index, c.index);
    if (outcome.position) {
        // The initials order can hold a name more than once, one entry for each reading, so
        // duplicates in this list are expected.
        std::vector<std::string> listed
            = namesOf(dictionary, dictionary.ordered(NameKinds::Chinese, outcome.index), *outcome.position);
        // Cuts the list to the length the case gives. Taking the smaller size keeps resize from
        // padding a short list with empty names.
        listed.resize(std::min(listed.size(), c.fromMatch.size()));
        EXPECT_EQ(listed, c.fromMatch);
    }
}

// "h" could be an initial, but it begins HUAFALIN, so the full pinyin order answers. "dak" begins
// no full pinyin and falls to the initials. 丁胺卡那霉素 comes twice there because KANA reads as KA NA
// or KAN A, which gives DAKNMS and DAKAMS. Likewise 万艾可 stands under WAK and WNK, so a list from
// "wak" shows it twice and "wnk" finds the second entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, InitialsPrefixSearch,
    testing::Values(
        InitialsPrefixCase {
            "full_pinyin_as_before", "huaf", NameIndex::DrugnameP, { "华法林", "华法林钠", "环孢素" } },
        // Every name of the initials follows the first, shorter pinyin first.
        InitialsPrefixCase {
            "initials_in_their_own_order", "hfl", NameIndex::PinyinInitials, { "华法林", "华法林钠", "万艾可" } },
        InitialsPrefixCase { "initials_prefix", "h", NameIndex::DrugnameP, { "华法林", "华法林钠" } },
        InitialsPrefixCase { "whole_initials_upper_case", "HFLN", NameIndex::PinyinInitials, { "华法林钠" } },
        // DA begins a full pinyin (DAFUKANG), so the initials DAKNMS are not looked at.
        InitialsPrefixCase { "full_pinyin_wins_over_initials", "da", NameIndex::DrugnameP, { "大扶康" } },
        InitialsPrefixCase {
            "initials_after_full_pinyin_misses", "dak", NameIndex::PinyinInitials, { "丁胺卡那霉素", "丁胺卡那霉素" } },
        // A name that reads two ways is found by both, and listed under both.
        InitialsPrefixCase { "first_reading", "wak", NameIndex::PinyinInitials, { "万艾可", "万艾可" } },
        InitialsPrefixCase { "second_reading", "wnk", NameIndex::PinyinInitials, { "万艾可" } },
        // Other kinds stay out, and a miss keeps the pinyin order.
        InitialsPrefixCase { "other_kinds_not_offered", "hft", NameIndex::DrugnameP, {} },
        InitialsPrefixCase { "no_match_at_all", "hx", NameIndex::DrugnameP, {} }),
    [](const testing::TestParamInfo<InitialsPrefixCase>& row) { return std::string(row.param.name); });

// Runs three searches in a row: one that ends in the initials order, one that leaves it by a full
// pinyin match, and one that leaves it by a miss.
TEST(InitialsPrefixSearch, TheInitialsOrderStaysOnlyUntilTheNextSearch)
{
    const DrugNameDictionary dictionary = initialsFixture();
    SearchRequest request { Pinyin, FindMode::Prefix, "hfl", NameIndex::DrugnameP };
    SearchOutcome outcome = searchDrugNames(dictionary, request);
    ASSERT_EQ(outcome.index, NameIndex::PinyinInitials);
    // Starting from the initials order must not keep the next search in it: "dafu" begins DAFUKANG
    // and is found in the full pinyin order.
    request.index = outcome.index;
    request.text = "dafu";
    outcome = searchDrugNames(dictionary, request);
    EXPECT_EQ(outcome.index, NameIndex::DrugnameP);
    EXPECT_EQ(landedOn(dictionary, request, outcome), "大扶康");
    // Set by hand, because the previous search has already returned to the pinyin order.
    request.index = NameIndex::PinyinInitials;
    request.text = "zz";
    EXPECT_EQ(searchDrugNames(dictionary, request).index, NameIndex::DrugnameP);
}

// The contains mode has the same two steps as the prefix mode, but each name is listed once even
// if it has several readings.
TEST(InitialsContainsSearch, TriesInitialsOnlyWhenNoFullPinyinMatches)
{
    const DrugNameDictionary dictionary = initialsFixture();
    // "fl" is in no full pinyin, since HUAFALIN has an A between F and L, but it is in HFL and
    // HFLN. "ak%s" fits DAKNMS, so the wildcard works on initials too. "ft" would only fit the row
    // of kind X.
    const ContainsCase cases[] = {
        // HU is in two full pinyins; no initials are added to them.
        { "full_pinyin_as_before", Pinyin, "hu", { "华法林", "华法林钠", "环孢素" } },
        { "initials_inside", Pinyin, "fl", { "华法林", "华法林钠" } },
        { "initials_wildcard", Pinyin, "ak%s", { "丁胺卡那霉素" } },
        { "second_reading", Pinyin, "wn", { "万艾可" } },
        { "other_kinds_not_offered", Pinyin, "ft", {} },
    };
    for (const ContainsCase& c : cases) {
        // All cases share one test, so the trace tells which of them failed.
        SCOPED_TRACE(c.name);
        const SearchOutcome outcome
            = searchDrugNames(dictionary, { c.kind, FindMode::Contains, c.text, NameIndex::DrugnameP });
        ASSERT_TRUE(outcome.rows.has_value());
        EXPECT_EQ(namesOf(dictionary, *outcome.rows), c.names);
        EXPECT_EQ(outcome.status, c.names.empty() ? Status::NotFound : Status::Found);
    }
}

// The same letters that find 华法林 by its initials in a pinyin search must find only the English
// name here, through its key " HFL-TAB".
TEST(InitialsContainsSearch, EnglishSearchesIgnoreInitials)
{
    const DrugNameDictionary dictionary = initialsFixture();
    const SearchOutcome english
        = searchDrugNames(dictionary, { English, FindMode::Contains, "hfl", NameIndex::Searchname });
    EXPECT_EQ(namesOf(dictionary, *english.rows), (std::vector<std::string> { "Hfl-Tab" }));
}

// The kind a text is searched as follows the text, not only the kind chosen.
TEST(SearchKind, ChineseTextIsSearchedAsChineseAndLatinTextChosenAsChineseAsPinyin)
{
    // The kind chosen, the text typed, and the kind the search should really use.
    struct Case
    {
        InputKind chosen;
        std::string text;
        InputKind searchedAs;
    };
    // One Chinese character is enough to make a text Chinese, as "a阿" shows. Text without one
    // turns a Chinese choice into pinyin, even if it is just digits, but leaves an English choice
    // as it is.
    const Case cases[] = {
        { Pinyin, "华法林", Chinese },  { Pinyin, "hfl", Pinyin },   { Pinyin, "a阿", Chinese },
        { Chinese, "阿司", Chinese },   { Chinese, "asp", Pinyin },  { Chinese, " 12 ", Pinyin },
        { English, "布洛芬", Chinese }, { English, "asp", English },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(searchKindOf(c.chosen, c.text), c.searchedAs);
    }
}

// Follows a switched kind through a whole search, where the index and the list must change
// together with the kind.
TEST(SearchKind, ASearchReportsTheKindUsedAndLandsInThatKindsList)
{
    const DrugNameDictionary dictionary = fixture();
    // Chinese typed while pinyin is chosen: found by its Chinese name.
    const SearchRequest chinese { Pinyin, FindMode::Prefix, "阿司", NameIndex::DrugnameP };
    const SearchOutcome found = searchDrugNames(dictionary, chinese);
    EXPECT_EQ(found.status, Status::Found);
    EXPECT_EQ(found.kind, Chinese);
    // The request named the pinyin order. A search that became Chinese has to report the order it
    // used instead.
    EXPECT_EQ(found.index, NameIndex::Searchname);
    // Works only because landedOn reads the kind from the outcome and not from the request.
    EXPECT_EQ(landedOn(dictionary, chinese, found), "阿司匹林");

    // Pinyin typed while Chinese is chosen, in both modes.
    const SearchRequest pinyin { Chinese, FindMode::Prefix, "bulu", NameIndex::Searchname };
    // The text has no Chinese character, so it is searched as BULU in the pinyin order and lands
    // on BULUOFEN.
    const SearchOutcome byPinyin = searchDrugNames(dictionary, pinyin);
    EXPECT_EQ(byPinyin.kind, Pinyin);
    EXPECT_EQ(byPinyin.index, NameIndex::DrugnameP);
    EXPECT_EQ(landedOn(dictionary, pinyin, byPinyin), "布洛芬");
    const SearchOutcome contains
        = searchDrugNames(dictionary, { Chinese, FindMode::Contains, "sizuo", NameIndex::Searchname });
    EXPECT_EQ(contains.kind, Pinyin);
    // Guards the dereference below. The text matches inside AISIZUOLUN.
    ASSERT_TRUE(contains.rows.has_value());
    EXPECT_EQ(namesOf(dictionary, *contains.rows), (std::vector<std::string> { "艾司唑仑" }));

    // An empty text searches nothing and reports the kind chosen.
    EXPECT_EQ(searchDrugNames(dictionary, { Chinese, FindMode::Prefix, "  ", NameIndex::Searchname }).kind, Chinese);
}
