/*
 * Reads the reference tables once into maps and sorted key arrays that the lookups use without the
 * database. load runs one loader after another; each scans its table and converts the values, and
 * rows whose leading drug or class code is no stored integer key are skipped. A value that cannot
 * be read does not stop the load: its message goes into one shared list, and an index into that
 * list stays with the affected data for throwError to raise later. Interaction and reaction rows
 * keep scan order, and their keys are sorted after the scan because the pair lookups are binary
 * searches.
 */
#include "engine/ReferenceIndex.h"

#include "data/DataError.h"
#include "data/ReferenceDatabase.h"
#include "engine/RowReading.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace pylo::engine {

namespace {

using data::FieldValue;
using ErrorRecorder = std::function<std::int32_t(std::string)>;

// The columns as they are asked of each table.
namespace ClassColumn {
enum : std::size_t
{
    kDrugCode,
    kDrugClass
};
}

namespace IngredientColumn {
enum : std::size_t
{
    kDrugCode,
    kDrugClass,
    kIngredient
};
}

namespace InteractionColumn {
enum : std::size_t
{
    kClass1,
    kClass2,
    kType,
    kFirstRouteFlag, // drug1oral, drug1topical, drug1systemic, drug2oral, drug2topical, drug2systemic
    // The six flags take positions 3 to 8, so the onset is at 9. These numbers must follow the
    // order of the column list given to scanTable.
    kOnset = kFirstRouteFlag + 6,
    kSeverity,
    kDocumentation
};
}

namespace ReactionColumn {
enum : std::size_t
{
    kClass1,
    kClass2,
    kSymptom1 // to symptom6, the last columns
};
}

// A (class1, class2) pair as one number that orders as the signed pair does.
std::uint64_t pairOf(std::int32_t class1, std::int32_t class2)
{
    // Flipping the sign bit makes unsigned order equal signed order: -1 becomes 0x7FFFFFFF and 0
    // becomes 0x80000000, so -1 still sorts first.
    const auto biased = [](std::int32_t value) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(value) ^ 0x80000000u);
    };
    // class1 fills the upper 32 bits, so pairs sort by class1 first and by class2 within it.
    return biased(class1) << 32 | biased(class2);
}

std::int32_t firstOfPair(std::uint64_t pair)
{
    // The same flip undoes the bias, so the original signed class comes back.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(pair >> 32) ^ 0x80000000u);
}

std::int32_t secondOfPair(std::uint64_t pair)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(pair) ^ 0x80000000u);
}

// Runs a reading rule; on failure records its message and returns false.
template<typename Read> bool readOrRecord(Read read, std::int32_t& error, const ErrorRecorder& addError)
{
    // Only DataError is recorded; any other exception leaves the load. On success the error
    // variable is not touched, so it keeps what it held before.
    try {
        read();
        return true;
    } catch (const data::DataError& e) {
        error = addError(e.what());
        return false;
    }
}

// The two route sides of a row; flags stored as integers take the short way.
void readSides(std::int32_t class1, const std::vector<FieldValue>& values, ReferenceIndex::InteractionRowFacts& facts,
               const ErrorRecorder& addError)
{
    const auto plain = [](const FieldValue& flag) {
        return flag.kind == FieldValue::Kind::Integer && flag.integer >= 0 && flag.integer <= 1;
    };
    const auto flags = values.begin() + InteractionColumn::kFirstRouteFlag;
    // One flag of another kind or value sends both sides through the general reading below.
    if (std::all_of(flags, flags + 6, plain)) {
        // The flags weigh 1, 2 and 4 in column order: 1, 0, 1 gives 1 + 4 = 5.
        facts.side1 = static_cast<std::int32_t>(flags[0].integer + 2 * flags[1].integer + 4 * flags[2].integer);
        facts.side2 = static_cast<std::int32_t>(flags[3].integer + 2 * flags[4].integer + 4 * flags[5].integer);
        return;
    }
    data::InteractionRow row;
    row.drugclass1 = class1;
    row.drugclass2 = facts.class2;
    std::copy(flags, flags + 6, row.routeFlags.begin());
    // Each side is read on its own, so an unreadable flag on one side leaves the other usable and
    // the error is kept only for the side it belongs to.
    readOrRecord([&] { facts.side1 = routeSideOf(row, InteractionSide::First); }, facts.side1Error, addError);
    readOrRecord([&] { facts.side2 = routeSideOf(row, InteractionSide::Second); }, facts.side2Error, addError);
}

} // namespace

