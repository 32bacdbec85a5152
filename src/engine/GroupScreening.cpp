/*
 * Screens a prescription for drug-drug and drug-food interactions and, against a history, for
 * reactions. ScreenGroup reduces the items to distinct drug codes, looks up the classes of each
 * and gathers the item positions into groups by class. The screenings then match classes against
 * the index's keys and write one finding for each position or pair of positions concerned. Groups
 * must ascend by class, because the key walks only move forward. Positions count from 1
 * throughout, so an item is read at position - 1.
 */
#include "engine/GroupScreening.h"

#include "engine/CodeSorting.h"
#include "engine/ReferenceIndex.h"

#include <algorithm>
#include <bit>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The steps and every output order are those of the row-by-row screening;
// what differs is how each step finds its rows: from the in-memory index, by
// drug code through a position table, and by class through ranges of groups.

namespace pylo::engine {

namespace {

// One membership of a drug in a class; drugClass holds an interaction class or a reaction class,
// depending on the list being built.
struct CodeClassPair
{
    std::int32_t drugClass = 0;
    std::int32_t drugCode = 0;
};

// The positions of each drug code, in input order.
class PositionsByCode
{
public:
    // Codes 30, 10, 30 give m_codes 10, 30, 30 and m_positions 2, 1, 3. The sort has to be stable,
    // or the positions of a repeated code could leave input order and the findings with them.
    template<typename Item> explicit PositionsByCode(std::span<const Item> items)
    {
        std::vector<std::size_t> order(items.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        std::ranges::stable_sort(order, {}, [&](std::size_t i) { return items[i].drugCode; });
        for (std::size_t i : order) {
            m_codes.push_back(items[i].drugCode);
            m_positions.push_back(static_cast<std::int32_t>(i + 1));
        }
    }

    // For the codes 30, 10, 30 this gives positions 1 and 3 for code 30, and an empty span for a
    // code that is not there. The span points into m_positions, so it must not outlive this
    // object.
    std::span<const std::int32_t> positionsOf(std::int32_t code) const
    {
        auto [first, last] = std::equal_range(m_codes.begin(), m_codes.end(), code);
        return { m_positions.data() + (first - m_codes.begin()), static_cast<std::size_t>(last - first) };
    }

private:
    std::vector<std::int32_t> m_codes; // ascending
    std::vector<std::int32_t> m_positions; // the position of each entry of m_codes
};

std::vector<std::int32_t> distinctCodes(std::span<const PrescriptionItem> prescription)
{
    std::vector<std::int32_t> codes;
    codes.reserve(prescription.size());
    for (const auto& item : prescription) {
        codes.push_back(item.drugCode);
    }
    // std::unique drops only neighbouring duplicates, so the codes must be sorted first. A drug
    // left in twice would add its classes twice, and interactionGroups would then enter its
    // positions twice.
    SortCodes(codes);
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

// The first index in [from, keys.size()) whose key is below `bound`, or keys.size().
[[gnu::always_inline]] inline std::size_t firstBelow(const std::vector<std::int32_t>& keys, std::size_t from,
                                                     std::int32_t bound)
{
    const std::size_t count = keys.size();
    std::size_t j = from;
#if defined(__SSE2__)
    const __m128i limit = _mm_set1_epi32(bound);
    // Eight keys are compared per step, and the bound j + 8 <= count keeps both loads inside the
    // vector. The loads are the unaligned kind, as j can start anywhere.
    for (; j + 8 <= count; j += 8) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys.data() + j));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys.data() + j + 4));
        // Bit k of the mask is set when keys[j + k] is below the bound: bits 0 to 3 come from the
        // low half, bits 4 to 7 from the high half. The lowest set bit is thus the first match; a
        // mask of binary 00100100 gives j + 2.
        const int mask = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(low, limit)))
            | (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(high, limit))) << 4);
        if (mask != 0) {
            return j + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
        }
    }
#endif
    // Takes the last keys, fewer than eight, or all of them where SSE2 is not available.
    for (; j < count; ++j) {
        if (keys[j] < bound) {
            return j;
        }
    }
    return count;
}

