#include "engine/DuplicateScreening.h"

#include "engine/ReferenceIndex.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

// Rather than comparing every pair of items, each drug is filed under every
// entry it holds (its code, its ingredients) and every rule it falls under;
// only the drugs filed together are pairs. A prescription of 2,499
// distinct drugs thus costs a sort, not three million comparisons, and one
// drug listed 2,499 times gives 2,498 findings, not three million.

namespace pylo::engine {

namespace {

using Rule = ReferenceIndex::DuplicateRule;

struct Filed
{
    std::int32_t key = 0; // an entry code, or a rule's number
    std::int32_t position = 0;
    auto operator<=>(const Filed&) const = default;
};

struct Candidate
{
    std::int32_t position1 = 0;
    std::int32_t position2 = 0;
    bool sameIngredient = false;
    // A same-group candidate's rule; a same-ingredient one's where known, the
    // rule both items fall under.
    const Rule* rule = nullptr;
};

// Whether rule a is a closer group than rule b (a missing rule is the farthest).
bool closer(const Rule* a, const Rule* b)
{
    if (a == nullptr || b == nullptr) {
        return a != nullptr && b == nullptr;
    }
    if (a->level != b->level) {
        return a->level > b->level;
    }
    return a->facts.atcPrefix < b->facts.atcPrefix;
}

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

// The rules an item falls under, each with a route the item may take. Of a
// rule's prefixes, the longest one a code starts with decides the routes.
template<typename OnRule> void rulesOf(const ReferenceIndex& index, const PrescriptionItem& item, OnRule onRule)
{
    std::string prefix;
    std::vector<ReferenceIndex::DuplicateMember> hits;
    const auto ofCode = [&](const std::string& code) {
        hits.clear();
        for (std::size_t length : kAtcLevelLengths) {
            if (length > code.size()) {
                break;
            }
            prefix.assign(code, 0, length);
            const auto* member = index.duplicateMember(prefix);
            if (member == nullptr) {
                continue;
            }
            if (member->rule->routesError != ReferenceIndex::kNoError) {
                index.throwError(member->rule->routesError);
            }
            auto same = std::ranges::find(hits, member->rule, &ReferenceIndex::DuplicateMember::rule);
            if (same != hits.end()) {
                *same = *member;
            } else {
                hits.push_back(*member);
            }
        }
        for (const auto& hit : hits) {
            const std::int32_t routes = hit.routes != 0 ? hit.routes : hit.rule->routes;
            if ((routes & item.route) != 0) {
                onRule(hit.rule);
            }
        }
    };
    for (const std::string& code : index.atcCodesOf(item.drugCode)) {
        ofCode(code);
    }
    for (std::int32_t ingredient : ingredientsOf(index, item.drugCode)) {
        for (const std::string& code : index.atcCodesOf(ingredient)) {
            ofCode(code);
        }
    }
}

// The drug itself when both items are one drug; else the entries (code,
// ingredients) of the first that the second holds too, in the first's order.
std::vector<std::int32_t> sharedEntries(const ReferenceIndex& index, const PrescriptionItem& first,
                                        const PrescriptionItem& second)
{
    if (first.drugCode == second.drugCode) {
        return { first.drugCode };
    }
    std::vector<std::int32_t> shared;
    const auto& secondIngredients = ingredientsOf(index, second.drugCode);
    const auto add = [&](std::int32_t entry) {
        const bool inSecond
            = entry == second.drugCode || std::ranges::find(secondIngredients, entry) != secondIngredients.end();
        if (inSecond && std::ranges::find(shared, entry) == shared.end()) {
            shared.push_back(entry);
        }
    };
    add(first.drugCode);
    for (std::int32_t ingredient : ingredientsOf(index, first.drugCode)) {
        add(ingredient);
    }
    return shared;
}

std::int64_t drugAndRoute(const PrescriptionItem& item)
{
    return (static_cast<std::int64_t>(item.drugCode) << 32) | static_cast<std::uint32_t>(item.route);
}

} // namespace

bool routesMayDuplicate(std::int32_t route1, std::int32_t route2)
{
    const auto topicalOnly = [](std::int32_t route) {
        return route == kTopicalRoute;
    };
    const auto neverTopical = [](std::int32_t route) {
        return (route & kTopicalRoute) == 0;
    };
    return !(topicalOnly(route1) && neverTopical(route2)) && !(topicalOnly(route2) && neverTopical(route1));
}

void ScreenDuplicates(const ReferenceIndex& index, std::span<const PrescriptionItem> prescription,
                      std::vector<DuplicateFinding>& findings)
{
    findings.clear();
    if (index.hasDuplicateRules()) {
        index.checkDuplicateRulesReadable();
    }
    std::vector<Candidate> candidates;
    const auto routeOf = [&](std::int32_t position) {
        return prescription[static_cast<std::size_t>(position - 1)].route;
    };

    // Distinct drugs on distinct routes are compared through their first
    // items; each later item of a drug on a route is a duplicate of that first one.
    std::unordered_map<std::int64_t, std::int32_t> firstPositions;
    std::vector<std::size_t> firstItems;
    std::vector<std::pair<std::int32_t, std::int32_t>> repeats;
    for (std::size_t i = 0; i < prescription.size(); ++i) {
        const auto position = static_cast<std::int32_t>(i + 1);
        const auto [first, added] = firstPositions.try_emplace(drugAndRoute(prescription[i]), position);
        if (added) {
            firstItems.push_back(i);
        } else {
            repeats.emplace_back(first->second, position);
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
        if (routesMayDuplicate(routeOf(p), routeOf(q))) {
            candidates.push_back({ p, q, true, nullptr });
        }
    });

    // The closest rule of each first item, for the grade of its repeats.
    std::vector<const Rule*> closestRules(prescription.size() + 1, nullptr);
    if (index.hasDuplicateRules()) {
        // Rules are numbered as they are met; the number stands for the rule in the filing.
        std::unordered_map<const Rule*, std::int32_t> numbers;
        std::vector<const Rule*> rules;
        std::vector<Filed> byRule;
        for (std::size_t i : firstItems) {
            const auto position = static_cast<std::int32_t>(i + 1);
            rulesOf(index, prescription[i], [&](const Rule* rule) {
                const auto [found, added] = numbers.try_emplace(rule, static_cast<std::int32_t>(rules.size()));
                if (added) {
                    rules.push_back(rule);
                }
                byRule.push_back({ found->second, position });
                if (closer(rule, closestRules[i + 1])) {
                    closestRules[i + 1] = rule;
                }
            });
        }
        pairsWithinKeys(byRule, [&](std::int32_t rule, std::int32_t p, std::int32_t q) {
            candidates.push_back({ p, q, false, rules[static_cast<std::size_t>(rule)] });
        });
    }
    for (const auto& [first, later] : repeats) {
        candidates.push_back({ first, later, true, closestRules[static_cast<std::size_t>(first)] });
    }

    // Within a pair: a same-ingredient candidate first, then the closest rule.
    std::ranges::sort(candidates, [](const Candidate& a, const Candidate& b) {
        if (a.position1 != b.position1 || a.position2 != b.position2) {
            return std::tie(a.position1, a.position2) < std::tie(b.position1, b.position2);
        }
        if (a.sameIngredient != b.sameIngredient) {
            return a.sameIngredient;
        }
        return closer(a.rule, b.rule);
    });
    for (std::size_t c = 0; c < candidates.size();) {
        const Candidate& best = candidates[c];
        const Rule* closest = best.rule;
        std::size_t next = c + 1;
        while (next < candidates.size() && candidates[next].position1 == best.position1
               && candidates[next].position2 == best.position2) {
            if (closer(candidates[next].rule, closest)) {
                closest = candidates[next].rule;
            }
            ++next;
        }
        DuplicateFinding finding { best.position1, best.position2, DuplicateKind::SameGroup, {}, {} };
        if (closest != nullptr) {
            finding.atcPrefix = closest->facts.atcPrefix;
        }
        if (best.sameIngredient) {
            finding.kind = DuplicateKind::SameIngredient;
            finding.sharedCodes = sharedEntries(index, prescription[static_cast<std::size_t>(best.position1 - 1)],
                                                prescription[static_cast<std::size_t>(best.position2 - 1)]);
        }
        findings.push_back(std::move(finding));
        c = next;
    }
}

std::vector<std::string> DuplicateGroupsOf(const ReferenceIndex& index, std::int32_t drugCode)
{
    std::vector<std::string> prefixes;
    if (!index.hasDuplicateRules()) {
        return prefixes;
    }
    index.checkDuplicateRulesReadable();
    const PrescriptionItem item { drugCode, kAllRoutes };
    rulesOf(index, item, [&](const Rule* rule) {
        if (std::ranges::find(prefixes, rule->facts.atcPrefix) == prefixes.end()) {
            prefixes.push_back(rule->facts.atcPrefix);
        }
    });
    return prefixes;
}

} // namespace pylo::engine