std::int32_t ReferenceIndex::addError(std::string message)
{
    // Messages are only ever appended, so an index handed out earlier keeps naming the same
    // message.
    m_errors.push_back(std::move(message));
    return static_cast<std::int32_t>(m_errors.size() - 1);
}

void ReferenceIndex::throwError(std::int32_t error) const
{
    // Callers test for kNoError first: cast to an unsigned size, -1 is out of range and at() would
    // throw std::out_of_range instead of a DataError.
    throw data::DataError(m_errors.at(static_cast<std::size_t>(error)));
}

const ReferenceIndex::InteractionClass* ReferenceIndex::interactionClass(std::int32_t class1) const
{
    auto found = m_interactions.find(class1);
    return found == m_interactions.end() ? nullptr : &found->second;
}

const ReferenceIndex::InteractionKey* ReferenceIndex::interactionKey(std::int32_t class1, std::int32_t class2) const
{
    const InteractionClass* rows = interactionClass(class1);
    if (rows == nullptr) {
        return nullptr;
    }
    // The search relies on keys being ascending in class2, as addInteractionKeys leaves them.
    // lower_bound may stop at the next larger class, hence the equality test.
    auto found = std::ranges::lower_bound(rows->keys, class2, {}, &InteractionKey::class2);
    return found != rows->keys.end() && found->class2 == class2 ? &*found : nullptr;
}

const ReferenceIndex::ReactionClass* ReferenceIndex::reactionClass(std::int32_t class1) const
{
    auto found = m_reactions.find(class1);
    return found == m_reactions.end() ? nullptr : &found->second;
}

const ReferenceIndex::ReactionRowFacts* ReferenceIndex::firstReaction(std::int32_t class1, std::int32_t class2) const
{
    const ReactionClass* rows = reactionClass(class1);
    if (rows == nullptr) {
        return nullptr;
    }
    auto found = std::ranges::lower_bound(rows->keys, class2, {}, &ReactionKey::class2);
    // firstRow leads from the sorted key back to the row in scan order, so of several rows for one
    // pair the earliest answers.
    return found != rows->keys.end() && found->class2 == class2 ? &rows->rows[found->firstRow] : nullptr;
}

const ReferenceIndex::DuplicateRule* ReferenceIndex::duplicateRule(const std::string& atcPrefix) const
{
    auto found = m_duplicateRules.find(atcPrefix);
    return found == m_duplicateRules.end() ? nullptr : &found->second;
}

const ReferenceIndex::DuplicateMember* ReferenceIndex::duplicateMember(const std::string& prefix) const
{
    auto found = m_duplicateMembers.find(prefix);
    return found == m_duplicateMembers.end() ? nullptr : &found->second;
}

void ReferenceIndex::checkDuplicateRulesReadable() const
{
    if (m_duplicateRulesError != kNoError) {
        throwError(m_duplicateRulesError);
    }
}

ReferenceIndex ReferenceIndex::load(data::ReferenceDatabase& db)
{
    ReferenceIndex index;
    index.loadClasses(db, "kdctoclass", index.m_interactionClasses);
    index.loadClasses(db, "parclass", index.m_reactionClasses);
    index.loadIngredients(db);
    index.loadInteractions(db);
    index.loadReactions(db);
    index.loadDuplicateTherapy(db);
    // Returning the index keeps the rule pointers in m_duplicateMembers valid, since moving an
    // unordered_map leaves its elements where they are.
    return index;
}

ReferenceIndex::ErrorRecorder ReferenceIndex::errorRecorder()
{
    // The recorder holds a pointer to this index, so it must not outlive the loader that asked for
    // it.
    return [this](std::string message) {
        return addError(std::move(message));
    };
}

// The classes of each drug code; the first value that cannot be read ends the list.
void ReferenceIndex::loadClasses(data::ReferenceDatabase& db, const char* table,
                                 std::unordered_map<std::int32_t, CodeList>& lists)
{
    const ErrorRecorder recordError = errorRecorder();
    db.scanTable(table, { "drugcode1", "drugclass" }, [&](const std::vector<FieldValue>& row) {
        std::int32_t code = 0;
        if (!storedIntegerKey(row[ClassColumn::kDrugCode], code)) {
            return;
        }
        // The entry is created before the class is read, so a code whose first class is unreadable
        // still has a list that carries the error.
        CodeList& list = lists[code];
        std::int32_t value = 0;
        // Once an error is set, later rows of the code are passed over. Classes 5, unreadable, 7
        // leave the values { 5 } and the error.
        if (list.error == kNoError
            && readOrRecord(
                [&] {
                    value = data::fieldAsInteger(row[ClassColumn::kDrugClass],
                                                 data::ReferenceDatabase::classesOfCodeField(table, code));
                },
                list.error, recordError)) {
            list.values.push_back(value);
        }
    });
}