// The exchange sort by class, giving exactly its permutation: for each i,
// every later pair with a smaller class is swapped into place i. The classes
// are searched apart from the codes, several at a time.
void exchangeSortByClass(std::vector<CodeClassPair>& pairs)
{
    // This order is not that of a stable sort, and it shows in the order of findings. Classes 5,
    // 5, 3 with codes 1, 2, 3 become 3, 5, 5 with codes 3, 2, 1, because the first 5 changes
    // places with the 3; a stable sort would give codes 3, 1, 2.
    const std::size_t count = pairs.size();
    std::vector<std::int32_t> classes(count);
    std::vector<std::int32_t> codes(count);
    for (std::size_t i = 0; i < count; ++i) {
        classes[i] = pairs[i].drugClass;
        codes[i] = pairs[i].drugCode;
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        // After a swap the bound is the new, smaller classes[i]. The search can go on from j + 1,
        // since the entries it passed were not below the old bound and so are not below the new
        // one.
        for (std::size_t j = firstBelow(classes, i + 1, classes[i]); j < count;
             j = firstBelow(classes, j + 1, classes[i])) {
            std::swap(classes[i], classes[j]);
            std::swap(codes[i], codes[j]);
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        pairs[i] = { classes[i], codes[i] };
    }
}

// An error recorded in a list is raised only when that list is used, so unreadable data of a drug
// that is not screened does no harm. The result refers to the list's own values and must not
// outlive them.
const std::vector<std::int32_t>& checked(const ReferenceIndex& index, const ReferenceIndex::CodeList& list)
{
    if (list.error != ReferenceIndex::kNoError) {
        index.throwError(list.error);
    }
    return list.values;
}

// The positions of the items that share one interaction class and one exact route value. Items of
// the same class on different routes form separate groups, so a route test on the group holds for
// all its members.
struct ClassGroup
{
    std::int32_t drugClass = 0;
    std::int32_t route = 0;
    std::vector<std::int32_t> members;
};

// Groups come in ascending class order, so the groups of one class form a range.
struct ClassRange
{
    // The range is half open: the groups of drugClass are those from first up to, but not
    // including, last.
    std::int32_t drugClass = 0;
    std::size_t first = 0;
    std::size_t last = 0;
};

// Sorting the (class, code) pairs brings equal classes together, and each pair then adds its
// drug's positions to the group of their route. If codes 10, 20, 30 at positions 1, 2, 3 share
// class 4 and have routes 1, 2, 1, the groups are class 4 route 1 with 1 and 3, then class 4 route
// 2 with 2. A drug with several classes enters its positions under each.
std::vector<ClassGroup> interactionGroups(const ReferenceIndex& index, std::span<const PrescriptionItem> prescription,
                                          const std::vector<std::int32_t>& codes, const PositionsByCode& positions)
{
    std::vector<CodeClassPair> pairs;
    for (std::int32_t code : codes) {
        for (std::int32_t drugClass : checked(index, index.interactionClassesOf(code))) {
            pairs.push_back({ drugClass, code });
        }
    }
    exchangeSortByClass(pairs);

    std::vector<ClassGroup> groups;
    std::size_t classStart = 0;
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        if (p == 0 || pairs[p].drugClass != pairs[p - 1].drugClass) {
            // Marks where the groups of the new class begin. The search for a route starts here,
            // so it cannot pick a group of an earlier class that has the same route.
            classStart = groups.size();
        }
        for (std::int32_t position : positions.positionsOf(pairs[p].drugCode)) {
            const std::int32_t route = prescription[static_cast<std::size_t>(position - 1)].route;
            auto group = std::find_if(groups.begin() + static_cast<std::ptrdiff_t>(classStart), groups.end(),
                                      [route](const ClassGroup& g) { return g.route == route; });
            if (group != groups.end()) {
                group->members.push_back(position);
            } else {
                groups.push_back({ pairs[p].drugClass, route, { position } });
            }
        }
    }
    return groups;
}

std::vector<ClassRange> classRanges(const std::vector<ClassGroup>& groups)
{
    std::vector<ClassRange> ranges;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (ranges.empty() || ranges.back().drugClass != groups[g].drugClass) {
            ranges.push_back({ groups[g].drugClass, g, g });
        }
        // Each group of the class moves the end on by one: group classes 3, 3, 7 give the ranges 0
        // to 2 and 2 to 3.
        ranges.back().last = g + 1;
    }
    return ranges;
}

