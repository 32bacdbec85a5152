/*
 * Measures each item of a prescription against its drug's dose rules and collects the limits
 * broken and the checks that lacked data. ScreenDoses works out the patient's clearance once,
 * builds an ItemCheck for each item whose drug has rules, and hands it the matching rules one kind
 * at a time. The kind decides which patient facts select a rule; a selected rule is then tested
 * for its restriction, amounts and interval. The ItemChecks append to one shared result. Findings
 * keep the address of their rule, so the rules must outlive that result.
 */
#include "engine/DoseScreening.h"

#include "engine/CreatinineClearance.h"
#include "engine/DoseRules.h"

#include <algorithm>
#include <cmath>

namespace pylo::engine {

namespace {

// A limit is broken only beyond rounding: 3 × 333.3333 mg is 1 g.
constexpr double kTolerance = 1e-6;

// The margin is relative to the limit: against 1000 mg, 1000.0005 passes and 1000.002 is above. A
// limit of 0 has no margin.
bool above(double value, double limit)
{
    return value > limit * (1.0 + kTolerance);
}

// The lower bound belongs to the band and the upper does not, so with bands of 12 to 18 and 18 up,
// a patient of exactly 18 falls in the second alone. A missing bound leaves that side open.
bool inBand(const std::optional<double>& min, const std::optional<double>& max, double value)
{
    return (!min || value >= *min) && (!max || value < *max);
}

std::string intervalText(double hours)
{
    const double days = hours / 24.0;
    // Whole days are shown in days, so 48 reads "2 日" while 36 and 12 stay in hours; the small
    // difference allowed absorbs the rounding of a divided interval.
    if (std::fabs(days - std::round(days)) < 1e-9 && days >= 1.0) {
        return formatAmount(days) + " 日";
    }
    return formatAmount(hours) + " 小时";
}

// Ages are cut down, not rounded, so a patient is not shown as having reached an age still ahead:
// 17.96 gives 17.9, and 0.5 gives 6 months.
std::string ageText(double years)
{
    if (years < 1.0) {
        return formatAmount(std::floor(years * 12.0)) + " 个月";
    }
    return formatAmount(std::floor(years * 10.0) / 10.0) + " 岁";
}

std::string clearanceText(const ClearanceUsed& clearance)
{
    // The rounding is for display; the bands are tested with the unrounded value.
    return "肌酐清除率 " + formatAmount(std::round(clearance.mlMin * 10.0) / 10.0) + " mL/min"
        + (clearance.computed ? "，按 Cockcroft–Gault 公式计算" : "");
}

class ItemCheck
{
public:
    ItemCheck(std::int32_t position, const std::optional<DoseOrder>& order, const Patient& patient,
              const std::optional<ClearanceUsed>& clearance, const std::string& clearanceMissing, DoseScreening& out)
        : m_position(position)
        , m_order(order)
        , m_patient(patient)
        , m_clearance(clearance)
        , m_clearanceMissing(clearanceMissing)
        , m_out(out)
    {
    }

    // The rules of one kind that take the item's route and pass the level.
    void checkKind(DoseKind kind, const std::vector<const DoseRule*>& rules)
    {
        if (kind == DoseKind::Pregnancy || kind == DoseKind::Lactation) {
            checkCondition(kind, rules);
            return;
        }
        // The need is judged over all the rules of the kind: when one of them has an age band and
        // the age is missing, the whole kind is left unchecked, including rules without a band.
        const bool needsAge = std::ranges::any_of(rules, [](const DoseRule* r) { return r->ageMin || r->ageMax; });
        const bool needsClearance
            = std::ranges::any_of(rules, [](const DoseRule* r) { return r->crClMin || r->crClMax; });
        if (needsAge && !m_patient.ageYears) {
            notChecked(kind, "未给出年龄");
            return;
        }
        if (needsClearance && !m_clearance) {
            notChecked(kind, m_clearanceMissing);
            return;
        }
        // Every rule whose bands fit is applied, not just the first. The two flags also guard the
        // dereferences, since a needed value is known to be present by now.
        for (const DoseRule* rule : rules) {
            if ((!needsAge || inBand(rule->ageMin, rule->ageMax, *m_patient.ageYears))
                && (!needsClearance || inBand(rule->crClMin, rule->crClMax, m_clearance->mlMin))) {
                apply(*rule);
            }
        }
    }

private:
    // Pregnancy and lactation: the rule applies to a patient known to be so;
    // it cannot be checked for a woman (or a patient of unknown sex) of an age
    // that may be, when the request does not say.
    void checkCondition(DoseKind kind, const std::vector<const DoseRule*>& rules)
    {
        // A stated yes or no settles the matter whatever the sex and age; an unset value goes on
        // to the estimate below.
        const std::optional<bool>& state = kind == DoseKind::Pregnancy ? m_patient.pregnant : m_patient.lactating;
        if (state) {
            if (*state) {
                for (const DoseRule* rule : rules) {
                    apply(*rule);
                }
            }
            return;
        }
        // An unknown age counts as possible. The range takes 12 and leaves out 55, so a girl of 11
        // or a woman of 55 gets no entry.
        const bool mayBe = m_patient.sex != Sex::Male
            && (!m_patient.ageYears || (*m_patient.ageYears >= 12.0 && *m_patient.ageYears < 55.0));
        if (mayBe) {
            notChecked(kind, kind == DoseKind::Pregnancy ? "未说明是否妊娠" : "未说明是否哺乳");
        }
    }

