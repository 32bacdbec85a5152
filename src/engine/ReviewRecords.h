#pragma once

#include "engine/Grading.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pylo::engine {

// A drug-drug or drug-food finding as the result window shows it (a TNewPanel).
struct InteractionPanel
{
    std::string name; // "npld" or "nplf" followed by its creation number
    std::string sDrugName;
    std::string sRate;
    std::string sGrade;
    std::string sDoc;
    Grading grading; // the codes of sRate, sGrade and sDoc
    std::string sContent;
    std::int32_t iParam1 = 0;
    std::int32_t iParam2 = 0;
    std::string sParam1;
    std::string sParam2;
    bool operator==(const InteractionPanel&) const = default;
};

// An adverse-reaction finding: a TNewParZPanel in a group review, a
// TNewParSPanel in a single review (which has no sParDrugName).
struct ReactionPanel
{
    std::string name; // "nplp" followed by its index
    std::string sNumber;
    std::string sDrugName;
    std::string sParDrugName;
    std::string sSymptom;
    std::int32_t iParam1 = 0;
    std::int32_t iParam2 = 0;
    std::int32_t iParam3 = 0;
    std::string sParam1;
    std::string sParam2;
    std::string sParam3;
    bool operator==(const ReactionPanel&) const = default;
};

enum class CheckKind : std::int32_t
{
    Single = 0,
    Group = 1
};

// A caption left unset by a failed review keeps what the window showed before.
struct TabCaptions
{
    std::optional<std::string> TabSheet1;
    std::optional<std::string> TabSheet2;
    std::optional<std::string> TabSheet3;
    bool operator==(const TabCaptions&) const = default;
};

// Everything a review leaves on the result window. Panels are kept in the
// order of creation; the window stacks each new panel on top of the others,
// so on screen they read in reverse (see onScreenOrder).
struct Review
{
    CheckKind iCheckKind = CheckKind::Group;
    std::int32_t iDocLevel = 0;
    std::string reviewedDrug; // a single review: the name of the drug reviewed
    std::optional<std::int32_t> status; // the kernel's, when it returned
    std::optional<std::string> error; // the text handed to the error log
    std::int32_t iDDCount = 0;
    std::int32_t iDFCount = 0;
    std::int32_t iParCount = 0;
    std::vector<InteractionPanel> drugDrugPanels;
    std::vector<InteractionPanel> drugFoodPanels;
    std::vector<ReactionPanel> reactionPanels;
    TabCaptions captions;
    bool printEnabled = false;
    bool operator==(const Review&) const = default;
};

// Top to bottom, as the window stacks them.
template<typename Panel> std::vector<Panel> onScreenOrder(const std::vector<Panel>& creationOrder)
{
    return { creationOrder.rbegin(), creationOrder.rend() };
}

} // namespace pylo::engine
