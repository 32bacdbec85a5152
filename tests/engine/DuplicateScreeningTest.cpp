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

struct Atc
{
    std::int32_t code;
    std::string atc;
};

struct Rule
{
    std::string prefix;
    std::int32_t routes = 5; // oral and systemic
    std::string documentation = "4";
};

void addAtc(FixtureDatabase& fixture, const std::vector<Atc>& codes)
{
    for (const auto& [code, atc] : codes) {
        fixture.row("drugatc", { { "drugcode1", integerValue(code) }, { "atccode", textValue(atc) } });
    }
}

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

DuplicateFinding sameIngredient(std::int32_t p, std::int32_t q, std::vector<std::int32_t> shared)
{
    return { p, q, DuplicateKind::SameIngredient, std::move(shared), {} };
}

DuplicateFinding sameGroup(std::int32_t p, std::int32_t q, std::string prefix)
{
    return { p, q, DuplicateKind::SameGroup, {}, std::move(prefix) };
}

struct IngredientRow
{
    std::int32_t code;
    std::int32_t drugClass;
    std::int32_t ingredient;
};

struct KernelCase
{
    const char* name;
    std::vector<IngredientRow> ingredients;
    std::vector<Atc> atc;
    std::vector<Rule> rules;
    std::vector<PrescriptionItem> prescription;
    std::vector<DuplicateFinding> expected;
};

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
    { "a pair with the same ingredient gives only that finding",
      { { 20, 0, 10 } },
      { { 10, "C08CA01" }, { 20, "C09BB03" }, { 30, "C08CA05" } },
      { { "C08CA" }, { "C" } },
      { { 10, 7 }, { 20, 7 }, { 30, 7 } },
      { sameIngredient(1, 2, { 10 }), sameGroup(1, 3, "C08CA"), sameGroup(2, 3, "C") } },
    { "a drug listed again duplicates its first item only, and names the drug",
      { { 20, 0, 10 }, { 20, 0, 30 } },
      { { 20, "M01AE01" }, { 40, "M01AB05" } },
      { { "M01A" } },
      { { 20, 7 }, { 40, 7 }, { 20, 7 }, { 20, 1 }, { 10, 7 } },
      { sameGroup(1, 2, "M01A"), sameIngredient(1, 3, { 20 }), sameIngredient(1, 4, { 20 }),
        sameIngredient(1, 5, { 10 }) } },
    { "one item alone is never a duplicate", {}, { { 10, "M01AE01" } }, { { "M01A" } }, { { 10, 7 } }, {} },
};

class DuplicateKernel : public test::ScreeningDataTest
{
};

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
        std::vector<DuplicateFinding> findings { sameGroup(9, 9, "left over") };
        open(fixture).ScreenDuplicates(c.prescription, findings);
        EXPECT_EQ(findings, c.expected);
    }
}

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

TEST_P(DuplicateKernel, ADatabaseWithoutTheTablesStillFindsTheSameIngredient)
{
    FixtureDatabase fixture;
    fixture.ingredient(20, 0, 10).name(10, "C", "对乙酰氨基酚");
    fixture.open();
    {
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

    const Review atLevel3 = GroupCheck(data, input, 3);
    ASSERT_EQ(atLevel3.iDupCount, 2);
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
    const Review atLevel5 = GroupCheck(data, input, 5);
    ASSERT_EQ(atLevel5.iDupCount, 1);
    EXPECT_EQ(atLevel5.duplicatePanels[0].sKind, "相同成分");
}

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

TEST_P(DuplicateReview, ASingleReviewListsTheGroupsOfTheDrug)
{
    FixtureDatabase& fixture = fixtureWithRules();
    addAtc(fixture, { { 70, "M01AE01" }, { 70, "A02BC01" } });
    addRules(fixture, { { "M01", 7, "5" } });
    ScreeningData& data = open(fixture);
    const Review review = Single(data, 70, "复方药", 3);
    ASSERT_EQ(review.iDupCount, 2);
    const auto onScreen = onScreenOrder(review.duplicatePanels);
    EXPECT_EQ(onScreen[0].sContent, "同组药物：M01 组M01");
    EXPECT_EQ(onScreen[1].sContent, "同组药物：M01A 组M01A");
    EXPECT_EQ(onScreen[0].sDrugName, "1. 复方药");
    EXPECT_EQ(Single(data, 70, "复方药", 1).iDupCount, 3);
}

INSTANTIATE_TEST_SUITE_P(BothKernels, DuplicateKernel, PYLO_BOTH_IMPLEMENTATIONS);
INSTANTIATE_TEST_SUITE_P(BothKernels, DuplicateReview, PYLO_BOTH_IMPLEMENTATIONS);

} // namespace
} // namespace pylo::engine