// The ingredients of the class-0 rows of each drug code.
void ReferenceIndex::loadIngredients(data::ReferenceDatabase& db)
{
    const ErrorRecorder recordError = errorRecorder();
    db.scanTable(
        "partoingredient", { "drugcode1", "drugclass", "ingredient" }, [&](const std::vector<FieldValue>& row) {
            std::int32_t code = 0;
            if (!storedIntegerKey(row[IngredientColumn::kDrugCode], code)) {
                return;
            }
            CodeList& list = m_ingredients[code];
            const std::string what = data::ReferenceDatabase::ingredientRowOfCode(code);
            std::int32_t drugClass = 0;
            std::int32_t ingredient = 0;
            if (list.error == kNoError
                && readOrRecord(
                    [&] {
                        // Both fields are read before the class is tested, so an unreadable
                        // ingredient ends the list even in a row whose class is not 0.
                        drugClass = data::fieldAsInteger(row[IngredientColumn::kDrugClass], what + ", drugclass");
                        ingredient = data::fieldAsInteger(row[IngredientColumn::kIngredient], what + ", ingredient");
                    },
                    list.error, recordError)
                && drugClass == 0) {
                list.values.push_back(ingredient);
            }
        });
}

void ReferenceIndex::loadInteractions(data::ReferenceDatabase& db)
{
    const ErrorRecorder recordError = errorRecorder();
    std::vector<KeyRow> keyRows;
    std::unordered_map<std::string, std::uint32_t> gradePool;
    InteractionClass* rows = nullptr;
    std::int32_t rowsClass = 0;
    db.scanTable(
        "interactions",
        { "drugclass1", "drugclass2", "interactiontype", "drug1oral", "drug1topical", "drug1systemic", "drug2oral",
          "drug2topical", "drug2systemic", "onsetcode", "severitycode", "documentationcode" },
        [&](const std::vector<FieldValue>& values) {
            std::int32_t class1 = 0;
            if (!storedIntegerKey(values[InteractionColumn::kClass1], class1)) {
                return;
            }
            // Consecutive rows of one class reuse the pointer and save a lookup. It stays good
            // while the map grows, because unordered_map does not move its elements.
            if (rows == nullptr || rowsClass != class1) {
                rows = &m_interactions[class1];
                rowsClass = class1;
            }
            InteractionRowFacts facts;
            // Only the first unreadable row of a class counts: reading the class stops there.
            std::int32_t ignored = kNoError;
            // The first failure of a class goes into its error; later ones land in ignored, so the
            // first message is not replaced. The failed row is dropped, but the scan goes on and
            // later readable rows are still added.
            if (!readOrRecord(
                    [&] {
                        facts.class2
                            = data::fieldAsInteger(values[InteractionColumn::kClass2], "interactions.drugclass2");
                    },
                    rows->error == kNoError ? rows->error : ignored, recordError)) {
                return;
            }
            const std::string type = data::fieldAsText(values[InteractionColumn::kType]);
            // The comparison is exact, so "d" or an empty text counts as Other.
            facts.type = type == "D" ? RowType::DrugDrug : type == "F" ? RowType::Food : RowType::Other;
            readSides(class1, values, facts, recordError);
            // Taken before the push, the size is the position the new row will get.
            const auto rowIndex = static_cast<std::uint32_t>(rows->rows.size());
            rows->rows.push_back(facts);

            std::int32_t class2 = 0;
            // This test is separate from the reading above: a row whose class2 converts but is no
            // stored key stays among the class's rows, yet interactionKey does not find it.
            if (!storedIntegerKey(values[InteractionColumn::kClass2], class2)) {
                return;
            }
            // sequence counts key rows across the whole table, while rowIndex counts within
            // class1. The first settles the order of equal pairs, the second becomes firstRow.
            KeyRow key { pairOf(class1, class2), static_cast<std::uint32_t>(keyRows.size()), rowIndex, 0, 0, false };
            const InteractionGrades grades { data::fieldAsText(values[InteractionColumn::kOnset]),
                                             data::fieldAsText(values[InteractionColumn::kSeverity]),
                                             data::fieldAsText(values[InteractionColumn::kDocumentation]) };
            key.grades = pooledGrades(grades, gradePool);
            // Documentation that is not a number is no error here; the row just does not count
            // towards the pair's best documentation.
            key.hasDocumentation = data::tryParseInteger(grades.documentationcode, key.documentation);
            keyRows.push_back(key);
        });
    // Rows of one pair may lie apart in the table, so keys can only be formed once all are
    // collected.
    addInteractionKeys(keyRows);
}

