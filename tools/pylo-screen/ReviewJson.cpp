#include "ReviewJson.h"

#include "engine/GradingTexts.h"

namespace pylo::screen {

namespace {

using nlohmann::ordered_json;

ordered_json interactionPanelToJson(const engine::InteractionPanel& panel)
{
    return { { "name", panel.name },       { "sDrugName", panel.sDrugName }, { "sRate", panel.sRate },
             { "sGrade", panel.sGrade },   { "sDoc", panel.sDoc },           { "sContent", panel.sContent },
             { "iParam1", panel.iParam1 }, { "iParam2", panel.iParam2 },     { "sParam1", panel.sParam1 },
             { "sParam2", panel.sParam2 } };
}

ordered_json reactionPanelToJson(const engine::ReactionPanel& panel, engine::CheckKind kind)
{
    ordered_json object = { { "name", panel.name }, { "sNumber", panel.sNumber }, { "sDrugName", panel.sDrugName } };
    // Only the group review's panel class shows the history drug.
    if (kind == engine::CheckKind::Group) {
        object["sParDrugName"] = panel.sParDrugName;
    }
    object["sSymptom"] = panel.sSymptom;
    object["iParam1"] = panel.iParam1;
    object["iParam2"] = panel.iParam2;
    object["iParam3"] = panel.iParam3;
    object["sParam1"] = panel.sParam1;
    object["sParam2"] = panel.sParam2;
    object["sParam3"] = panel.sParam3;
    return object;
}

template<typename T> ordered_json optionalToJson(const std::optional<T>& value)
{
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

template<typename Panel, typename ToJson>
ordered_json panelsToJson(const std::vector<Panel>& creationOrder, ToJson toJson)
{
    ordered_json panels = ordered_json::array();
    for (const auto& panel : engine::OnScreenOrder(creationOrder)) {
        panels.push_back(toJson(panel));
    }
    return panels;
}

} // namespace

ordered_json reviewToJson(const engine::Review& review)
{
    ordered_json object;
    object["review"] = review.iCheckKind == engine::CheckKind::Group ? "group" : "single";
    object["status"] = optionalToJson(review.status);
    object["error"] = optionalToJson(review.error);
    object["docLevel"] = review.iDocLevel;
    object["docLevelName"] = engine::GetDocLevelName(review.iDocLevel);
    object["iDDCount"] = review.iDDCount;
    object["iDFCount"] = review.iDFCount;
    object["iParCount"] = review.iParCount;
    object["printEnabled"] = review.printEnabled;
    object["captions"] = { { "TabSheet1", optionalToJson(review.captions.TabSheet1) },
                           { "TabSheet2", optionalToJson(review.captions.TabSheet2) },
                           { "TabSheet3", optionalToJson(review.captions.TabSheet3) } };

    object["drugDrug"] = panelsToJson(review.drugDrugPanels, interactionPanelToJson);
    object["drugFood"] = panelsToJson(review.drugFoodPanels, interactionPanelToJson);
    object["reactions"] = panelsToJson(review.reactionPanels, [&review](const engine::ReactionPanel& panel) {
        return reactionPanelToJson(panel, review.iCheckKind);
    });
    return object;
}

} // namespace pylo::screen
