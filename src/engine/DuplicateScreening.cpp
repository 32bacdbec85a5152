#include "engine/DuplicateScreening.h"

#include "engine/ReferenceIndex.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

// Rather than comparing every pair of items, each drug is filed under every
// entry it holds (its code, its ingredients) and every rule prefix it falls
// under; only the drugs filed together are pairs. A prescription of 2,499
// distinct drugs thus costs a sort, not three million comparisons, and one
// drug listed 2,499 times gives 2,498 findings, not three million.

namespace pylo::engine {

namespace {

struct Filed
{
    std::int32_t key = 0; // an entry code, or a rule's number
    std::int32_t position = 0;
    auto operator<=>(const Filed&) const = default;
};

constexpr std::int32_t kIngredientRank = -100;

struct Candidate
{
    std::int32_t position1 = 0;
    std::int32_t position2 = 0;
    std::int32_t rank = 0; // kIngredientRank, else minus the prefix length: the finding kept sorts first
    const ReferenceIndex::DuplicateRule* rule = nullptr;
};

const std::vector<std::int32_t>& ingredientsOf(const ReferenceIndex& index, std::int32_t drugCode)
{
    const auto& list = index.ingredientsOf(drugCode);
    if (list.error != ReferenceIndex::kNoError) {
        index.throwError(list.error);
    }
    return list.values;
}

// The sorted filing's runs: every pair of positions within one key.
template<typename OnPair> void pairsWithinKeys(std::vector<Filed>& filed, OnPair onPair)
{
    std::ranges::sort(filed);
    filed.erase(std::unique(filed.begin(), filed.end()), filed.end());
    for (std::size_t first = 0; first < filed.size();) {
        std::size_t last = first + 1;
        while (last < filed.size() && filed[last].key == filed[first].key) {
            ++last;
        }
        for (std::size_t i = first; i < last; ++i) {
            for (std::size_t j = i + 1; j < last; ++j) {
                onPair(filed[first].key, filed[i].position, filed[j].position);
            }
        }
        first = last;
    }
}

// The rules an item falls under, each with a route the item may take.
template<typename OnRule> void rulesOf(const ReferenceIndex& index, const PrescriptionItem& item, OnRule onRule)
{
    std::string prefix;
    for (const std::string& code : index.atcCodesOf(item.drugCode)) {
        for (std::size_t length : kAtcLevelLengths) {
            if (length > code.size()) {
                break;
            }
            prefix.assign(code, 0, length);
            const auto* rule = index.duplicateRule(prefix);
            if (rule == nullptr) {
                continue;
            }
            if (rule->routesError != ReferenceIndex::kNoError) {
                index.throwError(rule->routesError);
            }
            if ((rule->routes & item.route) != 0) {
                onRule(rule, static_cast<std::int32_t>(length));
            }
        }
    }
}

} // namespace

void ScreenDuplicates(const ReferenceIndex& index, std::span<const PrescriptionItem> prescription,
                      std::vector<DuplicateFinding>& findings)
{
    findings.clear();
    std::vector<Candidate> candidates;

    // Distinct drugs are compared through their first items; each later item
    // of a drug is a duplicate of that first one.
    std::unordered_map<std::int32_t, std::int32_t> firstPositions;
    std::vector<std::size_t> firstItems;
    for (std::size_t i = 0; i < prescription.size(); ++i) {
        const auto position = static_cast<std::int32_t>(i + 1);
        const auto [first, added] = firstPositions.try_emplace(prescription[i].drugCode, position);
        if (added) {
            firstItems.push_back(i);
        } else {
            candidates.push_back({ first->second, position, kIngredientRank, nullptr });
        }
    }

    std::vector<Filed> byEntry;
    for (std::size_t i : firstItems) {
        const auto position = static_cast<std::int32_t>(i + 1);
        byEntry.push_back({ prescription[i].drugCode, position });
        for (std::int32_t ingredient : ingredientsOf(index, prescription[i].drugCode)) {
            byEntry.push_back({ ingredient, position });
        }
    }
    pairsWithinKeys(byEntry, [&](std::int32_t, std::int32_t p, std::int32_t q) {
        candidates.push_back({ p, q, kIngredientRank, nullptr });
    });

    if (index.hasDuplicateRules()) {
        // Rules are numbered as they are met; the number stands for the rule in the filing.
        std::unordered_map<const ReferenceIndex::DuplicateRule*, std::int32_t> numbers;
        std::vector<const ReferenceIndex::DuplicateRule*> rules;
        std::vector<std::int32_t> lengths;
        std::vector<Filed> byRule;
        for (std::size_t i : firstItems) {
            rulesOf(index, prescription[i], [&](const ReferenceIndex::DuplicateRule* rule, std::int32_t length) {
                const auto [found, added] = numbers.try_emplace(rule, static_cast<std::int32_t>(rules.size()));
                if (added) {
                    rules.push_back(rule);
                    lengths.push_back(length);
                }
                byRule.push_back({ found->second, static_cast<std::int32_t>(i + 1) });
            });
        }
        pairsWithinKeys(byRule, [&](std::int32_t rule, std::int32_t p, std::int32_t q) {
            const auto number = static_cast<std::size_t>(rule);
            candidates.push_back({ p, q, -lengths[number], rules[number] });
        });
    }

    std::ranges::sort(candidates, {}, [](const Candidate& c) { return std::tuple(c.position1, c.position2, c.rank); });
    for (std::size_t c = 0; c < candidates.size();) {
        const Candidate& best = candidates[c];
        std::size_t next = c + 1;
        while (next < candidates.size() && candidates[next].position1 == best.position1
               && candidates[next].position2 == best.position2) {
            ++next;
        }
        DuplicateFinding finding { best.position1, best.position2, DuplicateKind::SameGroup, {}, {} };
        const PrescriptionItem& first = prescription[static_cast<std::size_t>(best.position1 - 1)];
        const PrescriptionItem& second = prescription[static_cast<std::size_t>(best.position2 - 1)];
        if (best.rule != nullptr) {
            finding.atcPrefix = best.rule->facts.atcPrefix;
        } else if (first.drugCode == second.drugCode) {
            finding.kind = DuplicateKind::SameIngredient;
            finding.sharedCodes = { first.drugCode };
        } else {
            finding.kind = DuplicateKind::SameIngredient;
            const auto& secondIngredients = ingredientsOf(index, second.drugCode);
            const auto shared = [&](std::int32_t entry) {
                return entry == second.drugCode
                    || std::ranges::find(secondIngredients, entry) != secondIngredients.end();
            };
            const auto add = [&](std::int32_t entry) {
                if (shared(entry) && std::ranges::find(finding.sharedCodes, entry) == finding.sharedCodes.end()) {
                    finding.sharedCodes.push_back(entry);
                }
            };
            add(first.drugCode);
            for (std::int32_t ingredient : ingredientsOf(index, first.drugCode)) {
                add(ingredient);
            }
        }
        findings.push_back(std::move(finding));
        c = next;
    }
}

std::vector<std::string> DuplicateGroupsOf(const ReferenceIndex& index, std::int32_t drugCode)
{
    std::vector<std::string> prefixes;
    const PrescriptionItem item { drugCode, kAllRoutes };
    rulesOf(index, item, [&](const ReferenceIndex::DuplicateRule* rule, std::int32_t) {
        if (std::ranges::find(prefixes, rule->facts.atcPrefix) == prefixes.end()) {
            prefixes.push_back(rule->facts.atcPrefix);
        }
    });
    return prefixes;
}

} // namespace pylo::engine
