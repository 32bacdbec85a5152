/*
 * Compares resultWindowCaption with literal captions for chosen combinations of tab, check kind
 * and level. The match is exact, so the trailing blanks are part of the expected text.
 */
#include "engine/ResultCaptions.h"

#include <gtest/gtest.h>

namespace pylo::engine {
namespace {

struct CaptionCase
{
    const char* name;
    ResultTab tab;
    // Kind 0 gives the single wording; 1 and 7 both give the group wording.
    std::int32_t checkKind;
    // Levels outside the worded range, here 0 and 6, keep the brackets and leave two blanks where
    // the wording would stand. Reaction captions have no brackets, whatever the level.
    std::int32_t docLevel;
    const char* expected;
};

TEST(resultWindowCaption, NamesTheTabTheKindAndTheLevelWording)
{
    const CaptionCase cases[] = {
        { "group drug-drug, level 3", ResultTab::DrugDrug, 1, 3,
          "药物与药物相互作用摘要 --组药审查 (确证水平: 基本确定，未充分证实 )" },
        { "single drug-food, level 5", ResultTab::DrugFood, 0, 5,
          "药物与食物相互作用摘要 --单药审查 (确证水平: 确定，已充分证实 )" },
        { "level 0 leaves the wording out", ResultTab::DrugDrug, 1, 0,
          "药物与药物相互作用摘要 --组药审查 (确证水平:  )" },
        { "level 6 leaves the wording out", ResultTab::DrugFood, 1, 6,
          "药物与食物相互作用摘要 --组药审查 (确证水平:  )" },
        { "single reactions name no level", ResultTab::Reaction, 0, 3, "药物不良反应摘要 --单药审查 " },
        { "group reactions name no level", ResultTab::Reaction, 1, 1, "药物不良反应摘要 --组药审查 " },
        { "duplicates name the level", ResultTab::Duplicate, 1, 3,
          "重复用药摘要 --组药审查 (确证水平: 基本确定，未充分证实 )" },
        { "any kind but single reads as group", ResultTab::DrugDrug, 7, 1,
          "药物与药物相互作用摘要 --组药审查 (确证水平: 不确定，仅见报道 )" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resultWindowCaption(c.tab, c.checkKind, c.docLevel), c.expected);
    }
}

} // namespace
} // namespace pylo::engine
