#pragma once

#include "engine/DoseRecords.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pylo::data {
class ReferenceDatabase;
}

namespace pylo::engine {

// The table's word for a kind ("dose", "renal", ...) and the panels' ("剂量", "肾功能", ...).
std::optional<DoseKind> doseKindOfCode(std::string_view code);
std::string doseKindText(DoseKind kind);

// Reads a rule from its fields as text (an empty text is NULL). Throws
// DataError naming the column when a value cannot be read: a number that is
// not one, an unknown kind or unit, a route flag other than 0 or 1.
using DoseRuleField = std::function<std::string(std::string_view column)>;
DoseRule readDoseRule(const DoseRuleField& field);

// What makes a readable rule wrong, or nullopt: no route, an age outside
// 0 ... 130 years or a clearance outside 0 ... 250 mL/min, a band whose
// minimum is not below its maximum, a maximum below a minimum, a limit of zero
// or less, limits without a unit, a restriction other than 禁用 / 避免使用 /
// 慎用, a kind without what it needs (a dose rule its limits, a renal rule its
// band, a pregnancy rule its restriction ...), grades out of range.
std::optional<std::string> doseRuleProblem(const DoseRule& rule);

// Whether two rules of one drug would both apply to some patient and order:
// the same kind, a route in common, and age and clearance bands that overlap.
bool doseRulesOverlap(const DoseRule& a, const DoseRule& b);

// Whether a rule's documentation code is a number >= level, as for interactions.
bool doseRulePassesDocLevel(const DoseRule& rule, std::int32_t level);

// The dose rules and their texts, loaded once; immutable afterwards, so threads
// may share it. A drug whose rules cannot be read keeps the error, thrown when
// a review reaches that drug.
class DoseRuleBook
{
public:
    struct DrugRules
    {
        std::vector<DoseRule> rules; // row order
        std::optional<std::string> error;
    };

    struct RuleTexts
    {
        std::string why; // WHY
        std::string management; // MAN
        std::string references; // REF, one per line ("\r" between)
    };

    // Empty when the database has no dose tables. Throws DataError when a table cannot be read.
    static DoseRuleBook load(data::ReferenceDatabase& db);

    bool empty() const { return m_drugs.empty(); }
    // The rules of a drug; throws DataError when they could not be read.
    const std::vector<DoseRule>& rulesOf(std::int32_t drugCode) const;
    const RuleTexts& textsOf(const std::string& ruleId) const;

    // For tests and generated data: adds a rule as if read.
    void add(DoseRule rule) { m_drugs[rule.drugCode].rules.push_back(std::move(rule)); }

private:
    std::unordered_map<std::int32_t, DrugRules> m_drugs;
    std::unordered_map<std::string, RuleTexts> m_texts;
};

} // namespace pylo::engine
