/*
 * Checks how the grading codes stored for a pair of interaction classes become texts, typed
 * grades, colours and a yes or no for a documentation level, and how class, drug and marker names
 * are resolved. The parameterised tests write rows into a fixture, open it and query it through
 * GradingLookups, once for each value of PYLO_BOTH_IMPLEMENTATIONS. The two plain tests at the end
 * call free functions that need no database.
 */
#include "engine/GradingTexts.h"

#include "BothImplementations.h"
#include "FixtureDatabase.h"
#include "engine/GradingColours.h"

#include <gtest/gtest.h>

namespace pylo::engine {
namespace {

using test::FixtureDatabase;

using GradingTexts = test::ScreeningDataTest;

// Two rows share the key (1, 2), and the first one written must win. In case "0" a lookup that
// took the second row would give 迟现, 严重 and 确证，已充分证实. A code outside a scale, or an empty one,
// reads as 无; only severity tells "0" apart, as 无报道.
TEST_P(GradingTexts, OnsetSeverityAndDocumentationTextsOfTheFirstRow)
{
    const struct
    {
        std::string code;
        const char* onset;
        const char* severity;
        const char* documentation;
    } cases[] = {
        { "0", "无", "无报道", "无" },
        { "1", "迟现", "轻微", "不确定，仅见报道" },
        { "2", "速现", "中等", "不确定，但有研究依据" },
        { "3", "无", "严重", "基本确证，未充分证实" },
        { "4", "无", "无", "确证，未充分证实" },
        { "5", "无", "无", "确证，已充分证实" },
        { "", "无", "无", "无" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("code '" + c.code + "'");
        FixtureDatabase fixture;
        fixture.interaction({ .class1 = 1, .class2 = 2, .onset = c.code, .severity = c.code, .documentation = c.code })
            .interaction({ .class1 = 1, .class2 = 2, .onset = "1", .severity = "3", .documentation = "5" });
        auto& db = open(fixture);
        GradingLookups lookups(db);
        EXPECT_EQ(lookups.GetOnsetText(1, 2), c.onset);
        EXPECT_EQ(lookups.GetSeverityText(1, 2), c.severity);
        EXPECT_EQ(lookups.GetDocText(1, 2), c.documentation);
    }
}

// One code is written to all three columns although the scales differ in length: onset knows 1 and
// 2, severity 0 to 3 and documentation 1 to 5. Beyond its scale a code becomes None.
TEST_P(GradingTexts, CodesOfTheFirstRowGiveItsTextsAndColours)
{
    const struct
    {
        std::string code;
        Grading grading;
        // Colours do not identify a grade. Onset None is as red as Rapid, severity None and
        // NotReported are both gray, and documentation None is as red as WellEstablished.
        GradingColour onset;
        GradingColour severity;
        GradingColour documentation;
    } cases[] = {
        { "0",
          { Onset::None, Severity::NotReported, Documentation::None },
          GradingColour::Red,
          GradingColour::Gray,
          GradingColour::Red },
        { "1",
          { Onset::Delayed, Severity::Minor, Documentation::ReportedOnly },
          GradingColour::Yellow,
          GradingColour::Blue,
          GradingColour::Green },
        { "2",
          { Onset::Rapid, Severity::Moderate, Documentation::ResearchBased },
          GradingColour::Red,
          GradingColour::Yellow,
          GradingColour::Blue },
        { "3",
          { Onset::None, Severity::Major, Documentation::Probable },
          GradingColour::Red,
          GradingColour::Red,
          GradingColour::Yellow },
        { "4",
          { Onset::None, Severity::None, Documentation::Established },
          GradingColour::Red,
          GradingColour::Gray,
          GradingColour::White },
        { "5",
          { Onset::None, Severity::None, Documentation::WellEstablished },
          GradingColour::Red,
          GradingColour::Gray,
          GradingColour::Red },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("code '" + c.code + "'");
        FixtureDatabase fixture;
        fixture.interaction({ .class1 = 1, .class2 = 2, .onset = c.code, .severity = c.code, .documentation = c.code });
        auto& db = open(fixture);
        GradingLookups lookups(db);
        const Grading grading = lookups.getGrading(1, 2);
        EXPECT_EQ(grading, c.grading);
        // The text shown is the text of the code.
        EXPECT_EQ(onsetText(grading.onset), lookups.GetOnsetText(1, 2));
        EXPECT_EQ(severityText(grading.severity), lookups.GetSeverityText(1, 2));
        EXPECT_EQ(documentationText(grading.documentation), lookups.GetDocText(1, 2));
        EXPECT_EQ(gradingColourOf(grading.onset), c.onset);
        EXPECT_EQ(gradingColourOf(grading.severity), c.severity);
        EXPECT_EQ(gradingColourOf(grading.documentation), c.documentation);
    }
    // Without an interaction row the result equals a default Grading, so a caller cannot tell from
    // it that the row is absent.
    FixtureDatabase empty;
    GradingLookups missing(open(empty));
    EXPECT_EQ(missing.getGrading(1, 2), Grading {});
}

// A pair without rows reads as 无 in every text and fails even level 1, the level that lets all
// codes from 1 to 5 through.
TEST_P(GradingTexts, MissingRowsGiveNone)
{
    FixtureDatabase fixture;
    auto& db = open(fixture);
    GradingLookups lookups(db);
    EXPECT_EQ(lookups.GetOnsetText(1, 2), "无");
    EXPECT_EQ(lookups.GetSeverityText(1, 2), "无");
    EXPECT_EQ(lookups.GetDocText(1, 2), "无");
    EXPECT_EQ(lookups.GetWarningText(1, 2), "无");
    EXPECT_FALSE(lookups.PassesDocLevel(1, 2, 1));
}

TEST_P(GradingTexts, DocLevelPassesCodesAtOrAboveTheLevel)
{
    FixtureDatabase fixture;
    // The code doubles as class1, so each of the five rows has its own key and class2 stays 10.
    for (int code = 1; code <= 5; ++code) {
        fixture.interaction({ .class1 = code, .class2 = 10, .documentation = std::to_string(code) });
    }
    auto& db = open(fixture);
    GradingLookups lookups(db);
    // Which documentation codes 1 ... 5 (left to right) each level shows.
    const char* const shown[] = {
        "11111", // level 1: uncertain, only reported — everything
        "01111", // level 2
        "00111", // level 3
        "00011", // level 4
        "00001", // level 5: certain, fully proven — only code 5
    };
    for (int level = 1; level <= 5; ++level) {
        for (int code = 1; code <= 5; ++code) {
            SCOPED_TRACE("level " + std::to_string(level) + ", code " + std::to_string(code));
            // Both indexes shift by one because levels and codes start at 1. Level 3 with code 2
            // reads shown[2][1], which is '0', so the pair must not pass.
            EXPECT_EQ(lookups.PassesDocLevel(code, 10, level), shown[level - 1][code - 1] == '1');
        }
    }
}

// The four blanks are put in front of the stored text, and the @A@ and @B@ markers stay in place;
// filling in names is the work of SubstituteNames.
TEST_P(GradingTexts, WarningTextGetsFourBlanks)
{
    FixtureDatabase fixture;
    fixture.interactionText(1, 2, "WAR", "@A@可增强@B@的作用");
    auto& db = open(fixture);
    EXPECT_EQ(GradingLookups(db).GetWarningText(1, 2), "    @A@可增强@B@的作用");
}

// If class1 is not below class2, the first output takes CN2 and the second CN1, but the row is
// still looked up under the key as given. For (2, 1) the result is "two-one CN2", not a text of
// row (1, 2). Equal classes such as (3, 3) swap as well.
TEST_P(GradingTexts, ClassNamesSwapTextTypesButNeverTheKey)
{
    const struct
    {
        std::int32_t class1;
        std::int32_t class2;
        const char* first;
        const char* second;
    } cases[] = {
        { 1, 2, "one-two CN1", "one-two CN2" },
        { 2, 1, "two-one CN2", "two-one CN1" },
        { 3, 3, "three CN2", "three CN1" },
    };
    FixtureDatabase fixture;
    fixture.interactionText(1, 2, "CN1", "one-two CN1").interactionText(1, 2, "CN2", "one-two CN2");
    fixture.interactionText(2, 1, "CN1", "two-one CN1").interactionText(2, 1, "CN2", "two-one CN2");
    fixture.interactionText(3, 3, "CN1", "three CN1").interactionText(3, 3, "CN2", "three CN2");
    fixture.reactionText(2, 1, "CN1", "reaction CN1");
    auto& db = open(fixture);
    GradingLookups lookups(db);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.class1) + "," + std::to_string(c.class2));
        std::string first;
        std::string second;
        lookups.GetInteractionClassNames(c.class1, c.class2, first, second);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
    }
    // A missing row leaves its output as it was.
    std::string first = "kept";
    std::string second = "kept too";
    // Only CN1 exists for this key. Because 2 is above 1, it lands in the second output, and the
    // absent CN2 leaves the first untouched.
    lookups.GetReactionClassNames(2, 1, first, second);
    EXPECT_EQ(first, "kept");
    EXPECT_EQ(second, "reaction CN1");
}