// Equal grades are kept once.
std::uint32_t ReferenceIndex::pooledGrades(const InteractionGrades& grades,
                                           std::unordered_map<std::string, std::uint32_t>& pool)
{
    std::string pooledKey = grades.onsetcode;
    // The separator keeps different grades apart: without it "1", "23" and "12", "3" would both
    // start with "123".
    pooledKey += '\x1f';
    pooledKey += grades.severitycode;
    pooledKey += '\x1f';
    pooledKey += grades.documentationcode;
    // The pool size before the insertion is the index of the next free place in m_grades. This
    // holds only while both grow together, one entry for each new key.
    auto [pooled, added] = pool.try_emplace(std::move(pooledKey), static_cast<std::uint32_t>(pool.size()));
    if (added) {
        m_grades.push_back(grades);
    }
    return pooled->second;
}

// Keys are put together after the scan: each row of a key, in row order.
void ReferenceIndex::addInteractionKeys(std::vector<KeyRow>& keyRows)
{
    // The sort is not stable, so sequence must break ties; otherwise firstRow and the grades could
    // come from a later row of the pair.
    std::ranges::sort(keyRows, [](const KeyRow& a, const KeyRow& b) {
        return a.pair != b.pair ? a.pair < b.pair : a.sequence < b.sequence;
    });
    for (std::size_t i = 0; i < keyRows.size(); ++i) {
        const KeyRow& row = keyRows[i];
        auto& keys = m_interactions[firstOfPair(row.pair)].keys;
        // A change of pair opens a new key. As pairs are sorted, each class receives its keys in
        // ascending class2 and needs no further sort.
        if (i == 0 || keyRows[i - 1].pair != row.pair) {
            // The row number and grades are fixed by the pair's first row; later rows can only
            // raise the documentation.
            keys.push_back({ secondOfPair(row.pair), row.row, 0, false, row.grades });
        }
        InteractionKey& key = keys.back();
        // The flag is tested before the number so that the initial 0 is not taken for a real
        // value: a lone -1 gives -1. Rows with 2, none and 4 give 4.
        if (row.hasDocumentation && (!key.hasDocumentation || row.documentation > key.maxDocumentation)) {
            key.maxDocumentation = row.documentation;
            key.hasDocumentation = true;
        }
    }
}

void ReferenceIndex::loadReactions(data::ReferenceDatabase& db)
{
    const ErrorRecorder recordError = errorRecorder();
    // Maps class1 and class2 to the first row of the pair while scanning; the sorted key lists are
    // built from it at the end.
    std::unordered_map<std::int32_t, std::unordered_map<std::int32_t, std::uint32_t>> reactionKeys;
    db.scanTable(
        "parmain",
        { "drugclass1", "drugclass2", "symptom1", "symptom2", "symptom3", "symptom4", "symptom5", "symptom6" },
        [&](const std::vector<FieldValue>& values) {
            std::int32_t class1 = 0;
            if (!storedIntegerKey(values[ReactionColumn::kClass1], class1)) {
                return;
            }
            ReactionClass& reactionRows = m_reactions[class1];
            data::ReactionRow row;
            row.drugclass1 = class1;
            std::int32_t ignored = kNoError;
            // As with interactions, only the first failure of a class is kept as its error, and
            // the failed row is left out.
            if (!readOrRecord(
                    [&] {
                        row.drugclass2 = data::fieldAsInteger(values[ReactionColumn::kClass2], "parmain.drugclass2");
                    },
                    reactionRows.error == kNoError ? reactionRows.error : ignored, recordError)) {
                return;
            }
            // Copies to the end of the row, so a column added after symptom6 would overrun the six
            // symptoms.
            std::copy(values.begin() + ReactionColumn::kSymptom1, values.end(), row.symptoms.begin());
            ReactionRowFacts facts;
            facts.class2 = row.drugclass2;
            // The same flags are read by two rules that may fail independently, so each result has
            // its own error and a kernel meets only that of the reading it uses.
            readOrRecord([&] { facts.symptomsFromText = symptomSetFromText(row); }, facts.textError, recordError);
            readOrRecord([&] { facts.symptomsFromIntegers = symptomSetFromIntegers(row); }, facts.integerError,
                         recordError);
            const auto rowIndex = static_cast<std::uint32_t>(reactionRows.rows.size());
            reactionRows.rows.push_back(facts);
            std::int32_t class2 = 0;
            if (storedIntegerKey(values[ReactionColumn::kClass2], class2)) {
                // try_emplace leaves an existing entry alone, so the earliest row of a repeated
                // pair stays the one firstReaction returns.
                reactionKeys[class1].try_emplace(class2, rowIndex);
            }
        });
    for (auto& [class1, keys] : reactionKeys) {
        auto& sorted = m_reactions[class1].keys;
        for (auto& [class2, firstRow] : keys) {
            sorted.push_back({ class2, firstRow });
        }
        // The hash map yields classes in no set order, and firstReaction needs them ascending.
        std::ranges::sort(sorted, {}, &ReactionKey::class2);
    }
}