    void apply(const DoseRule& rule)
    {
        // A restriction is reported as soon as its rule is selected; the amounts and interval of
        // such a rule are not looked at.
        if (!rule.restriction.empty()) {
            finding(rule, rule.population + rule.restriction + patientFact(rule.kind));
            return;
        }
        std::vector<std::string> broken;
        checkAmounts(rule, broken);
        checkInterval(rule, broken);
        if (!broken.empty()) {
            std::string content;
            for (const auto& part : broken) {
                content += (content.empty() ? "" : "；") + part;
            }
            finding(rule, content + patientFact(rule.kind));
        }
    }

    void checkAmounts(const DoseRule& rule, std::vector<std::string>& broken)
    {
        // A rule that limits just the interval must not report a missing dose.
        if (!rule.singleMax && !rule.dailyMax && !rule.dailyMin) {
            return;
        }
        if (!m_order || !m_order->dose || !m_order->unit) {
            notChecked(rule.kind, "未给出剂量");
            return;
        }
        // The limits are in the rule's unit, so a rule with an amount limit must have one.
        const auto amount = convertDose(*m_order->dose, *m_order->unit, *rule.unit);
        if (!amount) {
            notChecked(rule.kind, "剂量单位 " + m_order->unit->text + " 不能换算为限量的单位 " + rule.unit->text);
            return;
        }
        double single = *amount;
        std::string weightNote;
        if (rule.unit->perKg) {
            if (!m_patient.weightKg) {
                notChecked(rule.kind, "未给出体重，无法按 " + rule.unit->text + " 的限量检查");
                return;
            }
            // A dose of 500 mg for 20 kg becomes 25 mg/kg, and the daily amount below builds on
            // this value too.
            single /= *m_patient.weightKg;
            weightNote = "（体重 " + formatAmount(*m_patient.weightKg) + " kg）";
        }
        const std::string unit = " " + rule.unit->text;
        if (rule.singleMax && above(single, *rule.singleMax)) {
            broken.push_back("每次 " + formatAmount(single) + unit + weightNote + "，超过" + rule.population
                             + "每次最大量 " + formatAmount(*rule.singleMax) + unit);
        }
        // The single dose has been tested by here, so a missing frequency does not lose that
        // result.
        if (!rule.dailyMax && !rule.dailyMin) {
            return;
        }
        if (!m_order->frequency) {
            notChecked(rule.kind, "未给出频次，无法按每日用量检查");
            return;
        }
        // Taking 500 mg three times in 1 day gives 1500 a day; 70 mg once in 7 days gives 10.
        const double daily = single * *m_order->frequency / m_order->periodDays;
        if (rule.dailyMax && above(daily, *rule.dailyMax)) {
            broken.push_back("每日 " + formatAmount(daily) + unit + weightNote + "，超过" + rule.population
                             + "每日最大量 " + formatAmount(*rule.dailyMax) + unit);
        }
        // The arguments are swapped to test for too little, which keeps the same margin for
        // rounding.
        if (rule.dailyMin && above(*rule.dailyMin, daily)) {
            broken.push_back("每日 " + formatAmount(daily) + unit + weightNote + "，低于" + rule.population
                             + "每日最小量 " + formatAmount(*rule.dailyMin) + unit);
        }
    }

