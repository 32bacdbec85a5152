/*
 * Builds a review as an nlohmann tree and dumps it as one compact line. Small helpers turn each
 * kind of panel into an object, panelsJson() gathers them into arrays, and nlohmannReviewJson()
 * puts the whole together. The tree type keeps keys in insertion order, so the order of the
 * statements and initialisers is the order of the output, and moving one changes the text.
 */
#include "NlohmannReviewJson.h"

#include "engine/GradingTexts.h"

#include <nlohmann/json.hpp>

namespace pylo::test {

namespace {

using nlohmann::ordered_json;

// An empty optional becomes null, so its key still appears. Both branches are spelled as
// ordered_json to give the conditional one type.
template<typename T> ordered_json optionalJson(const std::optional<T>& value)
{
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

ordered_json interactionJson(const engine::InteractionPanel& panel)
{
    // A braced list whose entries are all pairs starting with a string becomes an object, not an
    // array.
    return { { "name", panel.name },       { "sDrugName", panel.sDrugName }, { "sRate", panel.sRate },
             { "sGrade", panel.sGrade },   { "sDoc", panel.sDoc },           { "sContent", panel.sContent },
             { "iParam1", panel.iParam1 }, { "iParam2", panel.iParam2 },     { "sParam1", panel.sParam1 },
             { "sParam2", panel.sParam2 } };
}

ordered_json reactionJson(const engine::ReactionPanel& panel, engine::CheckKind kind)
{
    ordered_json object = { { "name", panel.name }, { "sNumber", panel.sNumber }, { "sDrugName", panel.sDrugName } };
    // Only group reviews carry this key. It has to be added at this point to land between
    // sDrugName and sSymptom; for a single review it is absent, not null.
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

ordered_json duplicateJson(const engine::DuplicatePanel& panel)
{
    return { { "name", panel.name },
             { "sDrugName", panel.sDrugName },
             { "sKind", panel.sKind },
             { "sShared", panel.sShared },
             { "sRate", panel.sRate },
             { "sGrade", panel.sGrade },
             { "sDoc", panel.sDoc },
             { "sContent", panel.sContent },
             { "sAtcPrefix", panel.sAtcPrefix },
             { "sParam1", panel.sParam1 },
             { "sParam2", panel.sParam2 },
             { "iPosition1", panel.iPosition1 },
             { "iPosition2", panel.iPosition2 } };
}

ordered_json doseJson(const engine::DosePanel& panel)
{
    return { { "name", panel.name },       { "sDrugName", panel.sDrugName }, { "sKind", panel.sKind },
             { "sGrade", panel.sGrade },   { "sDoc", panel.sDoc },           { "sContent", panel.sContent },
             { "sRuleId", panel.sRuleId }, { "sWhy", panel.sWhy },           { "sMan", panel.sMan },
             { "sRef", panel.sRef },       { "sParam1", panel.sParam1 },     { "iPosition", panel.iPosition } };
}

// Walks the panels backwards, so the last one created comes first: A, B, C is written as C, B, A.
// The callable supplies the conversion for the panel type.
template<typename Panel, typename ToJson>
ordered_json panelsJson(const std::vector<Panel>& creationOrder, ToJson toJson)
{
    // Starting from an explicit array makes an empty list print as [] where a default value would
    // print null.
    ordered_json panels = ordered_json::array();
    for (auto panel = creationOrder.rbegin(); panel != creationOrder.rend(); ++panel) {
        panels.push_back(toJson(*panel));
    }
    return panels;
}

} // namespace

std::string nlohmannReviewJson(const engine::Review& review)
{
    ordered_json object;
    // Any kind other than Group is written as "single".
    object["review"] = review.iCheckKind == engine::CheckKind::Group ? "group" : "single";
    object["status"] = optionalJson(review.status);
    object["error"] = optionalJson(review.error);
    object["docLevel"] = review.iDocLevel;
    object["docLevelName"] = engine::GetDocLevelName(review.iDocLevel);
    object["iDDCount"] = review.iDDCount;
    object["iDFCount"] = review.iDFCount;
    object["iParCount"] = review.iParCount;
    object["iDupCount"] = review.iDupCount;
    object["iDoseCount"] = review.iDoseCount;
    object["printEnabled"] = review.printEnabled;
    // All five captions are listed in every review; one without a value is null.
    object["captions"] = { { "TabSheet1", optionalJson(review.captions.TabSheet1) },
                           { "TabSheet2", optionalJson(review.captions.TabSheet2) },
                           { "TabSheet3", optionalJson(review.captions.TabSheet3) },
                           { "TabSheet4", optionalJson(review.captions.TabSheet4) },
                           { "TabSheet5", optionalJson(review.captions.TabSheet5) } };
    object["drugDrug"] = panelsJson(review.drugDrugPanels, interactionJson);
    object["drugFood"] = panelsJson(review.drugFoodPanels, interactionJson);
    // panelsJson() passes just the panel, so the lambda adds the check kind that reactionJson()
    // also needs.
    object["reactions"] = panelsJson(review.reactionPanels, [&](const engine::ReactionPanel& panel) {
        return reactionJson(panel, review.iCheckKind);
    });
    object["duplicates"] = panelsJson(review.duplicatePanels, duplicateJson);
    object["dosing"] = panelsJson(review.dosingPanels, doseJson);
    // Set before the loop so that a review without entries still gets []. Unlike the panels, these
    // entries keep their stored order.
    object["dosingNotChecked"] = ordered_json::array();
    for (const auto& entry : review.dosingNotChecked) {
        object["dosingNotChecked"].push_back({ { "sDrugName", entry.sDrugName },
                                               { "sKind", entry.sKind },
                                               { "sReason", entry.sReason },
                                               { "iPosition", entry.iPosition } });
    }
    object["crClMlMin"] = optionalJson(review.crClMlMin);
    // The source depends on the value being present: without a clearance it is null, whatever
    // crClComputed says. With one, the flag chooses between "Cockcroft-Gault" and "given".
    object["crClSource"]
        = review.crClMlMin ? ordered_json(review.crClComputed ? "Cockcroft-Gault" : "given") : ordered_json(nullptr);
    // Bytes that are not UTF-8 become U+FFFD, as the writer does.
    return object.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

} // namespace pylo::test
