/*
 * Screens a whole prescription against the reference database and fills three lists: drug with
 * drug, drug with food, and drug with past reactions. ScreenGroup reduces the prescription to
 * distinct sorted codes and builds one set of class and route groups, which the two interaction
 * checks share. The reaction check builds its own groups, for the prescription and for the
 * history. Each check first collects hits between groups, then expands them into findings that
 * carry 1-based item positions. The order of the findings follows from the exchange sorts and from
 * the order in which groups are created, so reordering a step changes the output.
 */
#include "StepByStepRules.h"
#include "StepByStepScreening.h"
#include "data/ReferenceDatabase.h"

#include <algorithm>
#include <map>

namespace pylo::reference {

using namespace engine;

namespace {

// Prescription items that share one interaction class and one route value.
struct ClassGroup
{
    std::int32_t drugClass = 0;
    // Tested as a bit mask against the sums of firstSide and secondSide, so it uses the same bits:
    // 1 oral, 2 topical, 4 systemic.
    std::int32_t route = 0;
    std::vector<std::int32_t> members; // positions, in the order added
};

// A class pair that interacts. group1 and group2 are indexes into the group vector, so that vector
// must stay unchanged until the hits are expanded.
struct InteractionHit
{
    std::int32_t drugClass1 = 0;
    std::int32_t drugClass2 = 0;
    std::size_t group1 = 0;
    std::size_t group2 = 0;
};

struct FoodHit
{
    std::int32_t drugClass = 0;
    std::int32_t foodClass = 0;
    std::size_t group = 0;
};

struct ReactionClassGroup
{
    std::int32_t reactionClass = 0;
    std::vector<std::int32_t> members;
};

// Indexes of the two groups, plus the classes and symptom mask taken from the matching row rather
// than from the groups.
struct ReactionHit
{
    std::size_t prescriptionGroup = 0;
    std::size_t historyGroup = 0;
    std::int32_t drugclass1 = 0;
    std::int32_t drugclass2 = 0;
    std::int32_t symptoms = 0;
};

std::vector<std::int32_t> distinctCodes(std::span<const PrescriptionItem> prescription)
{
    std::vector<std::int32_t> codes;
    codes.reserve(prescription.size());
    for (const auto& item : prescription) {
        codes.push_back(item.drugCode);
    }
    sortCodes(codes);
    uniqueCodes(codes);
    return codes;
}

// Expands every (code, class) pair back to all items with that code. With code 7 at positions 1
// (route 1) and 2 (route 2) and class 30, the result is group (30, 1) holding 1 and group (30, 2)
// holding 2. An item whose drug has several classes appears in several groups.
std::vector<ClassGroup> interactionGroups(data::ReferenceDatabase& db, std::span<const PrescriptionItem> prescription,
                                          const std::vector<std::int32_t>& codes)
{
    std::vector<CodeClassPair> pairs;
    for (std::int32_t code : codes) {
        for (std::int32_t drugClass : db.interactionClassesOf(code)) {
            pairs.push_back({ code, drugClass });
        }
    }
    // Makes the groups come out with ascending classes. screenDrugDrug relies on this: it looks up
    // groups i < j as they stand and expects the lower class first.
    sortPairsByClass(pairs);

    std::vector<ClassGroup> groups;
    for (const auto& pair : pairs) {
        for (std::size_t i = 0; i < prescription.size(); ++i) {
            const auto& item = prescription[i];
            if (item.drugCode != pair.drugCode) {
                continue;
            }
            const auto position = static_cast<std::int32_t>(i + 1);
            // All groups are searched, not just the last one, because items of one class can
            // alternate between routes.
            auto group = std::ranges::find_if(
                groups, [&](const ClassGroup& g) { return g.drugClass == pair.drugClass && g.route == item.route; });
            if (group != groups.end()) {
                group->members.push_back(position);
            } else {
                groups.push_back({ pair.drugClass, item.route, { position } });
            }
        }
    }
    return groups;
}

void screenDrugDrug(data::ReferenceDatabase& db, const std::vector<ClassGroup>& groups,
                    std::vector<DrugDrugFinding>& findings)
{
    std::vector<InteractionHit> hits;
    // Written as i + 1 < size because size() - 1 would wrap around for an empty vector. Two groups
    // can have the same class and different routes; the key then holds that class twice.
    for (std::size_t i = 0; i + 1 < groups.size(); ++i) {
        for (std::size_t j = i + 1; j < groups.size(); ++j) {
            // Only (lower, higher) is looked up, and only the first row of the key.
            auto row = db.firstInteraction(groups[i].drugClass, groups[j].drugClass);
            if (!row || row->interactiontype != "D") {
                continue;
            }
            // Both sides are read before either is tested, so an unreadable flag on the second
            // side throws even when the first side does not match. Rows skipped above never have
            // their flags read.
            const std::int32_t side1 = firstSide(*row);
            const std::int32_t side2 = secondSide(*row);
            // One common bit on each side is enough. A side of 5 (oral and systemic) accepts route
            // 1, since 1 & 5 = 1, and rejects route 2, since 2 & 5 = 0.
            if ((groups[i].route & side1) != 0 && (groups[j].route & side2) != 0) {
                hits.push_back({ groups[i].drugClass, groups[j].drugClass, i, j });
            }
        }
    }
    // Every member of one group is paired with every member of the other, so groups of 2 and 3
    // members give 6 findings, ordered by hit, then p, then q.
    for (const auto& hit : hits) {
        for (std::int32_t p : groups[hit.group1].members) {
            for (std::int32_t q : groups[hit.group2].members) {
                findings.push_back({ p, q, hit.drugClass1, hit.drugClass2 });
            }
        }
    }
}

void screenDrugFood(data::ReferenceDatabase& db, const std::vector<ClassGroup>& groups,
                    std::vector<DrugFoodFinding>& findings)
{
    std::vector<FoodHit> hits;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // Unlike the drug-drug check, every matching row of the class counts, not just the first
        // one of a key. The food is the row's second class, and only the first side's route flags
        // are read.
        for (const auto& row : db.interactionsOfClass(groups[g].drugClass)) {
            if (row.interactiontype != "F") {
                continue;
            }
            if ((groups[g].route & firstSide(row)) != 0) {
                hits.push_back({ groups[g].drugClass, row.drugclass2, g });
            }
        }
    }
    for (const auto& hit : hits) {
        for (std::int32_t p : groups[hit.group].members) {
            findings.push_back({ p, hit.drugClass, hit.foodClass });
        }
    }
}

// Groups one side's sorted (code, class) pairs by class. Every pair adds the
// positions of all items with its code; the history side adds each position
// to a group once, the prescription side does not check.
template<typename Item>
std::vector<ReactionClassGroup> reactionGroups(const std::vector<CodeClassPair>& sortedPairs,
                                               std::span<const Item> items, bool addEachPositionOnce)
{
    std::vector<ReactionClassGroup> groups;
    for (const auto& pair : sortedPairs) {
        // Only the last group is compared, so the pairs must already be sorted by class; unsorted
        // input would split one class over several groups.
        if (groups.empty() || groups.back().reactionClass != pair.drugClass) {
            groups.push_back({ pair.drugClass, {} });
        }
        auto& members = groups.back().members;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].drugCode != pair.drugCode) {
                continue;
            }
            const auto position = static_cast<std::int32_t>(i + 1);
            // The history pairs are built per item, not per distinct code. Two history items with
            // the same drug yield the same pair twice, and each pair matches both items, so
            // without this test the members would be 1, 2, 1, 2.
            if (addEachPositionOnce && std::ranges::find(members, position) != members.end()) {
                continue;
            }
            members.push_back(position);
        }
    }
    return groups;
}