// The key points into the index's rows, so a candidate is good only while the index stays
// unchanged.
struct Candidate
{
    std::size_t group2;
    const ReferenceIndex::InteractionKey* key;
};

// The pairs (i, j > i) of groups whose classes have a key, in j order: by
// walking the keys when they are fewer than the groups after i, else by
// walking the groups alongside the keys.
void candidatesOf(std::size_t i, const std::vector<ClassGroup>& groups, const std::vector<ClassRange>& ranges,
                  const ReferenceIndex::InteractionClass& rows, std::vector<Candidate>& candidates)
{
    candidates.clear();
    const std::int32_t drugClass = groups[i].drugClass;
    // Groups after i have a class no smaller than this one, so keys with a lower class2 cannot
    // match and are skipped. The search needs the keys in ascending class2 order.
    auto key = std::ranges::lower_bound(rows.keys, drugClass, {}, &ReferenceIndex::InteractionKey::class2);
    const auto keysLeft = static_cast<std::size_t>(rows.keys.end() - key);
    if (keysLeft < groups.size() - i) {
        for (; key != rows.keys.end(); ++key) {
            auto range = std::ranges::lower_bound(ranges, key->class2, {}, &ClassRange::drugClass);
            if (range == ranges.end() || range->drugClass != key->class2) {
                continue;
            }
            // When the key names the class of group i itself, the range also holds i and perhaps
            // groups before it. Starting at i + 1 leaves those out, so no pair is found twice and
            // no group is paired with itself.
            for (std::size_t j = std::max(range->first, i + 1); j < range->last; ++j) {
                candidates.push_back({ j, &*key });
            }
        }
        // Candidates must come in group order whichever walk was taken, because that order becomes
        // the order of the findings.
        std::ranges::sort(candidates, {}, &Candidate::group2);
        return;
    }
    for (std::size_t j = i + 1; j < groups.size() && key != rows.keys.end(); ++j) {
        while (key != rows.keys.end() && key->class2 < groups[j].drugClass) {
            ++key;
        }
        // The key is not moved on after a match, as the next group may have the same class on
        // another route and needs the same key.
        if (key != rows.keys.end() && key->class2 == groups[j].drugClass) {
            candidates.push_back({ j, &*key });
        }
    }
}

// Works in two passes: the first collects the group pairs that interact, the second writes a
// finding for each member of one with each member of the other. Errors in the rows come up in the
// first pass, before a finding is written. As groups ascend by class, a pair is looked up with its
// smaller class first.
void screenDrugDrug(const ReferenceIndex& index, const std::vector<ClassGroup>& groups,
                    std::vector<DrugDrugFinding>& findings)
{
    const std::vector<ClassRange> ranges = classRanges(groups);
    std::vector<std::pair<std::size_t, std::size_t>> hits;
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i + 1 < groups.size(); ++i) {
        const auto* rows = index.interactionClass(groups[i].drugClass);
        if (rows == nullptr) {
            continue;
        }
        candidatesOf(i, groups, ranges, *rows, candidates);
        for (const auto& candidate : candidates) {
            // Only the first row of the key is examined.
            const auto& row = rows->rows[candidate.key->firstRow];
            // The type is tested before the side errors, so an unreadable side in a row of another
            // type does not stop the screening.
            if (row.type != ReferenceIndex::RowType::DrugDrug) {
                continue;
            }
            if (row.side1Error != ReferenceIndex::kNoError) {
                index.throwError(row.side1Error);
            }
            if (row.side2Error != ReferenceIndex::kNoError) {
                index.throwError(row.side2Error);
            }
            // Routes and sides are bit sets, and one common bit is enough: route 1 meets side 3,
            // while route 4 does not. Both groups must meet their own side of the row.
            if ((groups[i].route & row.side1) != 0 && (groups[candidate.group2].route & row.side2) != 0) {
                hits.emplace_back(i, candidate.group2);
            }
        }
    }
    std::size_t total = 0;
    for (const auto& [first, second] : hits) {
        // A pair of groups with 2 and 3 members gives 6 findings. The sum is the final size, since
        // ScreenGroup hands over an empty vector.
        total += groups[first].members.size() * groups[second].members.size();
    }
    findings.reserve(total);
    for (const auto& [first, second] : hits) {
        const auto& group1 = groups[first];
        const auto& group2 = groups[second];
        for (std::int32_t p : group1.members) {
            for (std::int32_t q : group2.members) {
                findings.push_back({ p, q, group1.drugClass, group2.drugClass });
            }
        }
    }
}

