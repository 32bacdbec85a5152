#pragma once

#include "engine/Grading.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ranges>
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

// A duplicate-therapy finding (the fourth tab). In a single review a panel
// names one group the drug belongs to, and the second drug is empty.
struct DuplicatePanel
{
    std::string name; // "npdu" followed by its creation number
    std::string sDrugName; // "1. A 和 B"
    std::string sKind; // "相同成分" or "同组药物"
    std::string sShared; // the shared ingredients, or the ATC prefix and the group's name
    std::string sRate;
    std::string sGrade;
    std::string sDoc;
    Grading grading;
    std::string sContent; // sKind, "：", sShared
    std::string sAtcPrefix; // the rule's prefix; empty for a same-ingredient finding
    std::int32_t iPosition1 = 0; // prescription positions; 0 in a single review
    std::int32_t iPosition2 = 0;
    std::string sParam1; // the two drugs' names
    std::string sParam2;
    bool operator==(const DuplicatePanel&) const = default;
};

// A dose finding (the fifth tab). In a single review a panel states one of
// the drug's rules, and the position is 0.
struct DosePanel
{
    std::string name; // "npds" followed by its creation number
    std::string sDrugName; // "1. 甲氨蝶呤"
    std::string sKind; // "剂量", "频次", "肾功能", "年龄", "妊娠" or "哺乳"
    std::string sGrade;
    std::string sDoc;
    Grading grading;
    std::string sContent; // what was prescribed against the limit, or the rule
    std::string sRuleId;
    std::string sWhy; // the rule's texts
    std::string sMan;
    std::string sRef;
    std::int32_t iPosition = 0;
    std::string sParam1; // the drug's name
    bool operator==(const DosePanel&) const = default;
};

// A dose check that could not be made, for want of the patient's or the order's data.
struct DoseNotCheckedEntry
{
    std::string sDrugName;
    std::string sKind;
    std::string sReason; // "未给出年龄"
    std::int32_t iPosition = 0;
    bool operator==(const DoseNotCheckedEntry&) const = default;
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
    std::optional<std::string> TabSheet4; // duplicate therapy
    std::optional<std::string> TabSheet5; // doses and the patient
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
    std::int32_t iDupCount = 0;
    std::int32_t iDoseCount = 0;
    std::vector<InteractionPanel> drugDrugPanels;
    std::vector<InteractionPanel> drugFoodPanels;
    std::vector<ReactionPanel> reactionPanels;
    std::vector<DuplicatePanel> duplicatePanels;
    std::vector<DosePanel> dosingPanels;
    std::vector<DoseNotCheckedEntry> dosingNotChecked; // in prescription order
    // The creatinine clearance the dose check used, and whether it was computed.
    std::optional<double> crClMlMin;
    bool crClComputed = false;
    TabCaptions captions;
    bool printEnabled = false;
    bool operator==(const Review&) const = default;
};

// Top to bottom, as the window stacks them: a view, the panels are not copied.
template<typename Panel> auto onScreenOrder(const std::vector<Panel>& creationOrder)
{
    return std::views::reverse(creationOrder);
}
template<typename Panel> void onScreenOrder(std::vector<Panel>&&) = delete; // the view would outlive them

} // namespace pylo::engine
