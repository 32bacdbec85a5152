/*
 * Runs group screening on small hand-built databases and compares the exact lists of findings it
 * returns, so the order of findings is checked as well as their content. A test adds its rows to a
 * FixtureDatabase and then passes it to one of the two helpers, which open it, build the screening
 * from its path and the test parameter, and call ScreenGroup. Rows therefore have to be added
 * before the helper is called. The GroupScreening tests cover drug-drug and drug-food findings,
 * the GroupReactions tests the findings between prescribed drugs and the history.
 */
#include "BothImplementations.h"
#include "FixtureDatabase.h"
#include "data/DataError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pylo::engine {
namespace {

using test::FixtureDatabase;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every rule holds for both the step-by-step and the indexed screening.
class KernelTest : public ::testing::TestWithParam<test::Implementation>
{
protected:
    // Positions in the findings are 1-based indexes into the lists passed here. The return code is
    // handed on only when status is given; tests that leave it out judge the findings alone.
    GroupScreeningResult screen(FixtureDatabase& fixture, std::vector<PrescriptionItem> prescription,
                                std::vector<HistoryItem> history = {}, std::int32_t* status = nullptr)
    {
        fixture.open();
        test::OpenedScreening opened(fixture.path(), GetParam());
        GroupScreeningResult result;
        const std::int32_t code = opened.data().ScreenGroup(prescription, history, result);
        if (status) {
            *status = code;
        }
        return result;
    }

    // Passes only if ScreenGroup throws a DataError whose text contains message. A normal return
    // reaches FAIL(), which records the failure and returns; GoogleTest allows that only in a void
    // function, so this cannot hand back a result as screen() does.
    void expectScreeningError(FixtureDatabase& fixture, std::vector<PrescriptionItem> prescription,
                              std::vector<HistoryItem> history, const std::string& message)
    {
        fixture.open();
        test::OpenedScreening opened(fixture.path(), GetParam());
        GroupScreeningResult result;
        try {
            opened.data().ScreenGroup(prescription, history, result);
            FAIL() << "expected DataError";
        } catch (const data::DataError& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr(message));
        }
    }
};

using GroupScreening = KernelTest;
using GroupReactions = KernelTest;

// The history drug 2 has reaction class 0 and a (0, 0) row exists, so the reaction tables are
// filled; the empty prescription alone must leave the result in its default state. status starts
// at 0 so that the expected code has to come from the call.
TEST_P(GroupScreening, EmptyPrescriptionReturnsMinus1000AndNothing)
{
    FixtureDatabase fixture;
    fixture.drugClass(1, 10).reactionClass(2, 0).reaction(0, 0, 63);
    std::int32_t status = 0;
    const auto result = screen(fixture, {}, { { 2, 63 } }, &status);
    EXPECT_EQ(status, kEmptyPrescriptionStatus);
    EXPECT_EQ(result, GroupScreeningResult {});
}

// The row (10, 10) is there on purpose: a lookup of the group against itself would find it. An
// empty list is then the right answer and not an error, which the status of 0 confirms.
TEST_P(GroupScreening, SameClassAndRouteFormOneGroupThatIsNeverLookedUpAgainstItself)
{
    FixtureDatabase fixture;
    fixture.drugClass(1, 10).drugClass(2, 10).interaction({ .class1 = 10, .class2 = 10 });
    std::int32_t status = -1;
    EXPECT_THAT(screen(fixture, { { 1, 7 }, { 2, 7 } }, {}, &status).drugDrug, IsEmpty());
    EXPECT_EQ(status, 0);
}

// Same classes and row as in the test before, but routes 1 and 4 split the drugs into two groups,
// and the key (10, 10) now gives a finding.
TEST_P(GroupScreening, SameClassWithDifferentRoutesFormsTwoGroupsLookedUpAsClassWithClass)
{
    FixtureDatabase fixture;
    fixture.drugClass(1, 10).drugClass(2, 10).interaction({ .class1 = 10, .class2 = 10 });
    // Groups follow the class order, then the order of the items: route 1 first.
    EXPECT_THAT(screen(fixture, { { 1, 1 }, { 2, 4 } }).drugDrug, ElementsAre(DrugDrugFinding { 1, 2, 10, 10 }));
}

// The groups of classes 10 and 20 are looked up as (10, 20). The only row is stored as (20, 10),
// so it is not found.
TEST_P(GroupScreening, LooksUpClassPairsOnlyLowerFirst)
{
    FixtureDatabase fixture;
    fixture.drugClass(1, 10).drugClass(2, 20).interaction({ .class1 = 20, .class2 = 10 });
    EXPECT_THAT(screen(fixture, { { 1, 7 }, { 2, 7 } }).drugDrug, IsEmpty());
}

