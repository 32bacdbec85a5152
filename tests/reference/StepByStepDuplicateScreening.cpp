#include "StepByStepScreening.h"
#include "data/ReferenceDatabase.h"
#include "engine/DuplicateScreening.h"
#include "engine/RowReading.h"

#include <algorithm>

// Every pair of items compared directly, every code, ingredient and rule read
// from the database when the comparison needs it.

namespace pylo::reference {

namespace {

std::vector<std::int32_t> entriesOf(data::ReferenceDatabase& db, std::int32_t drugCode)
{
    std::vector<std::int32_t> entries { drugCode };
    for (const auto& row : db.ingredientRowsOf(drugCode)) {
        if (row.drugclass == 0) {
            entries.push_back(row.ingredient);
        }
    }
    return entries;
}

// The length of the longest prefix of both codes with a rule whose routes both items take, or 0.
std::size_t longestRule(data::ReferenceDatabase& db, const std::string& a, std::int32_t routeA, const std::string& b,
                        std::int32_t routeB)
{
    std::size_t best = 0;
    for (std::size_t length : engine::kAtcLevelLengths) {
        if (length > a.size() || length > b.size() || a.compare(0, length, b, 0, length) != 0) {
            break;
        }
        const auto row = db.firstDuplicateGroup(a.substr(0, length));
        if (!row) {
            continue;
        }
        const std::int32_t routes = engine::duplicateRoutesOf(*row);
        if ((routes & routeA) != 0 && (routes & routeB) != 0) {
            best = length;
        }
    }
    return best;
}

} // namespace

void ScreenDuplicates(data::ReferenceDatabase& db, std::span<const engine::PrescriptionItem> prescription,
                      std::vector<engine::DuplicateFinding>& findings)
{
    findings.clear();
    const auto listedBefore = [&](std::size_t k) {
        return std::any_of(
            prescription.begin(), prescription.begin() + static_cast<std::ptrdiff_t>(k),
            [&](const engine::PrescriptionItem& item) { return item.drugCode == prescription[k].drugCode; });
    };
    for (std::size_t i = 0; i < prescription.size(); ++i) {
        for (std::size_t j = i + 1; j < prescription.size(); ++j) {
            engine::DuplicateFinding finding;
            finding.position1 = static_cast<std::int32_t>(i + 1);
            finding.position2 = static_cast<std::int32_t>(j + 1);
            if (listedBefore(i)) {
                continue;
            }
            if (prescription[i].drugCode == prescription[j].drugCode) {
                finding.kind = engine::DuplicateKind::SameIngredient;
                finding.sharedCodes = { prescription[i].drugCode };
                findings.push_back(std::move(finding));
                continue;
            }
            if (listedBefore(j)) {
                continue;
            }
            const auto entriesI = entriesOf(db, prescription[i].drugCode);
            const auto entriesJ = entriesOf(db, prescription[j].drugCode);
            for (std::int32_t entry : entriesI) {
                if (std::ranges::find(entriesJ, entry) != entriesJ.end()
                    && std::ranges::find(finding.sharedCodes, entry) == finding.sharedCodes.end()) {
                    finding.sharedCodes.push_back(entry);
                }
            }
            if (!finding.sharedCodes.empty()) {
                finding.kind = engine::DuplicateKind::SameIngredient;
                findings.push_back(std::move(finding));
                continue;
            }
            std::string bestPrefix;
            for (const auto& a : db.atcCodesOf(prescription[i].drugCode)) {
                for (const auto& b : db.atcCodesOf(prescription[j].drugCode)) {
                    const std::size_t length = longestRule(db, a, prescription[i].route, b, prescription[j].route);
                    if (length > bestPrefix.size()) {
                        bestPrefix = a.substr(0, length);
                    }
                }
            }
            if (!bestPrefix.empty()) {
                finding.kind = engine::DuplicateKind::SameGroup;
                finding.atcPrefix = bestPrefix;
                findings.push_back(std::move(finding));
            }
        }
    }
}

std::vector<std::string> DuplicateGroupsOf(data::ReferenceDatabase& db, std::int32_t drugCode)
{
    std::vector<std::string> prefixes;
    for (const auto& code : db.atcCodesOf(drugCode)) {
        for (std::size_t length : engine::kAtcLevelLengths) {
            if (length > code.size()) {
                break;
            }
            const auto row = db.firstDuplicateGroup(code.substr(0, length));
            if (row && (engine::duplicateRoutesOf(*row) & engine::kAllRoutes) != 0
                && std::ranges::find(prefixes, row->atcprefix) == prefixes.end()) {
                prefixes.push_back(row->atcprefix);
            }
        }
    }
    return prefixes;
}

} // namespace pylo::reference
