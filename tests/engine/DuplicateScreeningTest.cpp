/*
 * Checks how a prescription is searched for drugs that duplicate each other, by a shared
 * ingredient or by a shared ATC group, and how the findings become numbered panels of a review.
 * Each test first writes rows into a FixtureDatabase and only then opens it. The DuplicateKernel
 * tests compare the raw findings of ScreenDuplicates, mostly from one table of cases. The
 * DuplicateReview tests go through GroupCheck or Single, which add names, grades and the
 * documentation level. Both suites are parameterised, so every expectation must hold for each
 * value of PYLO_BOTH_IMPLEMENTATIONS.
 */
#include "BothImplementations.h"
#include "FixtureDatabase.h"
#include "data/DataError.h"
#include "engine/DuplicatePanels.h"
#include "engine/ReviewBuilder.h"

#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pylo::engine {
namespace {

using data::integerValue;
using data::textValue;
using test::FixtureDatabase;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::ThrowsMessage;

// One row of drugatc. A drug may have several rows, and a match through one of its codes is enough
// to put it in a group.
struct Atc
{
    std::int32_t code;
    std::string atc;
};

// One row of duplicategroup. Only prefix, routes and documentation vary between tests; addRules
// fixes onset at "1" and severity at "2", so panels graded by a rule show 中等.
struct Rule
{
    // May hold several prefixes joined by "/", and a prefix may carry routes of its own in
    // brackets, as in C01DA/C01DA02(TOP+INJ).
    std::string prefix;
    // Bit mask: 1 is oral, 2 topical, 4 systemic. The default 5 therefore leaves topical items out
    // of the group, and 7 takes in all three routes.
    std::int32_t routes = 5; // oral and systemic
    // Compared with the level passed to GroupCheck or Single: "4" shows up to level 4 and is
    // hidden at level 5.
    std::string documentation = "4";
};

void addAtc(FixtureDatabase& fixture, const std::vector<Atc>& codes)
{
    for (const auto& [code, atc] : codes) {
        fixture.row("drugatc", { { "drugcode1", integerValue(code) }, { "atccode", textValue(atc) } });
    }
}

// Splits the route mask into the three flag columns. For routes 5 this writes drugoral 1,
// drugtopical (5 >> 1) & 1 = 0 and drugsystemic (5 >> 2) & 1 = 1. The group name is 组 followed by
// the whole prefix text, which is why expected panel texts repeat the prefix.
void addRules(FixtureDatabase& fixture, const std::vector<Rule>& rules)
{
    for (const auto& rule : rules) {
        fixture.row("duplicategroup",
                    { { "atcprefix", textValue(rule.prefix) },
                      { "groupname", textValue("组" + rule.prefix) },
                      { "drugoral", integerValue(rule.routes & 1) },
                      { "drugtopical", integerValue((rule.routes >> 1) & 1) },
                      { "drugsystemic", integerValue((rule.routes >> 2) & 1) },
                      { "onsetcode", textValue("1") },
                      { "severitycode", textValue("2") },
                      { "documentationcode", textValue(rule.documentation) } });
    }
}

// Positions p and q count prescription items from 1; they are not drug codes. closestGroup stays
// empty when no rule covers both drugs, and otherwise names the rule that would have made them a
// group duplicate.
DuplicateFinding sameIngredient(std::int32_t p, std::int32_t q, std::vector<std::int32_t> shared,
                                std::string closestGroup = {})
{
    return { p, q, DuplicateKind::SameIngredient, std::move(shared), std::move(closestGroup) };
}

// The list of shared ingredients stays empty here, and prefix must be the rule's complete
// atcprefix text, even if only one of its parts matched.
DuplicateFinding sameGroup(std::int32_t p, std::int32_t q, std::string prefix)
{
    return { p, q, DuplicateKind::SameGroup, {}, std::move(prefix) };
}

// Says that the product code contains ingredient. Only rows with drugClass 0 count in these cases;
// the same row with class 5 gives no finding.
struct IngredientRow
{
    std::int32_t code;
    std::int32_t drugClass;
    std::int32_t ingredient;
};

struct KernelCase
{
    const char* name;
    // A drug also counts as its own ingredient, so { 20, 0, 10 } alone makes drugs 10 and 20
    // duplicates without any row for 10.
    std::vector<IngredientRow> ingredients;
    std::vector<Atc> atc;
    // The row order must not matter: with P01AB written before J01XD and both matching at the same
    // length, J01XD is expected.
    std::vector<Rule> rules;
    // Pairs of drug code and route mask, with the bits of Rule::routes. A mask of 7 stands for an
    // unknown route and fits every rule that allows at least one route.
    std::vector<PrescriptionItem> prescription;
    // Compared as a whole vector, so order counts: by first position, then by second, with the
    // lower position first in each pair.
    std::vector<DuplicateFinding> expected;
};

// Routes work differently for the two kinds. A shared ingredient needs a route in common: masks 2
// and 1 give 2 & 1 = 0 and no finding, while 2 and 3 give 2. A group only needs each item to fit
// the rule, so masks 2 and 1 still meet under M01 with routes 7. In the case of the drug listed
// again, item 3 repeats code 20 with mask 7 and is paired with item 1 alone, but item 4 has mask 1
// and is also compared with items 2 and 5.
const KernelCase kKernelCases[] = {
    { "the same drug code twice", {}, {}, {}, { { 10, 7 }, { 10, 1 } }, { sameIngredient(1, 2, { 10 }) } },
    { "a drug and a combination product that contains it",
      { { 20, 0, 10 }, { 20, 0, 30 } },
      {},
      {},
      { { 10, 7 }, { 20, 7 } },
      { sameIngredient(1, 2, { 10 }) } },
    { "two combination products sharing an ingredient, named in the first product's order",
      { { 20, 0, 30 }, { 20, 0, 31 }, { 40, 0, 31 }, { 40, 0, 30 } },
      {},
      {},
      { { 20, 7 }, { 40, 7 } },
      { sameIngredient(1, 2, { 30, 31 }) } },
    { "an ingredient row of another class is no ingredient", { { 20, 5, 10 } }, {}, {}, { { 10, 7 }, { 20, 7 } }, {} },
    { "two drugs under one prefix with a rule",
      {},
      { { 10, "M01AE01" }, { 20, "M01AB05" } },
      { { "M01A" } },
      { { 10, 7 }, { 20, 7 } },
      { sameGroup(1, 2, "M01A") } },
    { "a shared prefix without a rule is no duplicate",
      {},
      { { 10, "M01AE01" }, { 20, "M01AB05" } },
      { { "M01AE" } },
      { { 10, 7 }, { 20, 7 } },
      {} },
    { "the longest prefix with a rule wins",
      {},
      { { 10, "C09AA01" }, { 20, "C09AA02" }, { 30, "C09CA03" } },
      { { "C09" }, { "C09AA" } },
      { { 10, 7 }, { 20, 7 }, { 30, 7 } },
      { sameGroup(1, 2, "C09AA"), sameGroup(1, 3, "C09"), sameGroup(2, 3, "C09") } },
    { "any of a drug's several codes counts",
      {},
      { { 10, "B01AC06" }, { 10, "N02BA01" }, { 20, "N02BA51" } },
      { { "N02B" } },
      { { 10, 7 }, { 20, 7 } },
      { sameGroup(1, 2, "N02B") } },
    { "a route the rule leaves out is no duplicate; unknown routes count as every route",
      {},
      { { 10, "M01AE01" }, { 20, "M01AB05" }, { 30, "M01AE02" } },
      { { "M01A", 5 } },
      { { 10, 2 }, { 20, 1 }, { 30, 7 } },
      { sameGroup(2, 3, "M01A") } },
    { "a shorter rule whose routes fit is taken when the longer one's do not",
      {},
      { { 10, "M01AE01" }, { 20, "M01AB05" } },
      { { "M01A", 5 }, { "M01", 7 } },
      { { 10, 2 }, { 20, 1 } },
      { sameGroup(1, 2, "M01") } },
    { "a pair with the same ingredient gives only that finding, naming the group both fall under",
      { { 20, 0, 10 } },
      { { 10, "C08CA01" }, { 20, "C09BB13" }, { 30, "C08CA05" } },
      { { "C08CA" }, { "C" } },
      { { 10, 7 }, { 20, 7 }, { 30, 7 } },
      { sameIngredient(1, 2, { 10 }, "C08CA"), sameGroup(1, 3, "C08CA"), sameGroup(2, 3, "C08CA") } },
    { "a combination product duplicates what its ingredients duplicate",
      { { 30, 0, 10 }, { 30, 0, 20 } },
      { { 10, "C08CA01" },
        { 20, "C09AA07" },
        { 30, "C09BB13" },
        { 40, "C08CA05" },
        { 50, "C09AA02" },
        { 60, "C09CA01" } },
      { { "C09" }, { "C09AA" }, { "C08CA" } },
      { { 30, 7 }, { 40, 7 }, { 50, 7 }, { 60, 7 } },
      { sameGroup(1, 2, "C08CA"), sameGroup(1, 3, "C09AA"), sameGroup(1, 4, "C09"), sameGroup(3, 4, "C09") } },
    { "several prefixes form one group",
      {},
      { { 10, "C03AA03" }, { 20, "C03BA11" }, { 30, "C03CA01" }, { 40, "C03DA01" } },
      { { "C03AA/C03BA" } },
      { { 10, 7 }, { 20, 7 }, { 30, 7 }, { 40, 7 } },
      { sameGroup(1, 2, "C03AA/C03BA") } },
    { "a group's prefix with routes of its own decides for the drugs under it",
      {},
      { { 10, "C01DA02" }, { 20, "C01DA14" }, { 30, "C01DA08" } },
      { { "C01DA/C01DA02(TOP+INJ)", 7 } },
      { { 10, 1 }, { 20, 1 }, { 30, 1 }, { 10, 2 } },
      { sameGroup(2, 3, "C01DA/C01DA02(TOP+INJ)"), sameGroup(2, 4, "C01DA/C01DA02(TOP+INJ)"),
        sameGroup(3, 4, "C01DA/C01DA02(TOP+INJ)") } },
    { "of two rules of one level the first prefix is taken, whatever the row order",
      {},
      { { 10, "P01AB01" }, { 10, "J01XD01" }, { 20, "P01AB02" }, { 20, "J01XD02" } },
      { { "P01AB" }, { "J01XD" } },
      { { 10, 7 }, { 20, 7 } },
      { sameGroup(1, 2, "J01XD") } },
    { "a topical form shares its ingredient only with forms that may be topical",
      { { 20, 0, 10 } },
      {},
      {},
      { { 10, 2 }, { 10, 1 }, { 10, 3 }, { 20, 2 } },
      { sameIngredient(1, 3, { 10 }), sameIngredient(1, 4, { 10 }), sameIngredient(2, 3, { 10 }),
        sameIngredient(3, 4, { 10 }) } },
    { "a drug listed again on its route duplicates its first item only, and names the drug",
      { { 20, 0, 10 }, { 20, 0, 30 } },
      { { 20, "M01AE01" }, { 40, "M01AB05" } },
      { { "M01A" } },
      { { 20, 7 }, { 40, 7 }, { 20, 7 }, { 20, 1 }, { 10, 7 } },
      { sameGroup(1, 2, "M01A"), sameIngredient(1, 3, { 20 }, "M01A"), sameIngredient(1, 4, { 20 }, "M01A"),
        sameIngredient(1, 5, { 10 }), sameGroup(2, 4, "M01A"), sameIngredient(4, 5, { 10 }) } },
    { "one item alone is never a duplicate", {}, { { 10, "M01AE01" } }, { { "M01A" } }, { { 10, 7 } }, {} },
};

// Adds nothing to its base; the separate type gives these tests a suite name of their own to
// instantiate.
class DuplicateKernel : public test::ScreeningDataTest
{
};

// Every case gets a fresh database, so rules and ingredients of one case cannot reach the next.
// SCOPED_TRACE adds the case name to a failure, as all cases share one loop.
TEST_P(DuplicateKernel, FindsEachPairOnceByTheRules)
{
    for (const auto& c : kKernelCases) {
        SCOPED_TRACE(c.name);
        FixtureDatabase fixture;
        for (const auto& row : c.ingredients) {
            fixture.ingredient(row.code, row.drugClass, row.ingredient);
        }
        addAtc(fixture, c.atc);
        addRules(fixture, c.rules);
        // Starts with a finding no case expects, so the comparison fails if ScreenDuplicates
        // appends to the vector instead of replacing its contents.
        std::vector<DuplicateFinding> findings { sameGroup(9, 9, "left over") };
        open(fixture).ScreenDuplicates(c.prescription, findings);
        EXPECT_EQ(findings, c.expected);
    }
}

// A flag that is not a number must stop the screening rather than count as 0, which would silently
// drop the rule for topical items. The oral and systemic flags are readable and would already fit
// both items, yet the error is still expected, naming the column and the rule.
TEST_P(DuplicateKernel, ARuleWhoseRouteFlagCannotBeReadFailsTheScreening)
{
    FixtureDatabase fixture;
    addAtc(fixture, { { 10, "M01AE01" }, { 20, "M01AB05" } });
    fixture.row("duplicategroup",
                { { "atcprefix", textValue("M01A") },
                  { "drugoral", integerValue(1) },
                  { "drugtopical", textValue("x") },
                  { "drugsystemic", integerValue(1) } });
    std::vector<DuplicateFinding> findings;
    try {
        open(fixture).ScreenDuplicates(std::vector<PrescriptionItem> { { 10, 7 }, { 20, 7 } }, findings);
        FAIL() << "expected DataError";
    } catch (const data::DataError& e) {
        EXPECT_THAT(e.what(), HasSubstr("duplicategroup.drugtopical of the rule M01A"));
    }
}

// The slash at the end of C03AA/ leaves an empty second prefix. The whole screening fails even
// though the other rule, C03BA, is readable.
TEST_P(DuplicateKernel, ARuleWhosePrefixesCannotBeReadFailsTheScreening)
{
    FixtureDatabase fixture;
    addAtc(fixture, { { 10, "C03AA03" }, { 20, "C03BA11" } });
    addRules(fixture, { { "C03AA/" }, { "C03BA" } });
    ScreeningData& data = open(fixture);
    std::vector<DuplicateFinding> findings;
    EXPECT_THAT(
        [&] {
            data.ScreenDuplicates(std::vector<PrescriptionItem> { { 10, 7 }, { 20, 7 } }, findings);
        },
        ThrowsMessage<data::DataError>(HasSubstr("duplicategroup.atcprefix 'C03AA/' cannot be read")));
    // Drug 20 falls under the readable rule, but its groups are refused as well. This also shows
    // that the error of the first call is raised again and not remembered as an empty set of
    // rules.
    EXPECT_THROW(data.duplicateGroupsOf(20), data::DataError);
}

// Without the ATC and rule tables the group search yields nothing instead of an error, while the
// ingredient search goes on: drug 20 contains 10, which gives one panel.
TEST_P(DuplicateKernel, ADatabaseWithoutTheTablesStillFindsTheSameIngredient)
{
    FixtureDatabase fixture;
    fixture.ingredient(20, 0, 10).name(10, "C", "对乙酰氨基酚");
    // The tables must exist by now, because DROP TABLE without IF EXISTS fails on an unknown
    // table.
    fixture.open();
    {
        // The block ends this connection before the screening data is opened on the changed file.
        SQLite::Database db(fixture.path(), SQLite::OPEN_READWRITE);
        db.exec("DROP TABLE drugatc; DROP TABLE duplicategroup; DROP TABLE duplicategroup_text");
    }
    ScreeningData& data = open(fixture);
    GroupReviewInput input;
    input.prescription = { { 10, 7 }, { 20, 7 } };
    input.prescriptionNames = { "对乙酰氨基酚", "氨酚伪麻" };
    const Review review = GroupCheck(data, input, 3);
    ASSERT_EQ(review.iDupCount, 1);
    EXPECT_EQ(review.duplicatePanels[0].sContent, "相同成分：对乙酰氨基酚");
    EXPECT_EQ(review.captions.TabSheet4, "   重复用药:  1 条 ");
    EXPECT_THAT(data.duplicateGroupsOf(10), IsEmpty());
    EXPECT_EQ(data.duplicateRule("M01A"), std::nullopt);
}

// Review building: panels, numbering, documentation level, single review.
class DuplicateReview : public test::ScreeningDataTest
{
protected:
    // Fills the rows the review tests share and returns the fixture so that a test can add its own
    // before open. Drugs 10 and 20 meet under M01A (documentation 4), 50 and 60 under A02BC
    // (documentation 2), and product 40 contains 30, neither of which has an ATC code.
    FixtureDatabase& fixtureWithRules()
    {
        m_fixture.name(10, "C", "布洛芬").name(20, "C", "双氯芬酸").name(30, "C", "对乙酰氨基酚");
        m_fixture.ingredient(40, 0, 30);
        addAtc(m_fixture, { { 10, "M01AE01" }, { 20, "M01AB05" }, { 50, "A02BC01" }, { 60, "A02BC05" } });
        addRules(m_fixture, { { "M01A", 5, "4" }, { "A02BC", 5, "2" } });
        return m_fixture;
    }

