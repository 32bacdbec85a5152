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

// The two route sides of a row; flags stored as integers take the short way.
void readSides(std::int32_t class1, const std::vector<FieldValue>& values, ReferenceIndex::InteractionRowFacts& facts,
               const std::function<std::int32_t(std::string)>& addError)
{
    const auto plain = [](const FieldValue& flag) {
        return flag.kind == FieldValue::Kind::Integer && flag.integer >= 0 && flag.integer <= 1;
    };
    if (std::all_of(values.begin() + 3, values.begin() + 9, plain)) {
        facts.side1 = static_cast<std::int32_t>(values[3].integer + 2 * values[4].integer + 4 * values[5].integer);
        facts.side2 = static_cast<std::int32_t>(values[6].integer + 2 * values[7].integer + 4 * values[8].integer);
        return;
    }
    data::InteractionRow row;
    row.drugclass1 = class1;
    row.drugclass2 = facts.class2;
    std::copy(values.begin() + 3, values.begin() + 9, row.routeFlags.begin());
    readOrRecord([&] { facts.side1 = RouteSideOf(row, InteractionSide::First); }, facts.side1Error, addError);
    readOrRecord([&] { facts.side2 = RouteSideOf(row, InteractionSide::Second); }, facts.side2Error, addError);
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
    const std::function<std::int32_t(std::string)> addError = [&index](std::string message) {
        return index.addError(std::move(message));
    };

    // The classes of each drug code; the first value that cannot be read ends the list.
    const auto loadClasses = [&](const char* table, std::unordered_map<std::int32_t, CodeList>& lists) {
        db.scanTable(table, { "drugcode1", "drugclass" }, [&](const std::vector<FieldValue>& row) {
            std::int32_t code = 0;
            if (!storedIntegerKey(row[0], code)) {
                return;
            }
            CodeList& list = lists[code];
            std::int32_t value = 0;
            if (list.error == kNoError
                && readOrRecord(
                    [&] {
                        value = data::fieldAsInteger(row[1], data::ReferenceDatabase::classesOfCodeField(table, code));
                    },
                    list.error, addError)) {
                list.values.push_back(value);
            }
        });
    };
    loadClasses("kdctoclass", index.m_interactionClasses);
    loadClasses("parclass", index.m_reactionClasses);

    db.scanTable("partoingredient", { "drugcode1", "drugclass", "ingredient" },
                 [&](const std::vector<FieldValue>& row) {
                     std::int32_t code = 0;
                     if (!storedIntegerKey(row[0], code)) {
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

    // Keys are put together after the scan: each row of a key, in row order.
    struct KeyRow
    {
        std::uint64_t pair; // (class1, class2), ordered as the signed numbers are
        std::uint32_t sequence; // row order
        std::uint32_t row; // within the rows of class1
        std::uint32_t grades;
        std::int32_t documentation;
        bool hasDocumentation;
    };
    const auto pairOf = [](std::int32_t class1, std::int32_t class2) {
        const auto biased = [](std::int32_t value) {
            return static_cast<std::uint64_t>(static_cast<std::uint32_t>(value) ^ 0x80000000u);
        };
        return biased(class1) << 32 | biased(class2);
    };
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
            if (!storedIntegerKey(values[0], class1)) {
                return;
            }
            if (rows == nullptr || rowsClass != class1) {
                rows = &index.m_interactions[class1];
                rowsClass = class1;
            }
            InteractionRowFacts facts;
            // Only the first unreadable row of a class counts: reading the class stops there.
            std::int32_t ignored = kNoError;
            if (!readOrRecord([&] { facts.class2 = data::fieldAsInteger(values[1], "interactions.drugclass2"); },
                              rows->error == kNoError ? rows->error : ignored, addError)) {
                return;
            }
            const std::string type = data::fieldAsText(values[2]);
            facts.type = type == "D" ? RowType::DrugDrug : type == "F" ? RowType::Food : RowType::Other;
            readSides(class1, values, facts, addError);
            const auto rowIndex = static_cast<std::uint32_t>(rows->rows.size());
            rows->rows.push_back(facts);

            std::int32_t class2 = 0;
            if (!storedIntegerKey(values[1], class2)) {
                return;
            }
            KeyRow key { pairOf(class1, class2), static_cast<std::uint32_t>(keyRows.size()), rowIndex, 0, 0, false };
            InteractionGrades grades { data::fieldAsText(values[9]), data::fieldAsText(values[10]),
                                       data::fieldAsText(values[11]) };
            std::string pooledKey = grades.onsetcode;
            pooledKey += '\x1f';
            pooledKey += grades.severitycode;
            pooledKey += '\x1f';
            pooledKey += grades.documentationcode;
            auto [pooled, added]
                = gradePool.try_emplace(std::move(pooledKey), static_cast<std::uint32_t>(gradePool.size()));
            if (added) {
                index.m_grades.push_back(grades);
            }
            key.grades = pooled->second;
            key.hasDocumentation = data::tryParseInteger(grades.documentationcode, key.documentation);
            keyRows.push_back(key);
        });
    std::ranges::sort(keyRows, [](const KeyRow& a, const KeyRow& b) {
        return a.pair != b.pair ? a.pair < b.pair : a.sequence < b.sequence;
    });
    for (std::size_t i = 0; i < keyRows.size(); ++i) {
        const KeyRow& row = keyRows[i];
        const auto class1 = static_cast<std::int32_t>(static_cast<std::uint32_t>(row.pair >> 32) ^ 0x80000000u);
        const auto class2 = static_cast<std::int32_t>(static_cast<std::uint32_t>(row.pair) ^ 0x80000000u);
        auto& keys = index.m_interactions[class1].keys;
        if (i == 0 || keyRows[i - 1].pair != row.pair) {
            keys.push_back({ class2, row.row, 0, false, row.grades });
        }
        InteractionKey& key = keys.back();
        if (row.hasDocumentation && (!key.hasDocumentation || row.documentation > key.maxDocumentation)) {
            key.maxDocumentation = row.documentation;
            key.hasDocumentation = true;
        }
    }

    std::unordered_map<std::int32_t, std::unordered_map<std::int32_t, std::uint32_t>> reactionKeys;
    db.scanTable("parmain",
                 { "drugclass1", "drugclass2", "symptom1", "symptom2", "symptom3", "symptom4", "symptom5", "symptom6" },
                 [&](const std::vector<FieldValue>& values) {
                     std::int32_t class1 = 0;
                     if (!storedIntegerKey(values[0], class1)) {
                         return;
                     }
                     ReactionClass& reactionRows = index.m_reactions[class1];
                     data::ReactionRow row;
                     row.drugclass1 = class1;
                     std::int32_t ignored = kNoError;
                     if (!readOrRecord([&] { row.drugclass2 = data::fieldAsInteger(values[1], "parmain.drugclass2"); },
                                       reactionRows.error == kNoError ? reactionRows.error : ignored, addError)) {
                         return;
                     }
                     std::copy(values.begin() + 2, values.end(), row.symptoms.begin());
                     ReactionRowFacts facts;
                     facts.class2 = row.drugclass2;
                     readOrRecord([&] { facts.symptomsFromText = SymptomSetFromText(row); }, facts.textError, addError);
                     readOrRecord([&] { facts.symptomsFromIntegers = SymptomSetFromIntegers(row); }, facts.integerError,
                                  addError);
                     const auto rowIndex = static_cast<std::uint32_t>(reactionRows.rows.size());
                     reactionRows.rows.push_back(facts);
                     std::int32_t class2 = 0;
                     if (storedIntegerKey(values[1], class2)) {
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
