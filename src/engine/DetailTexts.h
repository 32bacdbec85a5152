#pragma once

#include "engine/ReviewRecords.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pylo::data {
class ReferenceDatabase;
}

namespace pylo::engine {

enum class InteractionPartner
{
    Drug, // a drug-drug panel
    Food // a drug-food panel
};

// What an interaction report takes from its panel and the result window.
struct InteractionDetailInput
{
    InteractionPartner partner = InteractionPartner::Drug;
    CheckKind iCheckKind = CheckKind::Group;
    std::int32_t iParam1 = 0;
    std::int32_t iParam2 = 0;
    std::string sParam1;
    std::string sParam2;
    std::string sRate;
    std::string sGrade;
    std::string sDoc;
    Grading grading;
};

// The texts of an interaction report window. Line breaks are "\r".
struct InteractionDetail
{
    std::string caption;
    std::string drug1Title;
    std::string drug1Class;
    std::string drug2Title;
    // Unset: the party-2 class line keeps its empty caption (single drug-drug review).
    std::optional<std::string> drug2Class;
    std::string rate;
    std::string grade;
    std::string doc;
    Grading grading; // the codes of rate, grade and doc
    // Result, mechanism, management, discussion, literature: eight blanks and
    // the text with the names filled in, or empty when the row is missing.
    std::array<std::string, 5> sections;
    std::string allContent;
    bool operator==(const InteractionDetail&) const = default;
};

// Reads the report afresh from the reference database.
InteractionDetail buildInteractionDetail(data::ReferenceDatabase& db, const InteractionDetailInput& input);

// The report input of a result panel: the window, the printout and the
// service's cards all open the same report of it.
InteractionDetailInput interactionDetailInputOf(const InteractionPanel& panel, CheckKind kind,
                                                InteractionPartner partner);

// What an adverse-reaction report takes from its panel.
struct ReactionDetailInput
{
    CheckKind kind = CheckKind::Group; // group: TNewParZPanel, single: TNewParSPanel
    std::int32_t iParam1 = 0;
    std::int32_t iParam2 = 0;
    std::int32_t iParam3 = 0;
    std::string sDrugName;
    std::string sParDrugName; // group only
    std::string sParam3; // group only: other-reaction text
};

struct ReactionDetail
{
    std::string caption;
    std::string rcDrug;
    std::string parDrug; // empty in a single review
    std::string symptoms;
    std::string related; // eight blanks and the list, or empty
    std::string discussion;
    std::string literature;
    std::string allContent;
    bool operator==(const ReactionDetail&) const = default;
};

ReactionDetail buildReactionDetail(data::ReferenceDatabase& db, const ReactionDetailInput& input);

// The report input of a reaction panel; the history drug and the other-reaction
// text belong to a group review only.
ReactionDetailInput reactionDetailInputOf(const ReactionPanel& panel, CheckKind kind);

// The text without leading and trailing characters of code 32 or less.
std::string trimReportText(std::string_view text);

} // namespace pylo::engine