    FixtureDatabase m_fixture;
};

// Keeps the two lists parallel: the name at index i belongs to the prescription item at index i.
// Every item gets kAllRoutes, so a test that depends on a route must overwrite it afterwards.
GroupReviewInput inputOf(std::vector<std::pair<std::int32_t, std::string>> drugs)
{
    GroupReviewInput input;
    for (auto& [code, name] : drugs) {
        input.prescription.push_back({ code, kAllRoutes });
        input.prescriptionNames.push_back(name);
    }
    return input;
}

TEST_P(DuplicateReview, PanelsAreNumberedInFindingOrderAndGroupsFollowTheDocumentationLevel)
{
    ScreeningData& data = open(fixtureWithRules());
    const auto input = inputOf({ { 10, "布洛芬" },
                                 { 20, "双氯芬酸" },
                                 { 30, "扑热息痛" },
                                 { 40, "氨酚伪麻" },
                                 { 50, "奥美拉唑" },
                                 { 60, "埃索美拉唑" } });

    // Of the three pairs, 50 and 60 are held back because their rule has documentation 2, below
    // level 3. The numbers in the titles count only the panels that are shown.
    const Review atLevel3 = GroupCheck(data, input, 3);
    ASSERT_EQ(atLevel3.iDupCount, 2);
    // Panels are compared in screen order, not storage order. The number in a panel's name is not
    // the number in its title: the one titled 1 is called npdu2.
    const auto onScreen = onScreenOrder(atLevel3.duplicatePanels);
    EXPECT_EQ(onScreen[0].name, "npdu2");
    EXPECT_EQ(onScreen[0].sDrugName, "1. 布洛芬 和 双氯芬酸");
    EXPECT_EQ(onScreen[0].sKind, "同组药物");
    EXPECT_EQ(onScreen[0].sShared, "M01A 组M01A");
    EXPECT_EQ(onScreen[0].sGrade, "中等");
    EXPECT_EQ(onScreen[0].sDoc, "确证，未充分证实");
    EXPECT_EQ(onScreen[0].sAtcPrefix, "M01A");
    EXPECT_EQ(onScreen[0].iPosition1, 1);
    EXPECT_EQ(onScreen[0].iPosition2, 2);
    // The ingredient is named by its dictionary name, not the item's.
    EXPECT_EQ(onScreen[1].sDrugName, "2. 扑热息痛 和 氨酚伪麻");
    EXPECT_EQ(onScreen[1].sContent, "相同成分：对乙酰氨基酚");
    EXPECT_EQ(onScreen[1].grading, kSameIngredientGrading);
    EXPECT_EQ(onScreen[1].sAtcPrefix, "");
    EXPECT_TRUE(atLevel3.printEnabled);

    // The proton-pump inhibitors' rule (documentation 2) shows from level 2; the
    // same ingredient at every level.
    EXPECT_EQ(GroupCheck(data, input, 2).iDupCount, 3);
    // At level 5 the M01A rule with documentation 4 drops out too, leaving only the pair with the
    // same ingredient.
    const Review atLevel5 = GroupCheck(data, input, 5);
    ASSERT_EQ(atLevel5.iDupCount, 1);
    EXPECT_EQ(atLevel5.duplicatePanels[0].sKind, "相同成分");
}

// History drugs are not paired with prescribed ones. Drug 10 is in both lists and 20 shares its
// group M01A, yet nothing is found; level 1 rules out that a finding was merely hidden.
TEST_P(DuplicateReview, TheHistoryIsNotAPrescription)
{
    ScreeningData& data = open(fixtureWithRules());
    GroupReviewInput input = inputOf({ { 10, "布洛芬" } });
    input.history = { { 10, kAllSymptoms }, { 20, kAllSymptoms } };
    input.historyNames = { "布洛芬", "双氯芬酸" };
    input.otherReactionTexts = { "", "" };
    const Review review = GroupCheck(data, input, 1);
    EXPECT_EQ(review.iDupCount, 0);
    EXPECT_EQ(review.captions.TabSheet4, "   重复用药:  0 条 ");
}

// A review of one drug has no pairs, so its panels list the rules the drug falls under. Drug 70
// matches M01 (5), M01A (4) and A02BC (2): level 3 shows the first two, the shorter prefix first,
// and level 1 shows all three.
TEST_P(DuplicateReview, ASingleReviewListsTheGroupsOfTheDrug)
{
    FixtureDatabase& fixture = fixtureWithRules();
    addAtc(fixture, { { 70, "M01AE01" }, { 70, "A02BC01" } });
    addRules(fixture, { { "M01", 7, "5" } });
    fixture.ingredient(80, 0, 10);
    ScreeningData& data = open(fixture);
    const Review review = Single(data, 70, "复方药", 3);
    ASSERT_EQ(review.iDupCount, 2);
    const auto onScreen = onScreenOrder(review.duplicatePanels);
    EXPECT_EQ(onScreen[0].sContent, "同组药物：M01 组M01");
    EXPECT_EQ(onScreen[1].sContent, "同组药物：M01A 组M01A");
    EXPECT_EQ(onScreen[0].sDrugName, "1. 复方药");
    EXPECT_EQ(Single(data, 70, "复方药", 1).iDupCount, 3);
    // A combination product belongs to its ingredients' groups.
    const Review combination = Single(data, 80, "复方布洛芬", 3);
    ASSERT_EQ(combination.iDupCount, 2);
    EXPECT_EQ(onScreenOrder(combination.duplicatePanels)[1].sContent, "同组药物：M01A 组M01A");
}

// Covers three severities of a shared ingredient. Product 50 contains 60 and both fall under
// A02BC, so the rule's severity 2 lowers the grade to 中等, but the documentation keeps the
// strongest text and does not sink to the rule's 2.
TEST_P(DuplicateReview, ASameIngredientIsNeverGradedAboveItsGroupAndTwoTopicalFormsAreMinor)
{
    FixtureDatabase& fixture = fixtureWithRules();
    fixture.name(60, "C", "埃索美拉唑").ingredient(50, 0, 60).ingredient(80, 0, 70);
    ScreeningData& data = open(fixture);
    GroupReviewInput input = inputOf({ { 50, "奥美拉唑" },
                                       { 60, "埃索美拉唑" },
                                       { 70, "咪康唑乳膏" },
                                       { 80, "复方咪康唑栓" },
                                       { 30, "对乙酰氨基酚" },
                                       { 40, "氨酚伪麻" } });
    // Indexes count from 0, so these are drugs 70 and 80, the third and fourth items. Both must be
    // topical for the grade 轻微.
    input.prescription[2].route = kTopicalRoute;
    input.prescription[3].route = kTopicalRoute;
    const Review review = GroupCheck(data, input, 1);
    ASSERT_EQ(review.iDupCount, 3);
    const auto onScreen = onScreenOrder(review.duplicatePanels);
    // The proton-pump inhibitors' rule is moderate.
    EXPECT_EQ(onScreen[0].sContent, "相同成分：埃索美拉唑");
    EXPECT_EQ(onScreen[0].sGrade, "中等");
    EXPECT_EQ(onScreen[0].sDoc, "确证，已充分证实");
    EXPECT_EQ(onScreen[1].sDrugName, "2. 咪康唑乳膏 和 复方咪康唑栓");
    EXPECT_EQ(onScreen[1].sGrade, "轻微");
    // Without a group the same ingredient stays severe.
    EXPECT_EQ(onScreen[2].sGrade, "严重");
}

// C01DA02 lies within C01DA and only sets other routes for that part, so the shown text leaves it
// out, while sAtcPrefix keeps the complete rule text. Drug 140 still joins the group because
// kAllRoutes includes a route its own prefix allows.
TEST_P(DuplicateReview, AGroupOfSeveralPrefixesIsShownByThePrefixesItCovers)
{
    FixtureDatabase& fixture = fixtureWithRules();
    addAtc(fixture, { { 110, "C03AA03" }, { 120, "C03BA11" }, { 130, "C01DA14" }, { 140, "C01DA02" } });
    addRules(fixture, { { "C03AA/C03BA" }, { "C01DA/C01DA02(TOP+INJ)", 7 } });
    ScreeningData& data = open(fixture);
    const Review review = GroupCheck(
        data, inputOf({ { 110, "氢氯噻嗪" }, { 120, "吲达帕胺" }, { 130, "单硝酸异山梨酯" }, { 140, "硝酸甘油" } }), 3);
    ASSERT_EQ(review.iDupCount, 2);
    const auto onScreen = onScreenOrder(review.duplicatePanels);
    EXPECT_EQ(onScreen[0].sShared, "C03AA/C03BA 组C03AA/C03BA");
    EXPECT_EQ(onScreen[0].sAtcPrefix, "C03AA/C03BA");
    EXPECT_EQ(onScreen[1].sContent, "同组药物：C01DA 组C01DA/C01DA02(TOP+INJ)");
    EXPECT_EQ(onScreen[1].sAtcPrefix, "C01DA/C01DA02(TOP+INJ)");
}

// A TEST_P body does not run until its suite is instantiated, so a new parameterised suite needs a
// line of its own here.
INSTANTIATE_TEST_SUITE_P(BothKernels, DuplicateKernel, PYLO_BOTH_IMPLEMENTATIONS);
INSTANTIATE_TEST_SUITE_P(BothKernels, DuplicateReview, PYLO_BOTH_IMPLEMENTATIONS);

} // namespace
} // namespace pylo::engine