// The drug code followed by the ingredients of its class-0 ingredient rows.
class IngredientLists
{
public:
    explicit IngredientLists(data::ReferenceDatabase& db)
        : m_db(db)
    {
    }

    // Builds the list on first use and keeps it. The returned reference stays valid while later
    // calls add entries, because std::map does not move its elements; screenReactions holds two
    // such references at once.
    const std::vector<std::int32_t>& of(std::int32_t drugCode)
    {
        auto found = m_lists.find(drugCode);
        if (found != m_lists.end()) {
            return found->second;
        }
        std::vector<std::int32_t> list { drugCode };
        for (const auto& row : m_db.ingredientRowsOf(drugCode)) {
            if (row.drugclass == 0) {
                list.push_back(row.ingredient);
            }
        }
        return m_lists.emplace(drugCode, std::move(list)).first->second;
    }

private:
    data::ReferenceDatabase& m_db;
    std::map<std::int32_t, std::vector<std::int32_t>> m_lists;
};

// Lists from IngredientLists start with the drug code itself, so two items with the same code
// match even if neither has ingredient rows.
bool shareAnEntry(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b)
{
    return std::ranges::any_of(a, [&](std::int32_t x) { return std::ranges::find(b, x) != b.end(); });
}

// Groups both sides by reaction class, looks up each class combination, then expands the hits in
// one of two ways, depending on whether both classes are 0.
void screenReactions(data::ReferenceDatabase& db, std::span<const PrescriptionItem> prescription,
                     const std::vector<std::int32_t>& codes, std::span<const HistoryItem> history,
                     std::vector<ReactionFinding>& findings)
{
    std::vector<CodeClassPair> prescriptionPairs;
    for (std::int32_t code : codes) {
        for (std::int32_t reactionClass : db.reactionClassesOf(code)) {
            prescriptionPairs.push_back({ code, reactionClass });
        }
    }
    std::vector<CodeClassPair> historyPairs;
    for (const auto& item : history) {
        for (std::int32_t reactionClass : db.reactionClassesOf(item.drugCode)) {
            historyPairs.push_back({ item.drugCode, reactionClass });
        }
    }
    sortPairsByClass(prescriptionPairs);
    sortPairsByClass(historyPairs);
    const auto prescriptionGroups = reactionGroups(prescriptionPairs, prescription, false);
    const auto historyGroups = reactionGroups(historyPairs, history, true);

    std::vector<ReactionHit> hits;
    for (std::size_t a = 0; a < prescriptionGroups.size(); ++a) {
        for (std::size_t b = 0; b < historyGroups.size(); ++b) {
            auto row = db.firstReaction(prescriptionGroups[a].reactionClass, historyGroups[b].reactionClass);
            if (row) {
                // The symptom flags are converted for every row found, also for the pair of
                // classes 0 that does not use the mask, so an unreadable flag there still throws.
                hits.push_back({ a, b, row->drugclass1, row->drugclass2, symptomsReadAsText(*row) });
            }
        }
    }

    IngredientLists ingredients(db);
    for (const auto& hit : hits) {
        const auto& groupA = prescriptionGroups[hit.prescriptionGroup];
        const auto& groupB = historyGroups[hit.historyGroup];
        if (groupA.reactionClass != 0 || groupB.reactionClass != 0) {
            for (std::int32_t w : groupB.members) {
                // Keeps only symptoms that the patient had and the row lists: 40 (32 + 8) & 12 (8
                // + 4) = 8. Positions are 1-based, hence w - 1.
                const std::int32_t common = history[static_cast<std::size_t>(w - 1)].symptoms & hit.symptoms;
                if (common == 0) {
                    continue;
                }
                for (std::int32_t p : groupA.members) {
                    findings.push_back({ p, w, hit.drugclass1, hit.drugclass2, common });
                }
            }
            continue;
        }
        // Both classes 0: the same drug, or a shared ingredient, given again.
        for (std::int32_t w : groupB.members) {
            const auto& historyItem = history[static_cast<std::size_t>(w - 1)];
            for (std::int32_t p : groupA.members) {
                const auto& historyList = ingredients.of(historyItem.drugCode);
                const auto& prescriptionList = ingredients.of(prescription[static_cast<std::size_t>(p - 1)].drugCode);
                if (shareAnEntry(historyList, prescriptionList)) {
                    // Reports classes 0 and the history item's full symptom set, not masked with
                    // the row's symptoms.
                    findings.push_back({ p, w, 0, 0, historyItem.symptoms });
                }
            }
        }
    }
}

} // namespace

// Returns 0 when the screening ran and kEmptyPrescriptionStatus when there was nothing to screen.
// The checks append directly to result, so an exception from a later one leaves the earlier lists
// filled.
std::int32_t ScreenGroup(data::ReferenceDatabase& db, std::span<const PrescriptionItem> prescription,
                         std::span<const HistoryItem> history, GroupScreeningResult& result)
{
    // Comes before the early return, so findings from a previous call are also cleared for an
    // empty prescription.
    result = {};
    if (prescription.empty()) {
        return kEmptyPrescriptionStatus;
    }
    const std::vector<std::int32_t> codes = distinctCodes(prescription);
    const std::vector<ClassGroup> groups = interactionGroups(db, prescription, codes);
    screenDrugDrug(db, groups, result.drugDrug);
    screenDrugFood(db, groups, result.drugFood);
    if (!history.empty()) {
        screenReactions(db, prescription, codes, history, result.reactions);
    }
    return 0;
}

} // namespace pylo::reference