// Both rows have the key (10, 20). The food row comes first and yields no drug-drug finding, and
// the second row, which would yield one by itself, is not tried after it.
TEST_P(GroupScreening, ExaminesOnlyTheFirstRowOfAKey)
{
    FixtureDatabase fixture;
    fixture.drugClass(1, 10).drugClass(2, 20);
    fixture.interaction({ .class1 = 10, .class2 = 20, .type = "F" }).interaction({ .class1 = 10, .class2 = 20 });
    EXPECT_THAT(screen(fixture, { { 1, 7 }, { 2, 7 } }).drugDrug, IsEmpty());
}

// The expected results are those of a bitwise AND between route and flags, which must be non-zero
// on both sides. Route 1 against side 6 gives 0 and fails, 7 against 4 gives 4 and passes, and 2
// against 5 gives 0, which rejects the row although its first side matches.
TEST_P(GroupScreening, RouteOfEachDrugMustMeetItsSideOfTheRow)
{
    const struct
    {
        const char* name;
        std::int32_t route1;
        std::int32_t route2;
        std::int32_t side1;
        std::int32_t side2;
        bool found;
    } cases[] = {
        { "oral drug, row not oral on its side", 1, 7, 6, 7, false },
        { "oral drug, row oral", 1, 7, 1, 7, true },
        { "all routes meet any flag", 7, 7, 4, 2, true },
        { "a side without flags never matches", 7, 7, 0, 7, false },
        { "second side checked too", 7, 2, 7, 5, false },
        { "second side topical", 7, 2, 7, 2, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps the rows of earlier cases out; since only the first
        // row of a key counts, a leftover row would decide every later case.
        FixtureDatabase fixture;
        fixture.drugClass(1, 10).drugClass(2, 20).interaction(
            { .class1 = 10, .class2 = 20, .side1 = c.side1, .side2 = c.side2 });
        EXPECT_EQ(screen(fixture, { { 1, c.route1 }, { 2, c.route2 } }).drugDrug.size(), c.found ? 1u : 0u);
    }
}

// Drug 1 joins one group per class. Classes 10 and 12 have a row with class 30 and class 11 has
// none, so the same two positions are reported twice, told apart by the class pair.
TEST_P(GroupScreening, DrugInThreeClassesInteractingInTwoGivesTwoFindings)
{
    FixtureDatabase fixture;
    fixture.drugClass(1, 10).drugClass(1, 11).drugClass(1, 12).drugClass(2, 30);
    fixture.interaction({ .class1 = 10, .class2 = 30 }).interaction({ .class1 = 12, .class2 = 30 });
    EXPECT_THAT(screen(fixture, { { 1, 7 }, { 2, 7 } }).drugDrug,
                ElementsAre(DrugDrugFinding { 1, 2, 10, 30 }, DrugDrugFinding { 1, 2, 12, 30 }));
}

// The members of the lower class form the outer loop and those of the higher class the inner one,
// giving 3 x 2 = 6 findings. Drug 1 stands at positions 1 and 3 and counts once for each.
TEST_P(GroupScreening, ExpandsGroupsMemberByMember)
{
    FixtureDatabase fixture;
    fixture.drugClass(1, 10).drugClass(2, 10).drugClass(3, 20).interaction({ .class1 = 10, .class2 = 20 });
    // Positions 1, 3, 5 share class 10; 2 and 4 class 20.
    const auto result = screen(fixture, { { 1, 7 }, { 3, 7 }, { 1, 7 }, { 3, 7 }, { 2, 7 } });
    EXPECT_THAT(result.drugDrug,
                ElementsAre(DrugDrugFinding { 1, 2, 10, 20 }, DrugDrugFinding { 1, 4, 10, 20 },
                            DrugDrugFinding { 3, 2, 10, 20 }, DrugDrugFinding { 3, 4, 10, 20 },
                            DrugDrugFinding { 5, 2, 10, 20 }, DrugDrugFinding { 5, 4, 10, 20 }));
}

TEST_P(GroupScreening, MemberOrderFollowsTheExchangeSortOfClassPairs)
{
    // Pairs by code: (10,5), (20,5), (30,1). The exchange sort swaps (30,1)
    // to the front and (10,5) to the back, so code 20 joins class 5 first.
    FixtureDatabase fixture;
    // Position 3 leads because class 1 is lower than class 5. A stable sort would keep code 10
    // ahead of code 20 and report position 1 before position 2, so replacing the sort changes the
    // result.
    fixture.drugClass(10, 5).drugClass(20, 5).drugClass(30, 1).interaction({ .class1 = 1, .class2 = 5 });
    EXPECT_THAT(screen(fixture, { { 10, 7 }, { 20, 7 }, { 30, 7 } }).drugDrug,
                ElementsAre(DrugDrugFinding { 3, 2, 1, 5 }, DrugDrugFinding { 3, 1, 1, 5 }));
}

// Unlike the drug-drug lookup, this reads on through all rows of class 10. Route 1 meets the flags
// 1 and 5 but not 2, so foods 901 and 902 are found and 903 is not; the drug-drug row in between
// is passed over. Findings are ordered by row first, then by member.
TEST_P(GroupScreening, FoodRowsOfAClassMatchingTheRouteEachGiveAFindingPerMember)
{
    FixtureDatabase fixture;
    fixture.drugClass(1, 10).drugClass(2, 10);
    fixture.interaction({ .class1 = 10, .class2 = 901, .type = "F", .side1 = 1 })
        .interaction({ .class1 = 10, .class2 = 20 })
        .interaction({ .class1 = 10, .class2 = 902, .type = "F", .side1 = 5 })
        .interaction({ .class1 = 10, .class2 = 903, .type = "F", .side1 = 2 });
    const auto result = screen(fixture, { { 1, 1 }, { 2, 1 } });
    EXPECT_THAT(result.drugFood,
                ElementsAre(DrugFoodFinding { 1, 10, 901 }, DrugFoodFinding { 2, 10, 901 },
                            DrugFoodFinding { 1, 10, 902 }, DrugFoodFinding { 2, 10, 902 }));
}

TEST_P(GroupScreening, ARouteFlagThatIsNotANumberEndsTheScreening)
{
    FixtureDatabase fixture;
    fixture.drugClass(1, 10).drugClass(2, 20);
    // Written as a raw row because interaction() takes its route flags as numbers. The expected
    // message names the table, the column, the key and the offending value.
    fixture.row("interactions",
                { { "drugclass1", data::integerValue(10) },
                  { "drugclass2", data::integerValue(20) },
                  { "interactiontype", data::textValue("D") },
                  { "drug1oral", data::textValue("y") } });
    expectScreeningError(fixture, { { 1, 7 }, { 2, 7 } }, {},
                         "interactions.drug1oral of the row (10, 20): 'y' is not a valid integer value");
}

// Reaction half.

TEST_P(GroupReactions, ClassRuleEmitsTheSharedSymptomsForEveryPrescriptionMember)
{
    FixtureDatabase fixture;
    fixture.reactionClass(1, 4).reactionClass(2, 4).reactionClass(9, 7).reaction(4, 7, 32 + 8);
    // The row holds 32 + 8 and the history entry 32 + 16, so only 32 is shared, and the finding
    // carries that shared part. Its second number is the position in the history.
    const auto result = screen(fixture, { { 1, 7 }, { 2, 7 } }, { { 9, 32 + 16 } });
    EXPECT_THAT(result.reactions, ElementsAre(ReactionFinding { 1, 1, 4, 7, 32 }, ReactionFinding { 2, 1, 4, 7, 32 }));
}

// 0b011111 is 31, every symptom bit except 32, and 32 is the only one the row has.
TEST_P(GroupReactions, NoFindingWhenTheSymptomsDoNotMeet)
{
    FixtureDatabase fixture;
    fixture.reactionClass(1, 4).reactionClass(9, 7).reaction(4, 7, 32);
    EXPECT_THAT(screen(fixture, { { 1, 7 } }, { { 9, 0b011111 } }).reactions, IsEmpty());
}

// The prescribed drug's class comes first in the key, here (4, 7). The row (7, 4) is not used,
// even with all symptoms set on both sides.
TEST_P(GroupReactions, KeyIsNeverTriedReversed)
{
    FixtureDatabase fixture;
    fixture.reactionClass(1, 4).reactionClass(9, 7).reaction(7, 4, 63);
    EXPECT_THAT(screen(fixture, { { 1, 7 } }, { { 9, 63 } }).reactions, IsEmpty());
}

TEST_P(GroupReactions, SameDrugGivenAgainIsFoundByTheIngredientRuleWithTheWholeHistorySet)
{
    FixtureDatabase fixture;
    fixture.reactionClass(1, 0).reaction(0, 0, 1);
    // "000000" is never met by the class rule; the ingredient rule does not test symptoms.
    EXPECT_THAT(screen(fixture, { { 1, 7 } }, { { 1, 0 } }).reactions, ElementsAre(ReactionFinding { 1, 1, 0, 0, 0 }));
    // The history set 48 shares no bit with the row's 1, yet the finding reports all of 48: this
    // rule copies the history entry's symptoms instead of intersecting them.
    FixtureDatabase withSymptoms;
    withSymptoms.reactionClass(1, 0).reaction(0, 0, 1);
    EXPECT_THAT(screen(withSymptoms, { { 1, 7 } }, { { 1, 48 } }).reactions,
                ElementsAre(ReactionFinding { 1, 1, 0, 0, 48 }));
}

// The same drug is prescribed and in the history, but without a (0, 0) row in the reaction table
// the match yields nothing.
TEST_P(GroupReactions, IngredientRuleNeedsTheZeroZeroRow)
{
    FixtureDatabase fixture;
    fixture.reactionClass(1, 0);
    EXPECT_THAT(screen(fixture, { { 1, 7 } }, { { 1, 63 } }).reactions, IsEmpty());
}

TEST_P(GroupReactions, CombinationProductsMeetThroughCodesOrSharedIngredients)
{
    const struct
    {
        const char* name;
        std::int32_t prescribed;
        std::int32_t historyDrug;
        bool found;
    } cases[] = {
        { "combination lists the history drug", 50, 1, true },
        { "history combination lists the prescribed drug", 1, 50, true },
        { "two combinations share an ingredient", 50, 60, true },
        { "ingredient row of another class is ignored", 70, 2, false },
        { "nothing in common", 1, 2, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureDatabase fixture;
        for (std::int32_t code : { 1, 2, 50, 60, 70 }) {
            fixture.reactionClass(code, 0);
        }
        fixture.reaction(0, 0, 63);
        // Product 50 contains ingredients 1 and 3, and product 60 contains 3, so 50 meets drug 1
        // by its code and 60 through ingredient 3. Product 70 lists ingredient 2 under class 5
        // instead of 0, which is why it does not meet drug 2.
        fixture.ingredient(50, 0, 1).ingredient(50, 0, 3).ingredient(60, 0, 3).ingredient(70, 5, 2);
        const auto reactions = screen(fixture, { { c.prescribed, 7 } }, { { c.historyDrug, 63 } }).reactions;
        if (c.found) {
            EXPECT_THAT(reactions, ElementsAre(ReactionFinding { 1, 1, 0, 0, 63 }));
        } else {
            EXPECT_THAT(reactions, IsEmpty());
        }
    }
}

// Drug 5 has no reaction class and gives no finding, but it still takes up position 2, so the
// second entry of drug 9 is reported as 3. Each entry is matched with its own symptoms, 32 and 4.
TEST_P(GroupReactions, EveryEntryOfARepeatedHistoryDrugGivesFindings)
{
    FixtureDatabase fixture;
    fixture.reactionClass(1, 4).reactionClass(9, 7).reaction(4, 7, 63);
    const auto result = screen(fixture, { { 1, 7 } }, { { 9, 32 }, { 5, 63 }, { 9, 4 } });
    EXPECT_THAT(result.reactions, ElementsAre(ReactionFinding { 1, 1, 4, 7, 32 }, ReactionFinding { 1, 3, 4, 7, 4 }));
}

TEST_P(GroupReactions, EmptyHistorySkipsTheReactionHalf)
{
    FixtureDatabase fixture;
    fixture.reactionClass(1, 0).reaction(0, 0, 63);
    EXPECT_THAT(screen(fixture, { { 1, 7 } }).reactions, IsEmpty());
}

// Only the third flag is unusable, and the message must name exactly that column. An empty flag is
// an error here too, whereas the single screening reads missing flags as 0.
TEST_P(GroupReactions, ASymptomFlagThatIsNotANumberEndsTheScreening)
{
    const struct
    {
        const char* name;
        data::FieldValue flag;
    } cases[] = { { "letters", data::textValue("x") }, { "empty", data::FieldValue {} } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureDatabase fixture;
        fixture.reactionClass(1, 4).reactionClass(9, 7);
        data::ReferenceWriter::Row symptoms;
        for (int i = 1; i <= 6; ++i) {
            symptoms.emplace_back("symptom" + std::to_string(i), i == 3 ? c.flag : data::integerValue(1));
        }
        fixture.reactionRaw(4, 7, symptoms);
        expectScreeningError(fixture, { { 1, 7 } }, { { 9, 63 } }, "parmain.symptom3 of the row (4, 7)");
    }
}

// Both names are aliases of one fixture class, but GoogleTest registers the tests under the alias,
// so each alias needs its own instantiation to receive parameter values.
INSTANTIATE_TEST_SUITE_P(BothKernels, GroupScreening, PYLO_BOTH_IMPLEMENTATIONS);
INSTANTIATE_TEST_SUITE_P(BothKernels, GroupReactions, PYLO_BOTH_IMPLEMENTATIONS);

} // namespace
} // namespace pylo::engine