// Drug 2 belongs to the pair but has an empty name, so it must leave no stray comma: "A,B" and not
// "A,,B". A pair without drugs gives an empty string.
TEST_P(GradingTexts, RelatedDrugNamesSkipEmptyNames)
{
    FixtureDatabase fixture;
    fixture.relatedDrug(1, 5, 6).relatedDrug(2, 5, 6).relatedDrug(3, 5, 6).relatedDrug(4, 7, 7);
    fixture.mainName(1, "00", "A").mainName(2, "00", "").mainName(3, "00", "B").mainName(4, "00", "alone");
    auto& db = open(fixture);
    GradingLookups lookups(db);
    EXPECT_EQ(lookups.GetRelatedDrugNames(5, 6), "A,B");
    EXPECT_EQ(lookups.GetRelatedDrugNames(7, 7), "alone");
    EXPECT_EQ(lookups.GetRelatedDrugNames(8, 8), "");
}

// The array index is the level; 0 and 6 lie just outside the range and give an empty name. This
// wording differs from the documentation texts, for example 研究报告 here and 研究依据 there at level 2,
// so the two sets cannot be merged.
TEST(GradingTexts, DocLevelNamesAreTheMenuWording)
{
    const char* names[] = {
        "", "不确定，仅见报道", "不确定，但有研究报告", "基本确定，未充分证实", "确定，未充分证实", "确定，已充分证实",
        ""
    };
    for (int level = 0; level <= 6; ++level) {
        SCOPED_TRACE(level);
        EXPECT_EQ(GetDocLevelName(level), names[level]);
    }
}

// A marker may occur more than once, and a text without markers comes back unchanged.
TEST(GradingTexts, SubstituteNamesReplacesEveryMarker)
{
    EXPECT_EQ(SubstituteNames("@A@与@B@合用时@A@增加", "华法林", "阿司匹林"), "华法林与阿司匹林合用时华法林增加");
    EXPECT_EQ(SubstituteNames("无标记", "a", "b"), "无标记");
    // A name holding a marker is taken as it is, and the replacement ends.
    EXPECT_EQ(SubstituteNames("x@A@y", "@A@", "b"), "x@A@y");
    // Shows the order of the passes: @A@ is replaced first and becomes "@B@", which the pass for
    // the second name then turns into "b".
    EXPECT_EQ(SubstituteNames("@A@", "@B@", "b"), "b");
}

// Covers only the TEST_P cases; the plain tests of the same suite name run once without it.
INSTANTIATE_TEST_SUITE_P(BothKernels, GradingTexts, PYLO_BOTH_IMPLEMENTATIONS);

} // namespace
} // namespace pylo::engine
