/*
 * Ties each card to the review record through a fresh uuid, so that later feedback on a card can
 * be traced to its finding. A card's origin is looked up among the panel names: a hit marks that
 * finding and adds the override reasons, a miss adds a notice to the record. Suggestions are built
 * from the draft orders of the call.
 */
#include "CdsFeedback.h"

#include "RecordWriter.h"

#include <set>

namespace pylo::serve {

namespace {

using json = nlohmann::ordered_json;

// Suggestions to cancel the draft orders among the drugs of a drug-drug finding.
json cancelSuggestions(const engine::InteractionPanel& panel, const CdsReview& call)
{
    json suggestions = json::array();
    // An order is offered once even when both drugs of the finding have the same name. A reference
    // that ends in '/' has no id, so there is nothing a delete action could name.
    std::set<std::string> offered;
    for (const std::string& name : { panel.sParam1, panel.sParam2 }) {
        for (const auto& order : call.orders) {
            if (order.name != name || order.reference.ends_with('/') || !offered.insert(order.reference).second) {
                continue;
            }
            suggestions.push_back({ { "label", "取消医嘱：" + order.label },
                                    { "uuid", newUuid() },
                                    { "actions",
                                      json::array({ { { "type", "delete" },
                                                      { "description", "取消“" + order.label + "”的医嘱草稿" },
                                                      { "resourceId", json::array({ order.reference }) } } }) } });
        }
    }
    return suggestions;
}

} // namespace

// record.findings must already hold one entry for each panel, in the same order, since a position
// in panels is used as an index into it.
void addFeedbackFields(json& cards, const std::vector<std::string>& origins, const CdsReview& call,
                       const engine::Review& review, const std::vector<std::string>& panels, ReviewRecord& record,
                       const std::vector<OverrideReason>& reasons)
{
    json codings = json::array();
    for (const auto& reason : reasons) {
        codings.push_back(
            { { "system", kOverrideReasonSystem }, { "code", reason.code }, { "display", reason.display } });
    }
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const std::string uuid = newUuid();
        // The card is rebuilt rather than extended so that uuid comes first; the other members
        // move over in their old order.
        json card = { { "uuid", uuid } };
        for (auto& [key, value] : cards[i].items()) {
            card[key] = std::move(value);
        }
        const std::string origin = i < origins.size() ? origins[i] : std::string();
        // panels.size() stands for "no finding". It is also the result for an empty origin, which
        // is not searched for.
        std::size_t finding = panels.size();
        for (std::size_t k = 0; k < panels.size() && !origin.empty(); ++k) {
            if (panels[k] == origin) {
                finding = k;
                break;
            }
        }
        if (finding == panels.size()) {
            // Notices go to the end, so the positions of the findings stay valid for the cards
            // still to come.
            record.findings.push_back({ "notice", "", "", "", card.value("indicator", std::string()), uuid,
                                        card.value("summary", std::string()) });
        } else {
            record.findings[finding].cardUuid = uuid;
            card["overrideReasons"] = codings;
            for (const auto& panel : review.drugDrugPanels) {
                if (panel.name == origin) {
                    if (json suggestions = cancelSuggestions(panel, call); !suggestions.empty()) {
                        // CDS Hooks asks for a selection behaviour wherever there are suggestions;
                        // with this one the user takes one or none.
                        card["selectionBehavior"] = "at-most-one";
                        card["suggestions"] = std::move(suggestions);
                    }
                }
            }
        }
        cards[i] = std::move(card);
    }
}

} // namespace pylo::serve
