/*
 * Checks how GroupCheck and Single turn screening findings into a Review, which holds the panels
 * and count of each tab, the tab captions, and a status or an error text. A test fills a
 * FixtureDatabase, gets the screening data from open(), and passes it on with the drug names and
 * the lowest documentation level to show. Panel lists are stored in order of creation, and
 * onScreenOrder turns them into reading order. Drug-drug and drug-food panels are created from the
 * last finding to the first, reaction panels from the first to the last, so the two kinds read in
 * opposite directions on screen.
 */
#include "engine/ReviewBuilder.h"

#include "BothImplementations.h"
#include "FixtureDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ranges>

namespace pylo::engine {
namespace {

using test::FixtureDatabase;

using GroupCheckTest = test::ScreeningDataTest;
using SingleCheckTest = test::ScreeningDataTest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

struct Drug
{
    std::int32_t code;
    std::string name;
    std::int32_t route = kAllRoutes;
};

// other is the free text of a history entry; it shows up in a panel's symptom text when the "other
// reaction" bit, worth 1, is among the shared symptoms.
struct PastDrug
{
    std::int32_t code;
    std::string name;
    std::int32_t symptoms = kAllSymptoms;
    std::string other = "";
};

// Builds the item lists and the name lists side by side, so that index i means the same drug in
// each. GroupCheck relies on this and throws when the lengths differ.
GroupReviewInput reviewOf(const std::vector<Drug>& drugs, const std::vector<PastDrug>& history = {})
{
    GroupReviewInput input;
    for (const auto& drug : drugs) {
        input.prescription.push_back({ drug.code, drug.route });
        input.prescriptionNames.push_back(drug.name);
    }
    for (const auto& drug : history) {
        input.history.push_back({ drug.code, drug.symptoms });
        input.historyNames.push_back(drug.name);
        input.otherReactionTexts.push_back(drug.other);
    }
    return input;
}

std::vector<std::string> namesOf(const auto& panels)
{
    std::vector<std::string> names;
    for (const auto& panel : panels) {
        names.push_back(panel.name);
    }
    return names;
}

// The forwarding reference lets this take both a stored panel list and the result of onScreenOrder
// passed in directly.
std::vector<std::string> titlesOf(std::ranges::input_range auto&& panels)
{
    std::vector<std::string> titles;
    for (const auto& panel : panels) {
        titles.push_back(panel.sDrugName);
    }
    return titles;
}

// Drugs 1, 2, 3 in classes 10, 20, 30; every pair interacts with its own documentation code.
FixtureDatabase& threePairs(FixtureDatabase& fixture, const std::string& doc12, const std::string& doc13,
                            const std::string& doc23)
{
    // Each code belongs to one pair, so a test can decide pair by pair which finding passes the
    // level. The caller still has to open the fixture.
    fixture.drugClass(1, 10).drugClass(2, 20).drugClass(3, 30);
    fixture.interaction({ .class1 = 10, .class2 = 20, .documentation = doc12 })
        .interaction({ .class1 = 10, .class2 = 30, .documentation = doc13 })
        .interaction({ .class1 = 20, .class2 = 30, .documentation = doc23 });
    return fixture;
}

// Two numberings run in opposite directions: the panel name counts creation, the title counts
// findings. npld1 is therefore the panel titled 3.
TEST_P(GroupCheckTest, DrugDrugPanelsAreNumberedInFindingOrderAndCreatedFromTheLast)
{
    FixtureDatabase fixture;
    threePairs(fixture, "5", "5", "5");
    auto& db = open(fixture);
    const Review review = GroupCheck(db, reviewOf({ { 1, "甲" }, { 2, "乙" }, { 3, "丙" } }), 3);

    EXPECT_THAT(namesOf(review.drugDrugPanels), ElementsAre("npld1", "npld2", "npld3"));
    EXPECT_THAT(titlesOf(review.drugDrugPanels), ElementsAre("3. 乙 和 丙", "2. 甲 和 丙", "1. 甲 和 乙"));
    // The newest panel stands on top, so the tab reads 1, 2, 3.
    EXPECT_THAT(titlesOf(onScreenOrder(review.drugDrugPanels)),
                ElementsAre("1. 甲 和 乙", "2. 甲 和 丙", "3. 乙 和 丙"));
    EXPECT_EQ(review.iDDCount, 3);
    EXPECT_EQ(review.captions.TabSheet1, "   药物与药物:  3 条 ");
    EXPECT_EQ(review.captions.TabSheet2, "   药物与食物:  0 条 ");
    EXPECT_EQ(review.captions.TabSheet3, "   药物不良反应:  0 条 ");
    EXPECT_EQ(review.iCheckKind, CheckKind::Group);
    EXPECT_EQ(review.iDocLevel, 3);
    EXPECT_EQ(review.status, 0);
    EXPECT_TRUE(review.printEnabled);
}

TEST_P(GroupCheckTest, FindingsBelowTheLevelGetNoPanelAndLeaveNoGapInTheNumbers)
{
    FixtureDatabase fixture;
    // At level 3 the codes 4 and 3 pass and the 2 of the pair (10, 30) does not. The finding of
    // drugs 2 and 3 moves up to number 2, and the count and caption give the panels shown, not the
    // findings made.
    threePairs(fixture, "4", "2", "3");
    auto& db = open(fixture);
    const Review review = GroupCheck(db, reviewOf({ { 1, "甲" }, { 2, "乙" }, { 3, "丙" } }), 3);
    EXPECT_THAT(titlesOf(onScreenOrder(review.drugDrugPanels)), ElementsAre("1. 甲 和 乙", "2. 乙 和 丙"));
    EXPECT_THAT(namesOf(review.drugDrugPanels), ElementsAre("npld1", "npld2"));
    EXPECT_EQ(review.iDDCount, 2);
    EXPECT_EQ(review.captions.TabSheet1, "   药物与药物:  2 条 ");
}

TEST_P(GroupCheckTest, InteractionPanelCarriesGradesWarningAndReportKeys)
{
    FixtureDatabase fixture;
    fixture.drugClass(1, 10).drugClass(2, 20);
    fixture.interaction({ .class1 = 10, .class2 = 20, .onset = "1", .severity = "3", .documentation = "4" });
    // @A@ stands for the drug of the lower class 10 and @B@ for that of class 20, whatever order
    // they were prescribed in. Aspirin is passed in first below and still fills @B@.
    fixture.interactionText(10, 20, "WAR", "@B@增强@A@的作用");
    auto& db = open(fixture);
    const Review review = GroupCheck(db, reviewOf({ { 2, "阿司匹林" }, { 1, "华法林" } }), 1);
    ASSERT_EQ(review.drugDrugPanels.size(), 1u);
    const auto& panel = review.drugDrugPanels[0];
    // Positions follow the class order: the drug of class 10 (position 2) comes first.
    EXPECT_EQ(panel.sDrugName, "1. 华法林 和 阿司匹林");
    EXPECT_EQ(panel.sRate, "迟现");
    EXPECT_EQ(panel.sGrade, "严重");
    EXPECT_EQ(panel.sDoc, "确证，未充分证实");
    EXPECT_EQ(panel.grading, (Grading { Onset::Delayed, Severity::Major, Documentation::Established }));
    EXPECT_EQ(panel.sContent, "    阿司匹林增强华法林的作用");
    EXPECT_EQ(panel.iParam1, 10);
    EXPECT_EQ(panel.iParam2, 20);
    EXPECT_EQ(panel.sParam1, "华法林");
    EXPECT_EQ(panel.sParam2, "阿司匹林");
}

TEST_P(GroupCheckTest, EqualClassesGiveTheFirstPlaceholderTheSecondName)
{
    FixtureDatabase fixture;
    fixture.drugClass(1, 10).drugClass(2, 10).interaction({ .class1 = 10, .class2 = 10 });
    fixture.interactionText(10, 10, "WAR", "A=@A@ B=@B@");
    auto& db = open(fixture);
    // The routes 1 and 4 are needed: with equal routes the two drugs would fall into one group and
    // there would be no finding to show.
    const Review review = GroupCheck(db, reviewOf({ { 1, "one", 1 }, { 2, "two", 4 } }), 1);
    ASSERT_EQ(review.drugDrugPanels.size(), 1u);
    EXPECT_EQ(review.drugDrugPanels[0].sContent, "    A=two B=one");
}

TEST_P(GroupCheckTest, DrugFoodPanelsNameTheDrugAndTheFood)
{
    FixtureDatabase fixture;
    fixture.drugClass(1, 10).drugClass(2, 20);
    fixture.interaction({ .class1 = 10, .class2 = 901, .type = "F", .side1 = 7, .side2 = 1 });
    fixture.interaction({ .class1 = 20, .class2 = 902, .type = "F", .side1 = 7, .side2 = 1 });
    // The class name stored for the drug side does not appear in the panel, since the prescribed
    // drug's own name takes its place; only the food name comes from the database.
    fixture.interactionTexts(10, 901, "香豆素类", "富含维生素K的食物");
    fixture.interactionText(20, 902, "WAR", "@A@ with @B@"); // no class names for this pair
    auto& db = open(fixture);
    const Review review = GroupCheck(db, reviewOf({ { 1, "华法林" }, { 2, "某药" } }), 3);
    const auto onScreen = onScreenOrder(review.drugFoodPanels);
    ASSERT_EQ(onScreen.size(), 2u);
    // The finding numbered 1 is created last, so it carries the name nplf2 but is read first.
    EXPECT_EQ(onScreen[0].name, "nplf2");
    EXPECT_EQ(onScreen[0].sDrugName, "1. 华法林 和 富含维生素K的食物");
    EXPECT_EQ(onScreen[0].sContent, "      WAR of 华法林 and 富含维生素K的食物");
    EXPECT_EQ(onScreen[0].sParam2, "富含维生素K的食物");
    // The second finding's missing food name stays empty; it is not the name of the finding before.
    EXPECT_EQ(onScreen[1].sDrugName, "2. 某药 和 ");
    EXPECT_EQ(onScreen[1].sContent, "      某药 with ");
    EXPECT_EQ(review.captions.TabSheet2, "   药物与食物:  2 条 ");
    EXPECT_EQ(review.iDFCount, 2);
}

TEST_P(GroupCheckTest, ReactionPanelsAreNumberedFromOneAndReadHighestFirst)
{
    FixtureDatabase fixture;
    fixture.reactionClass(1, 4).reactionClass(7, 9).reactionClass(8, 9).reaction(4, 9, 32 + 1);
    auto& db = open(fixture);
    // Drug 5 has no reaction class and gives no panel. The row holds 32 + 1, so drug 7 shares 32
    // and drug 8 shares 1, and the latter is the bit that brings in the entry's free text.
    const Review review = GroupCheck(
        db, reviewOf({ { 1, "头孢氨苄" } }, { { 5, "无关药" }, { 7, "青霉素", 32 }, { 8, "阿莫西林", 1, "口唇肿胀" } }),
        3);
    ASSERT_EQ(review.reactionPanels.size(), 2u);
    // Reaction panel names start at 0 while the numbers shown start at 1, unlike the interaction
    // panels, whose names start at 1.
    EXPECT_THAT(namesOf(review.reactionPanels), ElementsAre("nplp0", "nplp1"));
    const auto& third = review.reactionPanels[1];
    EXPECT_EQ(third.sNumber, "2");
    EXPECT_EQ(third.sDrugName, "头孢氨苄");
    EXPECT_EQ(third.sParDrugName, "阿莫西林");
    EXPECT_EQ(third.sSymptom, "其它反应:口唇肿胀");
    EXPECT_EQ(third.iParam1, 4);
    EXPECT_EQ(third.iParam2, 9);
    EXPECT_EQ(third.iParam3, 1);
    EXPECT_EQ(third.sParam1, "头孢氨苄");
    EXPECT_EQ(third.sParam2, "阿莫西林");
    EXPECT_EQ(third.sParam3, "口唇肿胀");
    EXPECT_EQ(review.reactionPanels[0].sSymptom, "药疹;");
    EXPECT_EQ(onScreenOrder(review.reactionPanels).front().sNumber, "2");
    EXPECT_EQ(review.captions.TabSheet3, "   药物不良反应:  2 条 ");
    EXPECT_TRUE(review.printEnabled);
}

// Drugs 1 and 2 do interact, but the unreadable flag in the reaction half discards the whole
// review: no panels, no status, and captions left unset instead of showing zero.
TEST_P(GroupCheckTest, AKernelErrorIsLoggedAsAFailedReviewWithoutPanels)
{
    FixtureDatabase fixture;
    threePairs(fixture, "5", "5", "5");
    fixture.reactionClass(1, 4).reactionClass(9, 7).reactionWithUnreadableFlag(4, 7, 3, "x", 1);
    auto& db = open(fixture);
    const Review review = GroupCheck(db, reviewOf({ { 1, "甲" }, { 2, "乙" } }, { { 9, "青霉素" } }), 3);
    ASSERT_TRUE(review.error.has_value());
    // The two counts in the message are the sizes of the prescription and of the history.
    EXPECT_EQ(*review.error,
              "GroupCheck(): iRcNum = 2 , iParNum = 1,parmain.symptom3 of the row (4, 7): 'x' is "
              "not a valid integer value");
    EXPECT_FALSE(review.status.has_value());
    EXPECT_THAT(review.drugDrugPanels, IsEmpty());
    EXPECT_EQ(review.captions.TabSheet1, std::nullopt);
    EXPECT_EQ(review.iDDCount, 0);
    EXPECT_FALSE(review.printEnabled);
}

// This is a third outcome beside success and error: the status holds the special code, no error
// text is set, and the captions stay unset.
TEST_P(GroupCheckTest, AnEmptyPrescriptionFailsWithoutAnError)
{
    FixtureDatabase fixture;
    auto& db = open(fixture);
    const Review review = GroupCheck(db, reviewOf({}, { { 9, "青霉素" } }), 3);
    EXPECT_EQ(review.status, kEmptyPrescriptionStatus);
    EXPECT_FALSE(review.error.has_value());
    EXPECT_EQ(review.captions.TabSheet3, std::nullopt);
    EXPECT_FALSE(review.printEnabled);
}

// Mismatched lists are a caller's mistake and are thrown, unlike screening errors, which come back
// in review.error.
TEST_P(GroupCheckTest, RefusesNameListsThatDoNotMatchTheItems)
{
    FixtureDatabase fixture;
    auto& db = open(fixture);
    GroupReviewInput input = reviewOf({ { 1, "甲" } });
    input.prescriptionNames.clear();
    EXPECT_THROW(GroupCheck(db, input, 3), std::invalid_argument);
}

TEST_P(SingleCheckTest, InteractionPanelsNameTheDrugAndTheOtherClass)
{
    FixtureDatabase fixture;
    fixture.drugClass(1, 20);
    fixture.interaction({ .class1 = 20, .class2 = 5 })
        .interaction({ .class1 = 20, .class2 = 30, .documentation = "1" });
    fixture.interaction({ .class1 = 20, .class2 = 901, .type = "F" });
    fixture.interactionTexts(20, 5, "抗凝药", "水杨酸类");
    fixture.interactionTexts(20, 901, "抗凝药", "葡萄柚汁");
    auto& db = open(fixture);
    const Review review = Single(db, 1, "华法林", 3);
    ASSERT_EQ(review.drugDrugPanels.size(), 1u);
    const auto& drugDrug = review.drugDrugPanels[0];
    // Class 20 > 5: the first name is the "CN2" text, replaced by the drug's name; "@A@" takes the second.
    EXPECT_EQ(drugDrug.sDrugName, "1. 华法林 和 抗凝药");
    EXPECT_EQ(drugDrug.sContent, "    WAR of 抗凝药 and 华法林");
    EXPECT_EQ(drugDrug.sParam1, "华法林");
    EXPECT_EQ(drugDrug.sParam2, "抗凝药");
    ASSERT_EQ(review.drugFoodPanels.size(), 1u);
    // Here 20 < 901, so the names are not swapped: the drug replaces the first class name and the
    // food is the second.
    EXPECT_EQ(review.drugFoodPanels[0].sDrugName, "1. 华法林 和 葡萄柚汁");
    EXPECT_EQ(review.drugFoodPanels[0].sContent, "      WAR of 华法林 and 葡萄柚汁");
    EXPECT_EQ(review.iCheckKind, CheckKind::Single);
}

TEST_P(SingleCheckTest, ReactionTitleAddsTheClassNamesThatExist)
{
    FixtureDatabase fixture;
    fixture.reactionClass(1, 3);
    // (3, 5) has both class names, (3, 6) only the second and (3, 8) none, so the title loses
    // first the bracketed part and then the part after the drug.
    fixture.reaction(3, 5, 32).reaction(3, 6, 8).reaction(3, 8, 63).reaction(3, 1, 2);
    fixture.reactionText(3, 5, "CN1", "头孢菌素类").reactionText(3, 5, "CN2", "青霉素类");
    fixture.reactionText(3, 6, "CN2", "碳青霉烯类");
    fixture.reactionText(3, 1, "CN1", "单环类");
    auto& db = open(fixture);
    const Review review = Single(db, 1, "头孢氨苄", 3);
    ASSERT_EQ(review.reactionPanels.size(), 4u);
    // Rows of one class come in row order: (3, 5), (3, 6), (3, 8), (3, 1).
    EXPECT_EQ(review.reactionPanels[0].sDrugName, "头孢氨苄(头孢菌素类)与青霉素类");
    EXPECT_EQ(review.reactionPanels[1].sDrugName, "头孢氨苄与碳青霉烯类");
    EXPECT_EQ(review.reactionPanels[2].sDrugName, "头孢氨苄");
    // 3 > 1: the "CN1" text is the second name.
    EXPECT_EQ(review.reactionPanels[3].sDrugName, "头孢氨苄与单环类");
    // All six symptoms are set. The last one ends in a full stop because a single check has no
    // history entry to supply a free text.
    EXPECT_EQ(review.reactionPanels[2].sSymptom, "药疹;休克;哮喘;恶心;贫血;其它反应.");
    EXPECT_EQ(review.reactionPanels[1].name, "nplp1");
    EXPECT_EQ(review.reactionPanels[1].sNumber, "2");
    EXPECT_EQ(review.reactionPanels[1].sParam1, "头孢氨苄");
    // No second drug takes part in a single check, so its name is empty.
    EXPECT_EQ(review.reactionPanels[1].sParam2, "");
    EXPECT_EQ(review.reactionPanels[1].iParam3, 8);
}

// A finished check without findings has status 0 and captions that say zero, which sets it apart
// from a failed one, whose captions are unset.
TEST_P(SingleCheckTest, NoFindingGivesZeroCaptionsAndNoPrinting)
{
    FixtureDatabase fixture;
    auto& db = open(fixture);
    const Review review = Single(db, 1, "华法林", 3);
    EXPECT_EQ(review.captions.TabSheet1, "   药物与药物:  0 条 ");
    EXPECT_EQ(review.captions.TabSheet2, "   药物与食物:  0 条 ");
    EXPECT_EQ(review.captions.TabSheet3, "   药物不良反应:  0 条 ");
    EXPECT_FALSE(review.printEnabled);
    EXPECT_EQ(review.status, 0);
}

// The message has the prefix of Single() and no item counts, as only one drug is checked.
TEST_P(SingleCheckTest, AKernelErrorIsLogged)
{
    FixtureDatabase fixture;
    fixture.reactionClass(1, 3).reactionRaw(3, 1, { { "symptom1", data::textValue("?") } });
    auto& db = open(fixture);
    const Review review = Single(db, 1, "华法林", 3);
    ASSERT_TRUE(review.error.has_value());
    EXPECT_THAT(*review.error, ::testing::StartsWith("Single():parmain.symptom1 of the row (3, 1)"));
    EXPECT_THAT(review.reactionPanels, IsEmpty());
    EXPECT_FALSE(review.captions.TabSheet1.has_value());
}

INSTANTIATE_TEST_SUITE_P(BothKernels, GroupCheckTest, PYLO_BOTH_IMPLEMENTATIONS);
INSTANTIATE_TEST_SUITE_P(BothKernels, SingleCheckTest, PYLO_BOTH_IMPLEMENTATIONS);

} // namespace
} // namespace pylo::engine
