/*
 * Loads the dose rules and their texts from the reference database into a lookup by drug code and
 * by rule id. Each row passes two stages: readDoseRule turns the column texts into typed values,
 * then doseRuleProblem tests whether those values make sense together. A failure in either stage
 * is stored with the drug instead of ending the load, and rulesOf throws it when that drug is
 * asked for. The remaining functions compare rules with one another or with a documentation level.
 */
#include "engine/DoseRules.h"

#include "data/DataError.h"
#include "data/FieldValue.h"
#include "data/ReferenceDatabase.h"

#include <algorithm>
#include <charconv>

namespace pylo::engine {

namespace {

struct KindName
{
    DoseKind kind;
    std::string_view code;
    std::string_view text;
};

// Both directions of the mapping search this table, so a new DoseKind needs a row here; without
// one its code is refused and its text is empty.
constexpr KindName kKinds[] = {
    { DoseKind::Dose, "dose", "剂量" },           { DoseKind::Frequency, "frequency", "频次" },
    { DoseKind::Renal, "renal", "肾功能" },       { DoseKind::Age, "age", "年龄" },
    { DoseKind::Pregnancy, "pregnancy", "妊娠" }, { DoseKind::Lactation, "lactation", "哺乳" },
};

constexpr std::string_view kRestrictions[] = { "禁用", "避免使用", "慎用" };

// Rows are read by position in this list. load takes the drug code from index 1, so drugcode1 must
// stay second, and a column that readDoseRule asks for must be listed here.
const std::vector<std::string> kColumns
    = { "ruleid",   "drugcode1",    "drugoral",    "drugtopical",  "drugsystemic",     "kind",      "population",
        "agemin",   "agemax",       "crclmin",     "crclmax",      "doseunit",         "singlemax", "dailymax",
        "dailymin", "minintervalh", "restriction", "severitycode", "documentationcode" };

std::optional<double> readNumber(const DoseRuleField& field, std::string_view column)
{
    const std::string text = field(column);
    if (text.empty()) {
        return std::nullopt;
    }
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The number must fill the whole text: "2.5mg" stops at the m and is refused, where checking
    // the error alone would accept 2.5. from_chars ignores the locale, so the decimal sign is
    // always a point.
    if (error != std::errc() || stop != end) {
        throw data::DataError("the column '" + std::string(column) + "' holds '" + text + "', not a number");
    }
    return value;
}

std::int32_t readFlag(const DoseRuleField& field, std::string_view column)
{
    const std::string text = field(column);
    // A NULL flag arrives as empty text and counts as 0.
    if (text == "0" || text.empty()) {
        return 0;
    }
    if (text == "1") {
        return 1;
    }
    throw data::DataError("the column '" + std::string(column) + "' holds '" + text + "', not 0 or 1");
}

bool rangesOverlap(const std::optional<double>& minA, const std::optional<double>& maxA,
                   const std::optional<double>& minB, const std::optional<double>& maxB)
{
    // [minA, maxA) and [minB, maxB), an unset bound open.
    const bool aBeforeB = maxA && minB && *maxA <= *minB;
    const bool bBeforeA = maxB && minA && *maxB <= *minA;
    return !aBeforeB && !bBeforeA;
}

std::optional<std::string> bandProblem(const std::optional<double>& min, const std::optional<double>& max,
                                       const char* minName, const char* maxName, double limit, const char* unit)
{
    // Here value points to an optional, so *value asks whether the bound is set and **value is the
    // number. Both 0 and the limit itself are accepted.
    for (const auto& [value, name] : { std::pair { &min, minName }, std::pair { &max, maxName } }) {
        if (*value && (**value < 0.0 || **value > limit)) {
            return std::string(name) + " " + formatAmount(**value) + " is outside 0 ... " + formatAmount(limit) + " "
                + unit;
        }
    }
    // Equal bounds are refused too, since [min, max) would then contain nothing.
    if (min && max && *min >= *max) {
        return std::string(minName) + " " + formatAmount(*min) + " is not below " + maxName + " " + formatAmount(*max);
    }
    return std::nullopt;
}

} // namespace

std::optional<DoseKind> doseKindOfCode(std::string_view code)
{
    for (const KindName& kind : kKinds) {
        if (kind.code == code) {
            return kind.kind;
        }
    }
    return std::nullopt;
}

std::string doseKindText(DoseKind kind)
{
    for (const KindName& known : kKinds) {
        if (known.kind == kind) {
            return std::string(known.text);
        }
    }
    return {};
}

// Stops at the first column that cannot be read. It checks values one at a time; whether they fit
// together is left to doseRuleProblem.
DoseRule readDoseRule(const DoseRuleField& field)
{
    DoseRule rule;
    rule.ruleId = field("ruleid");
    const std::string code = field("drugcode1");
    if (!data::tryParseInteger(code, rule.drugCode)) {
        throw data::DataError("the column 'drugcode1' holds '" + code + "', not a whole number");
    }
    // Packs the flags into bits: oral 1, topical 2, systemic 4. A rule for oral and systemic use
    // becomes 1 | 0 | 4 = 5, and doseRulesOverlap finds a shared route by masking two such values.
    rule.routes
        = readFlag(field, "drugoral") | readFlag(field, "drugtopical") << 1 | readFlag(field, "drugsystemic") << 2;
    const std::string kind = field("kind");
    const auto parsedKind = doseKindOfCode(kind);
    if (!parsedKind) {
        throw data::DataError("the column 'kind' holds '" + kind
                              + "', not dose, frequency, renal, age, pregnancy or lactation");
    }
    rule.kind = *parsedKind;
    rule.population = field("population");
    rule.ageMin = readNumber(field, "agemin");
    rule.ageMax = readNumber(field, "agemax");
    rule.crClMin = readNumber(field, "crclmin");
    rule.crClMax = readNumber(field, "crclmax");
    const std::string unit = field("doseunit");
    if (!unit.empty()) {
        rule.unit = parseDoseUnit(unit);
        // Tells an unknown unit from an absent one: a NULL unit is accepted here and is refused
        // later only if the rule has a dose limit.
        if (!rule.unit) {
            throw data::DataError("the column 'doseunit' holds '" + unit
                                  + "', not a known unit (mg, g, µg, IU, each optionally per kg: mg/kg)");
        }
    }
    rule.singleMax = readNumber(field, "singlemax");
    rule.dailyMax = readNumber(field, "dailymax");
    rule.dailyMin = readNumber(field, "dailymin");
    rule.minIntervalHours = readNumber(field, "minintervalh");
    rule.restriction = field("restriction");
    rule.grades.severitycode = field("severitycode");
    rule.grades.documentationcode = field("documentationcode");
    return rule;
}

// Returns the first problem found, so the order of the checks decides which message a rule with
// several faults gets. The general checks come first, then what the kind requires, then the
// grades.
std::optional<std::string> doseRuleProblem(const DoseRule& rule)
{
    if (rule.ruleId.empty()) {
        return "the rule has no ruleid";
    }
    if (rule.routes == 0) {
        return "the rule has no route (drugoral, drugtopical, drugsystemic all 0)";
    }
    if (auto problem = bandProblem(rule.ageMin, rule.ageMax, "agemin", "agemax", 130.0, "years")) {
        return problem;
    }
    if (auto problem = bandProblem(rule.crClMin, rule.crClMax, "crclmin", "crclmax", 250.0, "mL/min")) {
        return problem;
    }
    const std::pair<const std::optional<double>*, const char*> limits[] = {
        { &rule.singleMax, "singlemax" },
        { &rule.dailyMax, "dailymax" },
        { &rule.dailyMin, "dailymin" },
        { &rule.minIntervalHours, "minintervalh" },
    };
    for (const auto& [value, name] : limits) {
        if (*value && **value <= 0.0) {
            return std::string(name) + " must be above 0, not " + formatAmount(**value);
        }
    }
    // An interval counts as a limit but not as an amount, because it is in hours and needs no dose
    // unit.
    const bool hasAmounts = rule.singleMax || rule.dailyMax || rule.dailyMin;
    const bool hasLimits = hasAmounts || rule.minIntervalHours;
    if (hasAmounts && !rule.unit) {
        return "a dose limit needs its doseunit";
    }
    // Both comparisons can use the bare numbers because a rule's limits share its one unit. Equal
    // values pass, so a daily maximum may equal the single maximum.
    if (rule.dailyMax && rule.dailyMin && *rule.dailyMax < *rule.dailyMin) {
        return "dailymax " + formatAmount(*rule.dailyMax) + " is below dailymin " + formatAmount(*rule.dailyMin);
    }
    if (rule.dailyMax && rule.singleMax && *rule.dailyMax < *rule.singleMax) {
        return "dailymax " + formatAmount(*rule.dailyMax) + " is below singlemax " + formatAmount(*rule.singleMax);
    }
    if (!rule.restriction.empty() && std::ranges::find(kRestrictions, rule.restriction) == std::end(kRestrictions)) {
        return "the restriction '" + rule.restriction + "' is not 禁用, 避免使用 or 慎用";
    }
    if (!rule.restriction.empty() && hasLimits) {
        return "a rule has either a restriction or limits, not both";
    }
    const bool hasAgeBand = rule.ageMin || rule.ageMax;
    const bool hasRenalBand = rule.crClMin || rule.crClMax;
    // There is no default branch, so a kind added to DoseKind would pass without any check of its
    // own until it gets a case here.
    switch (rule.kind) {
    case DoseKind::Dose:
        // An age band is not refused for a dose or frequency rule; it narrows the patients the
        // limits apply to.
        if (!hasAmounts || rule.minIntervalHours) {
            return "a dose rule holds singlemax, dailymax or dailymin (an interval is a frequency rule)";
        }
        break;
    case DoseKind::Frequency:
        if (!rule.minIntervalHours || hasAmounts) {
            return "a frequency rule holds minintervalh alone";
        }
        break;
    case DoseKind::Renal:
        // This kind may carry either limits or a restriction. Having both was already refused
        // above, so exactly one of them remains.
        if (!hasRenalBand || (!hasLimits && rule.restriction.empty())) {
            return "a renal rule needs a clearance band (crclmin, crclmax) and limits or a restriction";
        }
        break;
    case DoseKind::Age:
        if (!hasAgeBand || rule.restriction.empty()) {
            return "an age rule needs an age band (agemin, agemax) and a restriction";
        }
        break;
    case DoseKind::Pregnancy:
    case DoseKind::Lactation:
        if (rule.restriction.empty() || hasAgeBand || hasRenalBand) {
            return "a pregnancy or lactation rule holds a restriction and no band";
        }
        break;
    }
    // Runs after the switch, so a pregnancy or lactation rule with a clearance band gets its own
    // message first; this one catches dose, frequency and age rules.
    if (hasRenalBand && rule.kind != DoseKind::Renal) {
        return "only a renal rule has a clearance band";
    }
    std::int32_t severity = 0;
    // The range is tested only after the parse succeeds, so text that is not a number is reported
    // in the same way as a number outside the range.
    if (!data::tryParseInteger(rule.grades.severitycode, severity) || severity < 1 || severity > 3) {
        return "severitycode must be 1 ... 3 (3 严重), not '" + rule.grades.severitycode + "'";
    }
    std::int32_t documentation = 0;
    if (!data::tryParseInteger(rule.grades.documentationcode, documentation) || documentation < 1
        || documentation > 5) {
        return "documentationcode must be 1 ... 5, not '" + rule.grades.documentationcode + "'";
    }
    return std::nullopt;
}

bool doseRulesOverlap(const DoseRule& a, const DoseRule& b)
{
    // A rule without a band overlaps any band, as its bounds are open. Routes 5 and 1 share the
    // oral bit (5 & 1 = 1), while 4 and 1 share none.
    return a.drugCode == b.drugCode && a.kind == b.kind && (a.routes & b.routes) != 0
        && rangesOverlap(a.ageMin, a.ageMax, b.ageMin, b.ageMax)
        && rangesOverlap(a.crClMin, a.crClMax, b.crClMin, b.crClMax);
}

bool doseRulePassesDocLevel(const DoseRule& rule, std::int32_t level)
{
    std::int32_t documentation = 0;
    // A code that is not a number never passes, whatever the level. At level 3, the codes 3, 4 and
    // 5 pass.
    return data::tryParseInteger(rule.grades.documentationcode, documentation) && documentation >= level;
}

DoseRuleBook DoseRuleBook::load(data::ReferenceDatabase& db)
{
    DoseRuleBook book;
    // A database without dose rules is not an error: the book stays empty and rulesOf gives an
    // empty list for any drug.
    if (!db.hasTable("doserule")) {
        return book;
    }
    std::size_t row = 0;
    db.scanTable("doserule", kColumns, [&](const std::vector<data::FieldValue>& values) {
        ++row;
        const auto field = [&](std::string_view column) {
            // Finds the value by the column's place in kColumns. The result is not checked, so a
            // name absent from the list would index past the end of the row.
            const auto at = std::ranges::find(kColumns, column) - kColumns.begin();
            return data::fieldAsText(values[static_cast<std::size_t>(at)]);
        };
        // The code is read here, outside the try block, so that a row failing later can still be
        // charged to its drug.
        std::int32_t drugCode = 0;
        data::tryFieldAsInteger(values[1], drugCode);
        // Built before the rule is read, so the message can name the row even when reading fails.
        // Rows count from 1 in scan order.
        std::string where = "doserule row " + std::to_string(row) + " (" + field("ruleid") + "): ";
        try {
            DoseRule rule = readDoseRule(field);
            if (auto problem = doseRuleProblem(rule)) {
                throw data::DataError(*problem);
            }
            book.m_drugs[drugCode].rules.push_back(std::move(rule));
        } catch (const data::DataError& e) {
            // Indexing creates the drug's entry even if none of its rules was readable, so the
            // drug does not look like one without rules. The first error is kept, and later rows
            // are still read.
            auto& drug = book.m_drugs[drugCode];
            if (!drug.error) {
                drug.error = where + e.what();
            }
        }
    });
    if (db.hasTable("doserule_text")) {
        db.scanTable("doserule_text", { "ruleid", "texttype", "c_text" },
                     [&](const std::vector<data::FieldValue>& values) {
                         RuleTexts& texts = book.m_texts[data::fieldAsText(values[0])];
                         const std::string type = data::fieldAsText(values[1]);
                         // A row with another text type is skipped. For a repeated type the first
                         // text that is not empty wins, because a filled target is not
                         // overwritten.
                         std::string* target = type == "WHY" ? &texts.why
                             : type == "MAN"                 ? &texts.management
                             : type == "REF"                 ? &texts.references
                                                             : nullptr;
                         if (target != nullptr && target->empty()) {
                             *target = data::fieldAsText(values[2]);
                         }
                     });
    }
    return book;
}

const std::vector<DoseRule>& DoseRuleBook::rulesOf(std::int32_t drugCode) const
{
    // Static, so the returned reference stays valid after the call.
    static const std::vector<DoseRule> none;
    const auto found = m_drugs.find(drugCode);
    if (found == m_drugs.end()) {
        return none;
    }
    // The error is tested before the rules are returned: one bad row withholds the drug's good
    // rules as well, so a review cannot run on an incomplete set.
    if (found->second.error) {
        throw data::DataError(*found->second.error);
    }
    return found->second.rules;
}

const DoseRuleBook::RuleTexts& DoseRuleBook::textsOf(const std::string& ruleId) const
{
    static const RuleTexts none;
    const auto found = m_texts.find(ruleId);
    // A rule without texts gets three empty strings, not an error, so panels can be filled without
    // a check.
    return found == m_texts.end() ? none : found->second;
}

} // namespace pylo::engine
