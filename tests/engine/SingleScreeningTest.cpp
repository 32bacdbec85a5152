/*
 * Checks what ScreenSingle lists for one drug code: the interaction rows of its classes, split
 * into drug-drug and food pairs, and the rows of its reaction classes. There is no second drug and
 * no history to compare with, so rows are reported with their stored classes and symptoms.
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

class SingleScreening : public ::testing::TestWithParam<test::Implementation>
{
protected:
    // Checks the return code as well, so a test that uses this helper also requires the screening
    // to succeed.
    SingleScreeningResult screen(FixtureDatabase& fixture, std::int32_t code)
    {
        fixture.open();
        test::OpenedScreening opened(fixture.path(), GetParam());
        SingleScreeningResult result;
        EXPECT_EQ(opened.data().ScreenSingle(code, result), 0);
        return result;
    }
};

// Class 10 comes before 20 although it was added later. The row with side1 = 0 is listed too; in a
// group screening a side without flags does not match.
TEST_P(SingleScreening, ListsTheRowsOfEachSortedClassWithoutRouteCheck)
{
    FixtureDatabase fixture;
    fixture.drugClass(1, 20).drugClass(1, 10).drugClass(1, 20);
    fixture.interaction({ .class1 = 20, .class2 = 5, .side1 = 0 })
        .interaction({ .class1 = 10, .class2 = 30, .type = "F" })
        .interaction({ .class1 = 10, .class2 = 11 })
        .interaction({ .class1 = 20, .class2 = 40, .type = "?" });
    const auto result = screen(fixture, 1);
    // Class 20 is listed twice, so its rows come twice; a type other than "D" counts as food.
    EXPECT_THAT(result.drugDrug, ElementsAre(ClassPair { 10, 11 }, ClassPair { 20, 5 }, ClassPair { 20, 5 }));
    EXPECT_THAT(result.drugFood, ElementsAre(ClassPair { 10, 30 }, ClassPair { 20, 40 }, ClassPair { 20, 40 }));
}

// Class 0 is dropped and the rest sorted to 3, 7. Within a class the rows keep their stored order,
// so (3, 9) precedes (3, 3).
TEST_P(SingleScreening, ListsTheReactionRowsOfTheNonZeroReactionClasses)
{
    FixtureDatabase fixture;
    fixture.reactionClass(1, 7).reactionClass(1, 0).reactionClass(1, 3);
    fixture.reaction(7, 1, 32).reaction(3, 9, 5).reaction(0, 0, 63).reaction(3, 3, 63);
    fixture.row("parmain", { { "drugclass1", data::integerValue(7) }, { "drugclass2", data::integerValue(2) } });
    const auto result = screen(fixture, 1);
    // Empty flags read as 0 here, since the flags are read as integers.
    EXPECT_THAT(result.reactions,
                ElementsAre(SingleReactionFinding { 3, 9, 5 }, SingleReactionFinding { 3, 3, 63 },
                            SingleReactionFinding { 7, 1, 32 }, SingleReactionFinding { 7, 2, 0 }));
}

TEST_P(SingleScreening, ADrugWhoseOnlyReactionClassIsZeroHasNoReactionFinding)
{
    FixtureDatabase fixture;
    fixture.reactionClass(1, 0).reaction(0, 0, 63);
    EXPECT_THAT(screen(fixture, 1).reactions, IsEmpty());
}

// Calls ScreenSingle directly because screen() expects a normal return. Only text that is not a
// number throws; missing flags do not.
TEST_P(SingleScreening, ASymptomFlagThatIsNotANumberEndsTheScreening)
{
    FixtureDatabase fixture;
    fixture.reactionClass(1, 7);
    fixture.reactionRaw(7, 1, { { "symptom6", data::textValue("yes") } });
    fixture.open();
    test::OpenedScreening opened(fixture.path(), GetParam());
    SingleScreeningResult result;
    EXPECT_THROW(opened.data().ScreenSingle(1, result), data::DataError);
}

INSTANTIATE_TEST_SUITE_P(BothKernels, SingleScreening, PYLO_BOTH_IMPLEMENTATIONS);

} // namespace
} // namespace pylo::engine