void screenDrugFood(const ReferenceIndex& index, const std::vector<ClassGroup>& groups,
                    std::vector<DrugFoodFinding>& findings)
{
    for (const auto& group : groups) {
        const auto* rows = index.interactionClass(group.drugClass);
        if (rows == nullptr) {
            continue;
        }
        // Every row of the class is read here, so an error recorded for the class as a whole
        // matters. The drug-drug screening looks only at the first row of a key and tests just
        // that row's errors.
        if (rows->error != ReferenceIndex::kNoError) {
            index.throwError(rows->error);
        }
        for (const auto& row : rows->rows) {
            if (row.type != ReferenceIndex::RowType::Food) {
                continue;
            }
            if (row.side1Error != ReferenceIndex::kNoError) {
                index.throwError(row.side1Error);
            }
            // Only side 1 is tested, as the drug is the one partner with a route here. Each
            // matching row gives its own findings, so a class with two food rows can report an
            // item twice, with the class2 of each row.
            if ((group.route & row.side1) != 0) {
                for (std::int32_t p : group.members) {
                    findings.push_back({ p, group.drugClass, row.class2 });
                }
            }
        }
    }
}

// Unlike ClassGroup this is formed by class alone; routes play no part in reactions.
struct ReactionClassGroup
{
    std::int32_t reactionClass = 0;
    std::vector<std::int32_t> members;
    std::vector<std::int32_t> codes; // codes whose positions are in, history side only
};

std::vector<ReactionClassGroup> reactionGroups(const std::vector<CodeClassPair>& sortedPairs,
                                               const PositionsByCode& positions, bool addEachPositionOnce)
{
    std::vector<ReactionClassGroup> groups;
    for (const auto& pair : sortedPairs) {
        if (groups.empty() || groups.back().reactionClass != pair.drugClass) {
            groups.push_back({ pair.drugClass, {}, {} });
        }
        auto& group = groups.back();
        // A code's positions join a group together, so a code seen before adds nothing new.
        if (addEachPositionOnce) {
            if (std::ranges::find(group.codes, pair.drugCode) != group.codes.end()) {
                continue;
            }
            group.codes.push_back(pair.drugCode);
        }
        const auto codePositions = positions.positionsOf(pair.drugCode);
        group.members.insert(group.members.end(), codePositions.begin(), codePositions.end());
    }
    return groups;
}

// A drug counts as an entry beside its ingredients, so a single drug matches a combination that
// contains it. Code 7 with ingredients 8 and 9 shares an entry with code 9 without ingredients: 7
// and 8 fail, then 9 equals codeB.
bool shareAnEntry(std::int32_t codeA, std::span<const std::int32_t> ingredientsA, std::int32_t codeB,
                  std::span<const std::int32_t> ingredientsB)
{
    const auto inB = [&](std::int32_t value) {
        return value == codeB || std::ranges::find(ingredientsB, value) != ingredientsB.end();
    };
    return inB(codeA) || std::ranges::any_of(ingredientsA, inB);
}

