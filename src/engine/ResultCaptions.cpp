/*
 * Composes the Chinese one-line texts of the result window: a tab's caption, the same caption with
 * a drug's name appended, and the sentence for an empty tab. The functions keep no state, and the
 * reaction tab is the one worded without a documentation level.
 */
#include "engine/ResultCaptions.h"

#include "engine/GradingTexts.h"

namespace pylo::engine {

std::string resultWindowCaption(ResultTab tab, std::int32_t checkKind, std::int32_t docLevel)
{
    const std::string kind = checkKind == static_cast<std::int32_t>(CheckKind::Single) ? "单药审查" : "组药审查";
    switch (tab) {
    case ResultTab::DrugDrug:
        return "药物与药物相互作用摘要 --" + kind + " (确证水平: " + GetDocLevelName(docLevel) + " )";
    case ResultTab::DrugFood:
        return "药物与食物相互作用摘要 --" + kind + " (确证水平: " + GetDocLevelName(docLevel) + " )";
    case ResultTab::Duplicate:
        return "重复用药摘要 --" + kind + " (确证水平: " + GetDocLevelName(docLevel) + " )";
    case ResultTab::Reaction:
        // Falls to the return below the switch, which ignores docLevel; a value outside the
        // enumeration ends there too.
        break;
    }
    return "药物不良反应摘要 --" + kind + " ";
}

std::string withReviewedDrug(const std::string& caption, const std::string& drugName)
{
    if (drugName.empty()) {
        return caption;
    }
    return caption + " —— " + drugName;
}

std::string nothingFoundText(ResultTab tab, const std::string& levelName)
{
    // Without a level name the brackets are dropped too, so no empty pair is shown.
    const std::string level = levelName.empty() ? std::string() : "（确证水平：" + levelName + "）";
    switch (tab) {
    case ResultTab::DrugDrug:
        return "未发现药物与药物相互作用" + level;
    case ResultTab::DrugFood:
        return "未发现药物与食物相互作用" + level;
    case ResultTab::Duplicate:
        return "未发现重复用药" + level;
    case ResultTab::Reaction:
        break;
    }
    return "未发现药物不良反应";
}

} // namespace pylo::engine