// The ATC codes and the rules; each table may be missing.
void ReferenceIndex::loadDuplicateTherapy(data::ReferenceDatabase& db)
{
    // Without this table atcCodesOf gives an empty list for every drug.
    if (db.hasTable("drugatc")) {
        db.scanTable("drugatc", { "drugcode1", "atccode" }, [&](const std::vector<FieldValue>& row) {
            std::int32_t code = 0;
            if (storedIntegerKey(row[0], code)) {
                m_atcCodes[code].push_back(data::fieldAsText(row[1]));
            }
        });
    }
    // Without this table there are no rules, and hasDuplicateRules returns false.
    if (!db.hasTable("duplicategroup")) {
        return;
    }
    const ErrorRecorder recordError = errorRecorder();
    db.scanTable(
        "duplicategroup",
        { "atcprefix", "groupname", "drugoral", "drugtopical", "drugsystemic", "onsetcode", "severitycode",
          "documentationcode" },
        [&](const std::vector<FieldValue>& values) {
            data::DuplicateGroupRow row;
            row.atcprefix = data::fieldAsText(values[0]);
            if (m_duplicateRules.contains(row.atcprefix)) {
                return; // only the first row of a prefix counts
            }
            row.groupname = data::fieldAsText(values[1]);
            std::copy(values.begin() + 2, values.begin() + 5, row.routeFlags.begin());
            DuplicateRule rule;
            rule.facts
                = { row.atcprefix,
                    row.groupname,
                    { data::fieldAsText(values[5]), data::fieldAsText(values[6]), data::fieldAsText(values[7]) } };
            // Unreadable routes spoil only this rule, which is still stored with the error.
            // Unreadable prefixes, below, count against the whole set of rules.
            readOrRecord([&] { rule.routes = duplicateRoutesOf(row); }, rule.routesError, recordError);
            rule.hasDocumentation = data::tryParseInteger(rule.facts.grades.documentationcode, rule.documentation);
            std::vector<data::DuplicateGroupMember> members;
            std::int32_t membersError = kNoError;
            if (!readOrRecord([&] { members = duplicateMembersOf(row.atcprefix); }, membersError, recordError)
                && m_duplicateRulesError == kNoError) {
                // Only the first such error is kept, for checkDuplicateRulesReadable to throw. The
                // rule itself is still stored, without members.
                m_duplicateRulesError = membersError;
            }
            // Starting from the largest value lets min find the shortest prefix: lengths 5 and 4
            // give level 4. A rule without members keeps the largest value.
            rule.level = std::numeric_limits<std::size_t>::max();
            for (const auto& member : members) {
                rule.level = std::min(rule.level, member.prefix.size());
            }
            // Members point at the stored rule, not the local one, which has been moved from. The
            // address survives later insertions because unordered_map keeps its elements in place.
            const DuplicateRule& stored = m_duplicateRules.emplace(row.atcprefix, std::move(rule)).first->second;
            for (const auto& member : members) {
                // A prefix that an earlier row already named keeps that row's rule and routes.
                m_duplicateMembers.try_emplace(member.prefix, DuplicateMember { &stored, member.routes });
            }
        });
}

} // namespace pylo::engine
