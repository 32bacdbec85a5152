/*
 * Checks the report texts that buildInteractionDetail and buildReactionDetail assemble from an
 * input and the rows stored for a pair of classes. Each database test first fills a
 * FixtureDatabase, then opens it, builds the detail and compares titles, sections, caption or the
 * joined text. Much of it turns on the order of the two classes, which decides whose name a stored
 * text or placeholder gets. trimReportText works on plain strings and needs no database.
 */
#include "engine/DetailTexts.h"

#include "FixtureDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pylo::engine {
namespace {

// The indent in front of a section that has text. A section without a stored text stays "" and
// gets no indent.
const std::string kBlanks(8, ' ');

// The drug names stay the same whatever the classes are, so a test that swaps the classes can tell
// which name followed which class.
InteractionDetailInput drugDrug(std::int32_t class1, std::int32_t class2, CheckKind kind = CheckKind::Group)
{
    InteractionDetailInput input;
    input.iCheckKind = kind;
    input.iParam1 = class1;
    input.iParam2 = class2;
    input.sParam1 = "华法林";
    input.sParam2 = "氟康唑";
    input.sRate = "迟现";
    input.sGrade = "严重";
    input.sDoc = "确证，已充分证实";
    return input;
}

TEST(InteractionDetail, ClassLinesAndNamesFollowTheOrderOfTheClasses)
{
    struct Case
    {
        const char* name;
        std::int32_t class1;
        std::int32_t class2;
        const char* drug1Class;
        const char* drug2Class;
        const char* result;
    };
    // CN1 goes with the smaller class. With 3 and 8 drug 1 takes CN1 and fills "@A@"; with 8 and 3
    // it takes CN2 and fills "@B@". Equal classes go the same way as descending ones, so 5 and 5
    // must give the swapped result.
    const Case cases[] = {
        { "ascending", 3, 8, "--属于 抗凝药", "--属于 唑类", "华法林 with 氟康唑" },
        { "descending", 8, 3, "--属于 唑类", "--属于 抗凝药", "氟康唑 with 华法林" },
        { "equal", 5, 5, "--属于 唑类", "--属于 抗凝药", "氟康唑 with 华法林" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FixtureDatabase fixture;
        fixture.interactionText(c.class1, c.class2, "CN1", "抗凝药")
            .interactionText(c.class1, c.class2, "CN2", "唑类")
            .interactionText(c.class1, c.class2, "EFF", "@A@ with @B@");
        auto db = fixture.open();
        const InteractionDetail detail = buildInteractionDetail(*db, drugDrug(c.class1, c.class2));
        EXPECT_EQ(detail.drug1Title, "华法林");
        EXPECT_EQ(detail.drug1Class, c.drug1Class);
        EXPECT_EQ(detail.drug2Title, "氟康唑");
        EXPECT_EQ(detail.drug2Class, std::optional<std::string>(c.drug2Class));
        EXPECT_EQ(detail.sections[0], kBlanks + c.result);
    }
}

TEST(InteractionDetail, MissingSectionsStayEmptyUnderAllFiveHeadings)
{
    test::FixtureDatabase fixture;
    // Just the first and the last of the five sections get a row, which leaves three empty ones
    // between them.
    fixture.interactionText(1, 2, "EFF", "第一行\r第二行").interactionText(1, 2, "REF", "文献 @B@");
    auto db = fixture.open();
    const InteractionDetail detail = buildInteractionDetail(*db, drugDrug(1, 2));
    EXPECT_EQ(detail.sections[0], kBlanks + "第一行\r第二行");
    EXPECT_EQ(detail.sections[1], "");
    EXPECT_EQ(detail.sections[2], "");
    EXPECT_EQ(detail.sections[3], "");
    EXPECT_EQ(detail.sections[4], kBlanks + "文献 氟康唑");
    // A heading ends with one "\r" and its section with two, except the last. An empty section
    // therefore shows as three "\r" in a row.
    EXPECT_EQ(detail.allContent,
              "结果：\r" + kBlanks + "第一行\r第二行\r\r机理：\r\r\r处理：\r\r\r讨论：\r\r\r文献：\r" + kBlanks
                  + "文献 氟康唑");
    // Missing class names leave the prefix alone.
    EXPECT_EQ(detail.drug1Class, "--属于 ");
    EXPECT_EQ(detail.rate, "迟现");
    EXPECT_EQ(detail.caption, "药物与药物相互作用报告 --组药审查 ");
}

TEST(InteractionDetail, SingleReviewLeavesTheSecondClassLineUntouched)
{
    test::FixtureDatabase fixture;
    fixture.interactionTexts(1, 2, "抗凝药", "唑类");
    auto db = fixture.open();
    const InteractionDetail detail = buildInteractionDetail(*db, drugDrug(1, 2, CheckKind::Single));
    EXPECT_EQ(detail.drug1Class, "--属于 抗凝药");
    // No value is different from an empty one here: a single review has no second class line to
    // set, while the food report sets it to "".
    EXPECT_FALSE(detail.drug2Class.has_value());
    EXPECT_EQ(detail.caption, "药物与药物相互作用报告 --单药审查 ");
}

TEST(InteractionDetail, FoodIsTheSecondPartyByItsClassName)
{
    struct Case
    {
        std::int32_t class1;
        std::int32_t class2;
        const char* result;
    };
    // The food has class 900 in both cases. Against class 4 it is the larger one and its name is
    // in CN2; against 950 it is the smaller one and its name is in CN1.
    for (const Case& c : { Case { 4, 900, "华法林 and 酒精" }, Case { 950, 900, "酒精 and 华法林" } }) {
        SCOPED_TRACE(c.class1);
        test::FixtureDatabase fixture;
        fixture.interactionText(c.class1, c.class2, "CN1", c.class1 < c.class2 ? "抗凝药" : "酒精")
            .interactionText(c.class1, c.class2, "CN2", c.class1 < c.class2 ? "酒精" : "抗凝药")
            .interactionText(c.class1, c.class2, "EFF", "@A@ and @B@");
        auto db = fixture.open();
        InteractionDetailInput input = drugDrug(c.class1, c.class2);
        input.partner = InteractionPartner::Food;
        // The food's title has to come from the class name, so this text must not turn up in the
        // result.
        input.sParam2 = "unused";
        const InteractionDetail detail = buildInteractionDetail(*db, input);
        EXPECT_EQ(detail.drug2Title, "酒精");
        EXPECT_EQ(detail.drug2Class, std::optional<std::string>(""));
        EXPECT_EQ(detail.sections[0], kBlanks + c.result);
        EXPECT_EQ(detail.caption, "药物与食物相互作用报告 --组药审查 ");
    }
}

TEST(ReactionDetail, GroupReviewNamesBothDrugsAndAppendsTheOtherReactionText)
{
    test::FixtureDatabase fixture;
    // Of the three related drugs, 12 has an empty name and drops out of the list without leaving a
    // comma. Drug 13 has two names, and the one stored under "00" is taken although "01" was added
    // first.
    fixture.reactionText(9, 4, "CN1", "青霉素类")
        .reactionText(9, 4, "CN2", "头孢类")
        .reactionText(9, 4, "DIS", "@A@ 与 @B@ 交叉")
        .relatedDrug(11, 9, 4)
        .relatedDrug(12, 9, 4)
        .relatedDrug(13, 9, 4)
        .mainName(11, "00", "阿莫西林")
        .mainName(12, "00", "")
        .mainName(13, "01", "别名")
        .mainName(13, "00", "头孢拉定");
    auto db = fixture.open();
    ReactionDetailInput input { CheckKind::Group, 9, 4, 1, "头孢呋辛", "青霉素", "皮疹" };
    // The symptom value 1 stands for the other reaction, whose free text is appended after its
    // label.
    const ReactionDetail detail = buildReactionDetail(*db, input);
    EXPECT_EQ(detail.rcDrug, "头孢呋辛");
    EXPECT_EQ(detail.parDrug, "青霉素");
    EXPECT_EQ(detail.symptoms, "其它反应.皮疹");
    EXPECT_EQ(detail.related, kBlanks + "阿莫西林,头孢拉定");
    // With class1 > class2 "@A@" still takes the CN1 name.
    EXPECT_EQ(detail.discussion, kBlanks + "青霉素类 与 头孢类 交叉");
    EXPECT_EQ(detail.literature, "");
    EXPECT_EQ(detail.allContent,
              "其它结构相关药物：\r" + kBlanks + "阿莫西林,头孢拉定\r\r讨论：\r" + kBlanks
                  + "青霉素类 与 头孢类 交叉\r\r文献：\r");
    EXPECT_EQ(detail.caption, "药物不良反应报道 --组药审查 ");
}

TEST(ReactionDetail, SingleReviewHasNoHistoryDrugAndNoRelatedList)
{
    test::FixtureDatabase fixture;
    auto db = fixture.open();
    // 6 is 2 + 4, which yields two reaction texts. The bit 1 for the other reaction is not set,
    // and its free text does not appear.
    ReactionDetailInput input { CheckKind::Single, 1, 2, 6, "头孢呋辛", "ignored", "ignored" };
    const ReactionDetail detail = buildReactionDetail(*db, input);
    EXPECT_EQ(detail.parDrug, "");
    EXPECT_EQ(detail.symptoms, "恶心，呕吐，腹泻；贫血，或血常规不正常；");
    EXPECT_EQ(detail.related, "");
    EXPECT_EQ(detail.caption, "药物不良反应报道 --单药审查 ");
}

TEST(trimReportText, RemovesControlCharactersAndBlanksAtBothEndsOnly)
{
    // The blank and the "\r" inside the text stay, while the mixed run of "\r" and tab at the end
    // goes as a whole.
    EXPECT_EQ(trimReportText("        正文 内部\r第二行\r\r\t"), "正文 内部\r第二行");
    EXPECT_EQ(trimReportText(" \r\n "), "");
    EXPECT_EQ(trimReportText("x"), "x");
}

} // namespace
} // namespace pylo::engine
