/*
 * Finds the pairs of prescription items that duplicate each other, by a shared drug or ingredient
 * code or by a shared rule of the duplicategroup table, and lists the rules one drug falls under.
 * Both entry points load the rules afresh and then name a rule by its index in that list.
 * Screening settles the rules of each distinct item first, from its ATC codes and route, and then
 * walks the pairs, where a shared code goes ahead of a shared group. The listing for one drug has
 * no item route to test, so it asks only whether a rule covers a route at all.
 */
#include "StepByStepScreening.h"
#include "data/FieldValue.h"
#include "data/ReferenceDatabase.h"
#include "engine/DuplicateScreening.h"
#include "engine/RowReading.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

// Every pair of items compared directly, every code and ingredient read from
// the database when the comparison needs it; each rule asked in turn whether
// an item falls under it.

namespace pylo::reference {

namespace {

struct LoadedRule
{
    data::DuplicateGroupRow row;
    std::vector<data::DuplicateGroupMember> members;
    // Length of the shortest prefix in the rule, so a higher level means a narrower rule: prefixes
    // of 4 and 5 characters give 4. Prefixes owned by an earlier rule count here too.
    std::size_t level = 0;
};

struct Rules
{
    std::vector<LoadedRule> rules; // the first row of each atcprefix, in row order
    std::map<std::string, std::size_t> owners; // prefix -> the first rule naming it
    // The atcprefix texts already seen, by which loadRules drops later rows that repeat one.
    std::set<std::string> keys;
};

Rules loadRules(data::ReferenceDatabase& db)
{
    Rules loaded;
    // Without the table there are no rules, and screening can still find shared codes.
    if (!db.hasTable("duplicategroup")) {
        return loaded;
    }
    db.scanTable("duplicategroup", { "atcprefix", "groupname", "drugoral", "drugtopical", "drugsystemic" },
                 [&](const std::vector<data::FieldValue>& values) {
                     LoadedRule rule;
                     rule.row.atcprefix = data::fieldAsText(values[0]);
                     // Leaves the callback for this row only; the scan goes on with the next.
                     if (!loaded.keys.insert(rule.row.atcprefix).second) {
                         return;
                     }
                     rule.row.groupname = data::fieldAsText(values[1]);
                     // The route flags are copied by position, so the three route columns must
                     // stay last and in this order in the scan's column list.
                     std::copy(values.begin() + 2, values.end(), rule.row.routeFlags.begin());
                     rule.members = engine::duplicateMembersOf(rule.row.atcprefix);
                     rule.level = rule.members.front().prefix.size();
                     for (const auto& member : rule.members) {
                         rule.level = std::min(rule.level, member.prefix.size());
                         // The rule is not in the list yet, so the list's size is the index it is
                         // about to get. An owner already entered is kept, which gives a prefix
                         // named twice to the earlier rule.
                         loaded.owners.try_emplace(member.prefix, loaded.rules.size());
                     }
                     loaded.rules.push_back(std::move(rule));
                 });
    return loaded;
}

// Codes of the drug itself, then those of its ingredient rows with drugclass 0. Repeated codes are
// kept; the callers cope with them.
std::vector<std::string> atcCodesWithIngredients(data::ReferenceDatabase& db, std::int32_t drugCode)
{
    std::vector<std::string> codes = db.atcCodesOf(drugCode);
    for (const auto& row : db.ingredientRowsOf(drugCode)) {
        if (row.drugclass == 0) {
            for (auto& code : db.atcCodesOf(row.ingredient)) {
                codes.push_back(std::move(code));
            }
        }
    }
    return codes;
}

// The longest prefix of rule k that the code starts with, or none.
const data::DuplicateGroupMember* longestMember(const Rules& rules, std::size_t k, const std::string& code)
{
    const data::DuplicateGroupMember* longest = nullptr;
    for (const auto& member : rules.rules[k].members) {
        // The owner lookup cannot fail, because loadRules enters every member's prefix. A prefix
        // owned by another rule is passed over here.
        if (code.starts_with(member.prefix) && rules.owners.at(member.prefix) == k
            && (longest == nullptr || member.prefix.size() > longest->prefix.size())) {
            longest = &member;
        }
    }
    return longest;
}

// The rules (their numbers) an item falls under on its route.
std::vector<std::size_t> rulesOfItem(data::ReferenceDatabase& db, const Rules& rules,
                                     const engine::PrescriptionItem& item)
{
    std::vector<std::size_t> under;
    const auto codes = atcCodesWithIngredients(db, item.drugCode);
    for (std::size_t k = 0; k < rules.rules.size(); ++k) {
        for (const auto& code : codes) {
            const auto* member = longestMember(rules, k, code);
            if (member == nullptr) {
                continue;
            }
            // Routes set on the member replace those of the rule's row. Only the longest matching
            // prefix is asked: if a 5-character one excludes the item's route, a 4-character one
            // that allows it does not help for this code.
            const std::int32_t routes
                = member->routes != 0 ? member->routes : engine::duplicateRoutesOf(rules.rules[k].row);
            if ((routes & item.route) != 0) {
                under.push_back(k);
                // One matching code is enough, and stopping here lists the rule once.
                break;
            }
        }
    }
    return under;
}

// Picks the shared rule with the highest level, so level 5 wins over level 3. On equal levels the
// smaller atcprefix wins, which keeps the choice independent of row order.
std::optional<std::size_t> closestShared(const Rules& rules, const std::vector<std::size_t>& a,
                                         const std::vector<std::size_t>& b)
{
    std::optional<std::size_t> closest;
    for (std::size_t k : a) {
        if (std::ranges::find(b, k) == b.end()) {
            continue;
        }
        const auto& rule = rules.rules[k];
        if (!closest || rule.level > rules.rules[*closest].level
            || (rule.level == rules.rules[*closest].level
                && rule.row.atcprefix < rules.rules[*closest].row.atcprefix)) {
            closest = k;
        }
    }
    return closest;
}

// The drug's own code comes first, so a drug can share a code with a product that contains it: 101
// alone and 205 with ingredient 101 share 101.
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

bool sameDrugAndRoute(const engine::PrescriptionItem& a, const engine::PrescriptionItem& b)
{
    return a.drugCode == b.drugCode && a.route == b.route;
}

} // namespace

void ScreenDuplicates(data::ReferenceDatabase& db, std::span<const engine::PrescriptionItem> prescription,
                      std::vector<engine::DuplicateFinding>& findings)
{
    findings.clear();
    const Rules rules = loadRules(db);
    // True when an earlier item has the same drug and route. The same drug on another route counts
    // as a new item.
    const auto listedBefore = [&](std::size_t k) {
        return std::any_of(
            prescription.begin(), prescription.begin() + static_cast<std::ptrdiff_t>(k),
            [&](const engine::PrescriptionItem& item) { return sameDrugAndRoute(item, prescription[k]); });
    };
    // Repeated items keep an empty entry here, so the pair loop must not read theirs.
    std::vector<std::vector<std::size_t>> itemRules(prescription.size());
    for (std::size_t i = 0; i < prescription.size(); ++i) {
        if (!listedBefore(i)) {
            itemRules[i] = rulesOfItem(db, rules, prescription[i]);
        }
    }
    for (std::size_t i = 0; i < prescription.size(); ++i) {
        if (listedBefore(i)) {
            continue;
        }
        for (std::size_t j = i + 1; j < prescription.size(); ++j) {
            engine::DuplicateFinding finding;
            finding.position1 = static_cast<std::int32_t>(i + 1);
            finding.position2 = static_cast<std::int32_t>(j + 1);
            const bool repeat = sameDrugAndRoute(prescription[i], prescription[j]);
            // A repeat is paired only with its first listing. For items A, B, A the pairs examined
            // are 1-2 and 1-3; 2-3 is skipped because A was already compared with B.
            if (!repeat && listedBefore(j)) {
                continue;
            }
            // For a repeat the first listing's rules stand in for both sides, as its own entry was
            // left empty.
            const auto closest = closestShared(rules, itemRules[i], repeat ? itemRules[i] : itemRules[j]);
            if (closest) {
                finding.atcPrefix = rules.rules[*closest].row.atcprefix;
            }
            if (prescription[i].drugCode == prescription[j].drugCode) {
                finding.sharedCodes = { prescription[i].drugCode };
            } else {
                const auto entriesI = entriesOf(db, prescription[i].drugCode);
                const auto entriesJ = entriesOf(db, prescription[j].drugCode);
                for (std::int32_t entry : entriesI) {
                    // The second search keeps a code from being reported twice when a drug's
                    // entries repeat it.
                    if (std::ranges::find(entriesJ, entry) != entriesJ.end()
                        && std::ranges::find(finding.sharedCodes, entry) == finding.sharedCodes.end()) {
                        finding.sharedCodes.push_back(entry);
                    }
                }
            }
            // An exact repeat needs no route check. A pair with a shared code whose routes do not
            // go together can still be reported below as a shared group.
            if (!finding.sharedCodes.empty()
                && (repeat || engine::routesMayDuplicate(prescription[i].route, prescription[j].route))) {
                finding.kind = engine::DuplicateKind::SameIngredient;
                findings.push_back(std::move(finding));
            } else if (closest) {
                finding.kind = engine::DuplicateKind::SameGroup;
                // Codes may have been collected before the routes ruled them out, and a group
                // finding carries none.
                finding.sharedCodes.clear();
                findings.push_back(std::move(finding));
            }
        }
    }
}

std::vector<std::string> DuplicateGroupsOf(data::ReferenceDatabase& db, std::int32_t drugCode)
{
    const Rules rules = loadRules(db);
    std::vector<std::string> prefixes;
    for (const auto& code : atcCodesWithIngredients(db, drugCode)) {
        // The rules of this code, broadest first: by the shortest of their prefixes the code starts with.
        std::vector<std::pair<std::size_t, std::size_t>> byLength;
        for (std::size_t k = 0; k < rules.rules.size(); ++k) {
            std::optional<std::size_t> shortest;
            for (const auto& member : rules.rules[k].members) {
                if (code.starts_with(member.prefix) && rules.owners.at(member.prefix) == k
                    && (!shortest || member.prefix.size() < *shortest)) {
                    shortest = member.prefix.size();
                }
            }
            if (shortest) {
                byLength.emplace_back(*shortest, k);
            }
        }
        // The sort is stable, so rules whose shortest matching prefixes are equally long stay in
        // row order.
        std::ranges::stable_sort(byLength, {}, &std::pair<std::size_t, std::size_t>::first);
        for (const auto& [length, k] : byLength) {
            // Never null here: byLength holds only rules with an owned prefix that matches this
            // code. The shortest match sets the order, the longest sets the routes.
            const auto* member = longestMember(rules, k, code);
            const std::int32_t routes
                = member->routes != 0 ? member->routes : engine::duplicateRoutesOf(rules.rules[k].row);
            const std::string& prefix = rules.rules[k].row.atcprefix;
            // A rule with no route at all is left out, and one found through an earlier code keeps
            // its earlier place.
            if ((routes & engine::kAllRoutes) != 0 && std::ranges::find(prefixes, prefix) == prefixes.end()) {
                prefixes.push_back(prefix);
            }
        }
    }
    return prefixes;
}

} // namespace pylo::reference
