/*
 * Checks how the panels of a review turn into the rows of a printed summary. printedPanelsOf takes
 * a Review and flattens its four tabs into one list of panels, and collectPrintRows sorts such a
 * list into reaction, drug-drug, drug-food and duplicate rows. The tests cover the two steps
 * apart, so the panel lists given to collectPrintRows are written by hand in screen order.
 */
#include "engine/SummaryRows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pylo::engine {
namespace {

using ::testing::ElementsAre;

// The history drug and the symptom are the same in each panel, so a row with an empty history drug
// shows that collectPrintRows left it out.
PrintedPanel reaction(const std::string& name, const std::string& drug, const std::string& number = "1")
{
    PrintedPanel panel;
    panel.name = name;
    panel.sNumber = number;
    panel.sDrugName = drug;
    panel.sParDrugName = "青霉素";
    panel.sSymptom = "药疹;";
    return panel;
}

TEST(collectPrintRows, ReactionsKeepTheScreenOrderAndTheNumbersTheScreenShows)
{
    // On screen the newest panel (nplp2, number 3) stands on top.
    const std::vector<PrintedPanel> panels { reaction("nplp2", "C", "3"), reaction("nplp1", "B", "2"),
                                             reaction("NPLP0", "A", "1") };
    const data::PrintRows rows = collectPrintRows(CheckKind::Group, panels);
    // The number is joined to the drug as "3" + ". " + "C" and is not counted anew from the
    // position: the first row prints 3. The upper-case NPLP0 counts as a reaction like the others.
    EXPECT_THAT(rows.reactions,
                ElementsAre(data::ReactionPrintRow { "3. C", "青霉素", "药疹;" },
                            data::ReactionPrintRow { "2. B", "青霉素", "药疹;" },
                            data::ReactionPrintRow { "1. A", "青霉素", "药疹;" }));
}

TEST(collectPrintRows, SingleReviewPrintsNoHistoryDrug)
{
    const data::PrintRows rows = collectPrintRows(CheckKind::Single, { reaction("nplp0", "A") });
    EXPECT_THAT(rows.reactions, ElementsAre(data::ReactionPrintRow { "1. A", "", "药疹;" }));
}

TEST(collectPrintRows, PanelKindComesFromTheNameAndOthersAreSkipped)
{
    // Interaction panels leave sNumber empty because their number already stands in sDrugName. The
    // last two values, "x" and "y", must not reach the printed row.
    PrintedPanel dd { "Npld1", "", "1. A 和 B", "速现", "严重", "确证，已充分证实", "    warn", "x", "y" };
    PrintedPanel df { "nplf1", "", "1. A 和 酒", "迟现", "中等", "不确定，仅见报道", "  food", "", "" };
    PrintedPanel dup { "npdu1", "", "1. A 和 C", "无", "严重", "确证，已充分证实", "相同成分：甲", "", "" };
    PrintedPanel other { "slbBox1", "", "stray", "", "", "", "", "", "" };
    // The kinds are mixed on purpose: each panel has to find its list by its name, whatever its
    // place in the input.
    const data::PrintRows rows = collectPrintRows(CheckKind::Group, { other, df, dup, dd, reaction("nplp0", "A") });
    EXPECT_THAT(rows.drugDrug,
                ElementsAre(data::InteractionPrintRow { "1. A 和 B", "速现", "严重", "确证，已充分证实", "    warn" }));
    EXPECT_THAT(rows.drugFood,
                ElementsAre(data::InteractionPrintRow { "1. A 和 酒", "迟现", "中等", "不确定，仅见报道", "  food" }));
    EXPECT_EQ(rows.reactions.size(), 1U);
    EXPECT_THAT(
        rows.duplicates,
        ElementsAre(data::InteractionPrintRow { "1. A 和 C", "无", "严重", "确证，已充分证实", "相同成分：甲" }));
}

InteractionPanel interaction(const std::string& name, const std::string& drug)
{
    InteractionPanel panel;
    panel.name = name;
    panel.sDrugName = drug;
    return panel;
}

// Within a tab the panel added last comes first, so npld2 precedes npld1. The tabs follow in a
// fixed order: drug-drug, drug-food, reactions, duplicates.
TEST(printedPanelsOf, VisitsEachTabTopToBottom)
{
    Review review;
    review.drugDrugPanels = { interaction("npld1", "2. X"), interaction("npld2", "1. Y") };
    review.drugFoodPanels = { interaction("nplf1", "1. F") };
    ReactionPanel first;
    first.name = "nplp0";
    first.sDrugName = "R0";
    first.sNumber = "1";
    ReactionPanel second = first;
    second.name = "nplp1";
    second.sDrugName = "R1";
    second.sNumber = "2";
    review.reactionPanels = { first, second };
    DuplicatePanel older;
    older.name = "npdu1";
    older.sDrugName = "2. D";
    DuplicatePanel newer = older;
    newer.name = "npdu2";
    newer.sDrugName = "1. E";
    review.duplicatePanels = { older, newer };
    std::vector<std::string> names;
    for (const PrintedPanel& panel : printedPanelsOf(review)) {
        names.push_back(panel.name + ":" + panel.sNumber + panel.sDrugName);
    }
    EXPECT_THAT(
        names,
        ElementsAre("npld2:1. Y", "npld1:2. X", "nplf1:1. F", "nplp1:2R1", "nplp0:1R0", "npdu2:1. E", "npdu1:2. D"));
}

} // namespace
} // namespace pylo::engine