void screenReactions(const ReferenceIndex& index, std::span<const PrescriptionItem> prescription,
                     const std::vector<std::int32_t>& codes, const PositionsByCode& prescriptionPositions,
                     std::span<const HistoryItem> history, std::vector<ReactionFinding>& findings)
{
    std::vector<CodeClassPair> prescriptionPairs;
    for (std::int32_t code : codes) {
        for (std::int32_t reactionClass : checked(index, index.reactionClassesOf(code))) {
            prescriptionPairs.push_back({ reactionClass, code });
        }
    }
    std::vector<CodeClassPair> historyPairs;
    for (const auto& item : history) {
        for (std::int32_t reactionClass : checked(index, index.reactionClassesOf(item.drugCode))) {
            historyPairs.push_back({ reactionClass, item.drugCode });
        }
    }
    exchangeSortByClass(prescriptionPairs);
    exchangeSortByClass(historyPairs);
    const PositionsByCode historyPositions(history);
    const auto groupsA = reactionGroups(prescriptionPairs, prescriptionPositions, false);
    const auto groupsB = reactionGroups(historyPairs, historyPositions, true);

    // Every hit is found before any finding is written, as the row-by-row screening does.
    struct ReactionHit
    {
        // These point into groupsA and groupsB, which must not change until the findings are
        // written.
        const ReactionClassGroup* groupA;
        const ReactionClassGroup* groupB;
        std::int32_t symptoms;
    };
    std::vector<ReactionHit> hits;
    for (const auto& groupA : groupsA) {
        const auto* rows = index.reactionClass(groupA.reactionClass);
        if (rows == nullptr) {
            continue;
        }
        // History groups ascend by class, as the keys do: walk both together.
        auto key = rows->keys.begin();
        // The keys are walked from the start again for each prescription class. Once they run out,
        // the remaining history classes are higher still and cannot match, so the loop ends.
        for (const auto& groupB : groupsB) {
            while (key != rows->keys.end() && key->class2 < groupB.reactionClass) {
                ++key;
            }
            if (key == rows->keys.end()) {
                break;
            }
            if (key->class2 != groupB.reactionClass) {
                continue;
            }
            const auto& row = rows->rows[key->firstRow];
            if (row.textError != ReferenceIndex::kNoError) {
                index.throwError(row.textError);
            }
            hits.push_back({ &groupA, &groupB, row.symptomsFromText });
        }
    }

    for (const auto& hit : hits) {
        const auto& groupA = *hit.groupA;
        const auto& groupB = *hit.groupB;
        if (groupA.reactionClass != 0 || groupB.reactionClass != 0) {
            for (std::int32_t w : groupB.members) {
                // Only symptoms that both the history item and the reaction row name count, and
                // the finding carries just those. Symptoms 6 in the history and 3 in the row leave
                // 2; 4 and 3 leave nothing and give no finding.
                const std::int32_t common = history[static_cast<std::size_t>(w - 1)].symptoms & hit.symptoms;
                if (common == 0) {
                    continue;
                }
                for (std::int32_t p : groupA.members) {
                    findings.push_back({ p, w, groupA.reactionClass, groupB.reactionClass, common });
                }
            }
            continue;
        }
        // Both classes 0: the same drug, or a shared ingredient, given again.
        for (std::int32_t w : groupB.members) {
            const auto& historyItem = history[static_cast<std::size_t>(w - 1)];
            for (std::int32_t p : groupA.members) {
                const std::int32_t prescribed = prescription[static_cast<std::size_t>(p - 1)].drugCode;
                const auto& historyIngredients = checked(index, index.ingredientsOf(historyItem.drugCode));
                const auto& prescribedIngredients = checked(index, index.ingredientsOf(prescribed));
                if (shareAnEntry(historyItem.drugCode, historyIngredients, prescribed, prescribedIngredients)) {
                    // The row's symptoms are not used for this pair of classes: the finding takes
                    // all symptoms of the history item, even when there are none.
                    findings.push_back({ p, w, 0, 0, historyItem.symptoms });
                }
            }
        }
    }
}

} // namespace

// Returns kEmptyPrescriptionStatus when there is nothing to screen, else 0, whether or not
// anything was found. The class groups are built once and serve both interaction screenings; the
// reactions build their own groups from the same codes and positions.
std::int32_t ScreenGroup(const ReferenceIndex& index, std::span<const PrescriptionItem> prescription,
                         std::span<const HistoryItem> history, GroupScreeningResult& result)
{
    // Cleared, not replaced: a caller that screens again reuses the storage.
    result.drugDrug.clear();
    result.drugFood.clear();
    result.reactions.clear();
    if (prescription.empty()) {
        return kEmptyPrescriptionStatus;
    }
    const std::vector<std::int32_t> codes = distinctCodes(prescription);
    const PositionsByCode positions(prescription);
    const std::vector<ClassGroup> groups = interactionGroups(index, prescription, codes, positions);
    screenDrugDrug(index, groups, result.drugDrug);
    screenDrugFood(index, groups, result.drugFood);
    // Without a history the reaction classes are not even read, so an error in them cannot come
    // up, and result.reactions stays empty.
    if (!history.empty()) {
        screenReactions(index, prescription, codes, positions, history, result.reactions);
    }
    return 0;
}

} // namespace pylo::engine
