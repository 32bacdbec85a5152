// The demo reference database as built: complete enough to show every kind of
// finding, and every stored text readable.

#include "data/DrugNameSearch.h"
#include "data/ReferenceDatabase.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

namespace pylo::data {
namespace {

// The directory is a macro set when the tests are built, not looked up at run time.
const std::string kDemoDatabase = std::string(PYLO_DEMO_DATA_DIR) + "/pylo.sqlite";

// Returns the first column of the first row, so the query must yield a row, as count(*) does even
// when nothing matches.
int countOf(SQLite::Database& db, const std::string& sql)
{
    SQLite::Statement query(db, sql);
    query.executeStep();
    return query.getColumn(0).getInt();
}

TEST(DemoDatabase, HoldsEveryKindOfReferenceData)
{
    SQLite::Database db(kDemoDatabase, SQLite::OPEN_READONLY);
    // Counts drug codes rather than rows, so several names of one drug count once.
    EXPECT_GE(countOf(db, "SELECT count(DISTINCT drugcode1) FROM C_nametokdc WHERE needkind = 'C'"), 60);
    for (const char* kind : { "C", "Z", "E", "Y" }) {
        SCOPED_TRACE(kind);
        EXPECT_GT(countOf(db, std::string("SELECT count(*) FROM C_nametokdc WHERE needkind = '") + kind + "'"), 0);
    }
    EXPECT_EQ(countOf(db, "SELECT count(*) FROM C_nametokdc WHERE searchname IS NULL OR drugname_p IS NULL"), 0);
    EXPECT_GE(countOf(db, "SELECT count(*) FROM interactions WHERE interactiontype = 'D'"), 25);
    EXPECT_GE(countOf(db, "SELECT count(*) FROM interactions WHERE interactiontype = 'F'"), 6);
    // Pairs of type D are stored with the smaller class first: (5, 12) passes, while (12, 5) would
    // be counted here. Type F is not held to this order.
    EXPECT_EQ(countOf(db,
                      "SELECT count(*) FROM interactions WHERE interactiontype = 'D' AND drugclass1 > "
                      "drugclass2"),
              0);
    // Every pair has all eight texts.
    EXPECT_EQ(countOf(db,
                      "SELECT count(*) FROM interactions i WHERE (SELECT count(DISTINCT texttype) FROM "
                      "interaction_text t WHERE t.drugclass1 = i.drugclass1 AND t.drugclass2 = i.drugclass2 "
                      "AND texttype IN ('CN1','CN2','WAR','EFF','MEC','MAN','DIS','REF')) <> 8"),
              0);
    for (const char* grade : { "onsetcode", "severitycode", "documentationcode" }) {
        SCOPED_TRACE(grade);
        // These are exact numbers: each grade has to occur with this many different values, no
        // fewer and no more. NULL does not count as a value.
        const int expected = std::string(grade) == "onsetcode" ? 2 : std::string(grade) == "severitycode" ? 4 : 5;
        EXPECT_EQ(countOf(db, std::string("SELECT count(DISTINCT ") + grade + ") FROM interactions"), expected);
    }
    EXPECT_GE(countOf(db, "SELECT count(DISTINCT drugclass) FROM parclass WHERE drugclass <> 0"), 6);
    // There is exactly one row for the pair 0, 0. The last check of this test exempts it from
    // needing a drug.
    EXPECT_EQ(countOf(db, "SELECT count(*) FROM parmain WHERE drugclass1 = 0 AND drugclass2 = 0"), 1);
    EXPECT_GE(countOf(db, "SELECT count(DISTINCT drugcode1) FROM partoingredient WHERE drugclass = 0"), 3);
    // Here the helper reads a stored code instead of a count; the route must exist under exactly
    // this description.
    EXPECT_EQ(countOf(db, "SELECT activitycode FROM C_administrationroute WHERE adminroutedesc = '未知/所有-ALL'"), 7);
    // Counts the pairs for which no drug is listed, apart from the pair 0, 0; one drug is enough
    // for a pair to pass.
    EXPECT_EQ(countOf(db,
                      "SELECT count(*) FROM parmain p WHERE NOT (drugclass1 = 0 AND drugclass2 = 0) AND NOT "
                      "EXISTS (SELECT 1 FROM pardrug d WHERE d.drugclass1 = p.drugclass1 AND d.drugclass2 = "
                      "p.drugclass2)"),
              0);
}

// Takes the keys of all texts straight from SQLite and reads each text through ReferenceDatabase,
// so a key whose text cannot be found or decoded fails with its table, classes and type in the
// trace.
TEST(DemoDatabase, EveryTextDecodesAndWarningsNameBothParties)
{
    ReferenceDatabase reference(kDemoDatabase);
    SQLite::Database db(kDemoDatabase, SQLite::OPEN_READONLY);
    const std::pair<const char*, PairTextTable> tables[]
        = { { "interaction_text", PairTextTable::InteractionText }, { "partext", PairTextTable::ReactionText } };
    for (const auto& [name, table] : tables) {
        SQLite::Statement rows(db, std::string("SELECT drugclass1, drugclass2, texttype FROM ") + name);
        while (rows.executeStep()) {
            const int class1 = rows.getColumn(0).getInt();
            const int class2 = rows.getColumn(1).getInt();
            const std::string type = rows.getColumn(2).getString();
            SCOPED_TRACE(std::string(name) + " " + std::to_string(class1) + "," + std::to_string(class2) + " " + type);
            const auto text = reference.readPairText(table, class1, class2, type);
            // Stops the test here, because the checks below dereference the text.
            ASSERT_TRUE(text.has_value());
            EXPECT_FALSE(text->empty());
            // These three bytes are U+FFFD in UTF-8, the replacement character that decoders put
            // where bytes are not valid.
            EXPECT_EQ(text->find("\xEF\xBF\xBD"), std::string::npos);
            // A warning text must hold both placeholders, one for each party of the pair.
            if (type == "WAR") {
                EXPECT_NE(text->find("@A@"), std::string::npos);
                EXPECT_NE(text->find("@B@"), std::string::npos);
            }
        }
    }
}

// Counts the bytes that do not continue a character, those not of the form 10xxxxxx. Two Chinese
// characters take 6 bytes, of which only the 2 leading ones count.
std::size_t characterCount(const std::string& utf8)
{
    return static_cast<std::size_t>(
        std::ranges::count_if(utf8, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Every Chinese name is found by its full pinyin and by each reading of its
// initials: by the initials in their own order when no full pinyin begins with
// them, else by the full pinyin as always.
TEST(DemoDatabase, EveryChineseNameIsFoundByItsPinyinAndByItsInitials)
{
    ReferenceDatabase reference(kDemoDatabase);
    const DrugNameDictionary dictionary = DrugNameDictionary::load(reference);
    // Both lists hold row positions: one in the order of the full pinyin, the other in the order
    // of the initials. A position found by a search is an index into one of these lists, not a row
    // position itself.
    const DrugRowList& byPinyin = dictionary.ordered(NameKinds::Chinese, NameIndex::DrugnameP);
    const DrugRowList& byInitials = dictionary.ordered(NameKinds::Chinese, NameIndex::PinyinInitials);
    // Keeps the loop below from passing on an empty or nearly empty list.
    ASSERT_GE(byPinyin.size(), 100u);
    // Each search asks for the full pinyin index, so an outcome that names the initials index
    // shows that the search switched to it by itself.
    const auto search = [&](FindMode mode, const std::string& text) {
        return searchDrugNames(dictionary, { InputKind::Pinyin, mode, text, NameIndex::DrugnameP });
    };
    // Counts readings, not names: a name with the readings "ab" and "ac" counts twice for "a".
    // This matches a list of initials that holds one entry per reading.
    const auto readingsBeginningWith = [&](const std::string& text) {
        std::size_t count = 0;
        for (const std::uint32_t position : byPinyin) {
            count += static_cast<std::size_t>(
                std::ranges::count_if(dictionary.pinyinInitials(position),
                                      [&](const std::string& other) { return other.starts_with(text); }));
        }
        return count;
    };
    for (const std::uint32_t position : byPinyin) {
        const DrugNameRow& row = dictionary.row(position);
        SCOPED_TRACE(row.drugname + " " + row.drugname_p.value_or("(none)"));
        ASSERT_TRUE(row.drugname_p.has_value());
        const SearchOutcome full = search(FindMode::Prefix, *row.drugname_p);
        ASSERT_TRUE(full.position.has_value());
        EXPECT_EQ(full.index, NameIndex::DrugnameP);
        // Compares the pinyin instead of the position, because names with the same pinyin share
        // the first match.
        EXPECT_EQ(dictionary.row(byPinyin[*full.position]).drugname_p, row.drugname_p);

        const auto& readings = dictionary.pinyinInitials(position);
        ASSERT_FALSE(readings.empty());
        for (const std::string& initials : readings) {
            SCOPED_TRACE(initials);
            // The demo's Chinese names hold Chinese characters only: one letter each.
            EXPECT_EQ(initials.size(), characterCount(row.drugname));
            const SearchOutcome prefix = search(FindMode::Prefix, initials);
            ASSERT_TRUE(prefix.position.has_value());
            // The first name in pinyin order whose full pinyin begins with the text, if any.
            std::optional<std::size_t> pinyinMatch;
            // Works out the expected match by a plain scan, independent of the search under test,
            // and stops at the first hit.
            for (std::size_t i = 0; i < byPinyin.size() && !pinyinMatch; ++i) {
                if (dictionary.row(byPinyin[i]).drugname_p.value_or("").starts_with(initials)) {
                    pinyinMatch = i;
                }
            }
            if (pinyinMatch) {
                EXPECT_EQ(prefix.index, NameIndex::DrugnameP);
                EXPECT_EQ(prefix.position, pinyinMatch);
            } else {
                EXPECT_EQ(prefix.index, NameIndex::PinyinInitials);
                // Every name with these initials is listed from the match on.
                const auto from = byInitials.begin() + static_cast<std::ptrdiff_t>(*prefix.position);
                // In a list ordered by initials, the readings that begin with the text stand
                // together. With the match at 40 and three such readings, the name must be among
                // entries 40, 41 and 42.
                const auto to = from + static_cast<std::ptrdiff_t>(readingsBeginningWith(initials));
                EXPECT_NE(std::find(from, to, position), to);
            }
            const SearchOutcome contains = search(FindMode::Contains, initials);
            ASSERT_TRUE(contains.rows.has_value());
            // The name is required among the rows only when no full pinyin contains the initials
            // anywhere. Otherwise the search may answer from the full pinyin, and the test asks
            // only that it returns a list of rows.
            const bool inAFullPinyin = std::ranges::any_of(byPinyin, [&](std::uint32_t other) {
                return dictionary.row(other).drugname_p.value_or("").find(initials) != std::string::npos;
            });
            if (!inAFullPinyin) {
                EXPECT_NE(std::ranges::find(*contains.rows, position), contains.rows->end());
            }
        }
    }
}

} // namespace
} // namespace pylo::data