    void checkInterval(const DoseRule& rule, std::vector<std::string>& broken)
    {
        if (!rule.minIntervalHours) {
            return;
        }
        if (!m_order || !m_order->frequency) {
            notChecked(rule.kind, "未给出频次");
            return;
        }
        // This is the mean spacing: 3 times in 1 day gives 8 hours, once in 7 days 168.
        const double hours = m_order->periodDays * 24.0 / *m_order->frequency;
        if (above(*rule.minIntervalHours, hours)) {
            broken.push_back("每 " + intervalText(hours) + "给药一次，短于" + rule.population + "最短给药间隔 "
                             + intervalText(*rule.minIntervalHours));
        }
    }

    std::string patientFact(DoseKind kind) const
    {
        if (kind == DoseKind::Renal && m_clearance) {
            return "（患者" + clearanceText(*m_clearance) + "）";
        }
        if (kind == DoseKind::Age && m_patient.ageYears) {
            return "（患者 " + ageText(*m_patient.ageYears) + "）";
        }
        return {};
    }

    void finding(const DoseRule& rule, std::string content)
    {
        m_out.findings.push_back({ m_position, &rule, std::move(content) });
    }

    void notChecked(DoseKind kind, std::string reason)
    {
        DoseNotChecked entry { m_position, kind, std::move(reason) };
        if (std::ranges::find(m_out.notChecked, entry) == m_out.notChecked.end()) {
            m_out.notChecked.push_back(std::move(entry));
        }
    }

    std::int32_t m_position;
    const std::optional<DoseOrder>& m_order;
    const Patient& m_patient;
    const std::optional<ClearanceUsed>& m_clearance;
    const std::string& m_clearanceMissing;
    DoseScreening& m_out;
};

// This order fixes how the entries of one item follow each other; a kind left out here would not
// be checked.
constexpr DoseKind kKindOrder[]
    = { DoseKind::Dose, DoseKind::Frequency, DoseKind::Renal, DoseKind::Age, DoseKind::Pregnancy, DoseKind::Lactation };

} // namespace

DoseScreening ScreenDoses(const DoseRuleBook& book, std::span<const PrescriptionItem> prescription,
                          std::span<const std::optional<DoseOrder>> orders, const Patient& patient,
                          std::int32_t docLevel)
{
    DoseScreening out;
    std::string clearanceMissing;
    // Must run before the items, because each ItemCheck refers to both the clearance and the text
    // for its absence.
    out.clearance = creatinineClearance(patient, clearanceMissing);
    static const std::optional<DoseOrder> noOrder;
    std::vector<const DoseRule*> ofKind;
    for (std::size_t i = 0; i < prescription.size(); ++i) {
        const PrescriptionItem& item = prescription[i];
        const auto& rules = book.rulesOf(item.drugCode);
        if (rules.empty()) {
            continue;
        }
        // The position counts from 1, and an item beyond the end of orders is treated as having no
        // order.
        ItemCheck check(static_cast<std::int32_t>(i + 1), i < orders.size() ? orders[i] : noOrder, patient,
                        out.clearance, clearanceMissing, out);
        for (DoseKind kind : kKindOrder) {
            ofKind.clear();
            for (const DoseRule& rule : rules) {
                // The routes are bit sets, so one route in common is enough.
                if (rule.kind == kind && (rule.routes & item.route) != 0 && doseRulePassesDocLevel(rule, docLevel)) {
                    ofKind.push_back(&rule);
                }
            }
            if (!ofKind.empty()) {
                check.checkKind(kind, ofKind);
            }
        }
    }
    return out;
}

std::string describeDoseRule(const DoseRule& rule)
{
    if (!rule.restriction.empty()) {
        return rule.population + rule.restriction;
    }
    std::vector<std::string> parts;
    const std::string unit = rule.unit ? " " + rule.unit->text : std::string();
    if (rule.singleMax) {
        parts.push_back("每次最大量 " + formatAmount(*rule.singleMax) + unit);
    }
    if (rule.dailyMax) {
        parts.push_back("每日最大量 " + formatAmount(*rule.dailyMax) + unit);
    }
    if (rule.dailyMin) {
        parts.push_back("每日最小量 " + formatAmount(*rule.dailyMin) + unit);
    }
    if (rule.minIntervalHours) {
        parts.push_back("给药间隔不短于 " + intervalText(*rule.minIntervalHours));
    }
    // Without a population the colon is dropped as well.
    std::string text = rule.population.empty() ? std::string() : rule.population + "：";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        text += (i ? "，" : "") + parts[i];
    }
    return text;
}

} // namespace pylo::engine
