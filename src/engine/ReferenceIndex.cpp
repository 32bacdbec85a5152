#include "engine/ReferenceIndex.h"

#include "data/DataError.h"
#include "data/ReferenceDatabase.h"
#include "engine/RowReading.h"

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>

namespace pylo::engine {

namespace {

    using data::FieldValue;

    // Keys are matched as the database matches a bound integer: only stored
    // integers of the 32-bit range can equal one.
    bool keyOf(const FieldValue& value, std::int32_t& key)
    {
        if (value.kind != FieldValue::Kind::Integer || value.integer < std::numeric_limits<std::int32_t>::min()
            || value.integer > std::numeric_limits<std::int32_t>::max()) {
            return false;
        }
        key = static_cast<std::int32_t>(value.integer);
        return true;
    }

    // Runs a reading rule; on failure records its message and returns false.
    template<typename Read>
    bool readOrRecord(Read read, std::int32_t& error, const std::function<std::int32_t(std::string)>& addError)
    {
        try {
            read();
            return true;
        } catch (const data::DataError& e) {
            error = addError(e.what());
            return false;
        }
    }

} // namespace

std::int32_t ReferenceIndex::addError(std::string message)
{
    m_errors.push_back(std::move(message));
    return static_cast<std::int32_t>(m_errors.size() - 1);
}

void ReferenceIndex::throwError(std::int32_t error) const
{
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
    return found != rows->keys.end() && found->class2 == class2 ? &rows->rows[found->firstRow] : nullptr;
}

ReferenceIndex ReferenceIndex::Load(data::ReferenceDatabase& db)
{
    ReferenceIndex index;
    const std::function<std::int32_t(std::string)> addError
        = [&index](std::string message) { return index.addError(std::move(message)); };

    // The classes of each drug code; the first value that cannot be read ends the list.
    const auto loadClasses = [&](const char* table, std::unordered_map<std::int32_t, CodeList>& lists) {
        db.scanTable(table, { "drugcode1", "drugclass" }, [&](const std::vector<FieldValue>& row) {
            std::int32_t code = 0;
            if (!keyOf(row[0], code)) {
                return;
            }
            CodeList& list = lists[code];
            std::int32_t value = 0;
            if (list.error == kNoError
                && readOrRecord(
                    [&] { value = data::fieldAsInteger(row[1], data::ReferenceDatabase::classesOfCodeField(table, code)); },
                    list.error, addError)) {
                list.values.push_back(value);
            }
        });
    };
    loadClasses("kdctoclass", index.m_interactionClasses);
    loadClasses("parclass", index.m_reactionClasses);

    db.scanTable("partoingredient", { "drugcode1", "drugclass", "ingredient" }, [&](const std::vector<FieldValue>& row) {
        std::int32_t code = 0;
        if (!keyOf(row[0], code)) {
            return;
        }
        CodeList& list = index.m_ingredients[code];
        const std::string what = data::ReferenceDatabase::ingredientRowOfCode(code);
        std::int32_t drugClass = 0;
        std::int32_t ingredient = 0;
        if (list.error == kNoError
            && readOrRecord(
                [&] {
                    drugClass = data::fieldAsInteger(row[1], what + ", drugclass");
                    ingredient = data::fieldAsInteger(row[2], what + ", ingredient");
                },
                list.error, addError)
            && drugClass == 0) {
            list.values.push_back(ingredient);
        }
    });

    std::map<std::tuple<std::string, std::string, std::string>, std::uint32_t> gradePool;
    // Per class1: class2 -> its key, built while the rows come in row order.
    std::unordered_map<std::int32_t, std::unordered_map<std::int32_t, InteractionKey>> interactionKeys;
    db.scanTable("interactions",
                 { "drugclass1", "drugclass2", "interactiontype", "drug1oral", "drug1topical", "drug1systemic",
                   "drug2oral", "drug2topical", "drug2systemic", "onsetcode", "severitycode", "documentationcode" },
                 [&](const std::vector<FieldValue>& values) {
                     std::int32_t class1 = 0;
                     if (!keyOf(values[0], class1)) {
                         return;
                     }
                     InteractionClass& rows = index.m_interactions[class1];
                     data::InteractionRow row;
                     row.drugclass1 = class1;
                     // Only the first unreadable row of a class counts: reading the class stops there.
                     std::int32_t ignored = kNoError;
                     if (!readOrRecord([&] { row.drugclass2 = data::fieldAsInteger(values[1], "interactions.drugclass2"); },
                                       rows.error == kNoError ? rows.error : ignored, addError)) {
                         return;
                     }
                     row.interactiontype = data::fieldAsText(values[2]);
                     std::copy(values.begin() + 3, values.begin() + 9, row.routeFlags.begin());

                     InteractionRowFacts facts;
                     facts.class2 = row.drugclass2;
                     facts.type = row.interactiontype == "D"   ? RowType::DrugDrug
                                  : row.interactiontype == "F" ? RowType::Food
                                                               : RowType::Other;
                     readOrRecord([&] { facts.side1 = RouteSideOf(row, InteractionSide::First); }, facts.side1Error,
                                  addError);
                     readOrRecord([&] { facts.side2 = RouteSideOf(row, InteractionSide::Second); }, facts.side2Error,
                                  addError);
                     const auto rowIndex = static_cast<std::uint32_t>(rows.rows.size());
                     rows.rows.push_back(facts);

                     std::int32_t class2 = 0;
                     if (!keyOf(values[1], class2)) {
                         return;
                     }
                     auto [key, isNew] = interactionKeys[class1].try_emplace(class2);
                     if (isNew) {
                         key->second.class2 = class2;
                         key->second.firstRow = rowIndex;
                         auto grades = std::make_tuple(data::fieldAsText(values[9]), data::fieldAsText(values[10]),
                                                       data::fieldAsText(values[11]));
                         auto [pooled, added] = gradePool.try_emplace(grades, static_cast<std::uint32_t>(gradePool.size()));
                         if (added) {
                             index.m_grades.push_back(
                                 { std::get<0>(grades), std::get<1>(grades), std::get<2>(grades) });
                         }
                         key->second.grades = pooled->second;
                     }
                     std::int32_t documentation = 0;
                     if (data::tryParseInteger(data::fieldAsText(values[11]), documentation)
                         && (!key->second.hasDocumentation || documentation > key->second.maxDocumentation)) {
                         key->second.maxDocumentation = documentation;
                         key->second.hasDocumentation = true;
                     }
                 });
    for (auto& [class1, keys] : interactionKeys) {
        auto& sorted = index.m_interactions[class1].keys;
        for (auto& [class2, key] : keys) {
            sorted.push_back(key);
        }
        std::ranges::sort(sorted, {}, &InteractionKey::class2);
    }

    std::unordered_map<std::int32_t, std::unordered_map<std::int32_t, std::uint32_t>> reactionKeys;
    db.scanTable("parmain",
                 { "drugclass1", "drugclass2", "symptom1", "symptom2", "symptom3", "symptom4", "symptom5", "symptom6" },
                 [&](const std::vector<FieldValue>& values) {
                     std::int32_t class1 = 0;
                     if (!keyOf(values[0], class1)) {
                         return;
                     }
                     ReactionClass& rows = index.m_reactions[class1];
                     data::ReactionRow row;
                     row.drugclass1 = class1;
                     std::int32_t ignored = kNoError;
                     if (!readOrRecord([&] { row.drugclass2 = data::fieldAsInteger(values[1], "parmain.drugclass2"); },
                                       rows.error == kNoError ? rows.error : ignored, addError)) {
                         return;
                     }
                     std::copy(values.begin() + 2, values.end(), row.symptoms.begin());
                     ReactionRowFacts facts;
                     facts.class2 = row.drugclass2;
                     readOrRecord([&] { facts.symptomsFromText = SymptomSetFromText(row); }, facts.textError, addError);
                     readOrRecord([&] { facts.symptomsFromIntegers = SymptomSetFromIntegers(row); }, facts.integerError,
                                  addError);
                     const auto rowIndex = static_cast<std::uint32_t>(rows.rows.size());
                     rows.rows.push_back(facts);
                     std::int32_t class2 = 0;
                     if (keyOf(values[1], class2)) {
                         reactionKeys[class1].try_emplace(class2, rowIndex);
                     }
                 });
    for (auto& [class1, keys] : reactionKeys) {
        auto& sorted = index.m_reactions[class1].keys;
        for (auto& [class2, firstRow] : keys) {
            sorted.push_back({ class2, firstRow });
        }
        std::ranges::sort(sorted, {}, &ReactionKey::class2);
    }
    return index;
}

} // namespace pylo::engine
