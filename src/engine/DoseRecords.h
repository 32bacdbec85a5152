#pragma once

#include "engine/DoseUnits.h"
#include "engine/ScreeningRecords.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pylo::engine {

enum class Sex
{
    Male,
    Female
};

// The patient of one review, as far as the request gives it. Only used by
// the dose check; never stored by the engine.
struct Patient
{
    std::optional<double> ageYears {}; // a child's months or days converted to years
    std::optional<double> weightKg {};
    std::optional<Sex> sex {};
    std::optional<bool> pregnant {};
    std::optional<bool> lactating {};
    std::optional<double> serumCreatinineUmolL {};
    std::optional<double> crClMlMin {}; // given: used as it is, never recomputed
    bool operator==(const Patient&) const = default;
};

// How one prescription item is given: `frequency` doses every `periodDays`.
struct DoseOrder
{
    std::optional<double> dose {};
    std::optional<DoseUnit> unit {}; // set whenever dose is
    std::optional<double> frequency {};
    double periodDays = 1.0;
    bool operator==(const DoseOrder&) const = default;
};

// What a dose rule is about; the panels show it as sKind.
enum class DoseKind
{
    Dose, // 剂量: single, daily maximum, daily minimum
    Frequency, // 频次: the shortest interval between doses
    Renal, // 肾功能: a band of creatinine clearance
    Age, // 年龄: an age band that must not have the drug
    Pregnancy, // 妊娠
    Lactation // 哺乳
};

// One doserule row as the check reads it. Bands are [min, max); an unset
// bound is open. A rule with a restriction applies whole ("禁用"); the others
// hold limits in `unit`.
struct DoseRule
{
    std::string ruleId {};
    std::int32_t drugCode = 0;
    std::int32_t routes = kAllRoutes;
    DoseKind kind = DoseKind::Dose;
    std::string population {}; // who the rule is for, as the texts name them: "成人", "8 岁以下儿童"
    std::optional<double> ageMin {};
    std::optional<double> ageMax {};
    std::optional<double> crClMin {};
    std::optional<double> crClMax {};
    std::optional<DoseUnit> unit {};
    std::optional<double> singleMax {};
    std::optional<double> dailyMax {};
    std::optional<double> dailyMin {};
    std::optional<double> minIntervalHours {};
    std::string restriction {}; // empty, "禁用", "避免使用" or "慎用"
    InteractionGrades grades {}; // severity and documentation codes as the interactions hold them
    bool operator==(const DoseRule&) const = default;
};

// A rule the prescription breaks, with the text of what was prescribed against the limit.
struct DoseFinding
{
    std::int32_t position = 0;
    const DoseRule* rule = nullptr;
    std::string content {};
};

// A check that could not be made for want of data, and why.
struct DoseNotChecked
{
    std::int32_t position = 0;
    DoseKind kind = DoseKind::Dose;
    std::string reason {};
    bool operator==(const DoseNotChecked&) const = default;
};

// The creatinine clearance a review used.
struct ClearanceUsed
{
    double mlMin = 0.0;
    bool computed = false; // by Cockcroft–Gault from the patient's data, else given
    bool operator==(const ClearanceUsed&) const = default;
};

} // namespace pylo::engine
