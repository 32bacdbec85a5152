/*
 * Gives a patient's creatinine clearance, either the value supplied or one calculated from age,
 * weight, sex and serum creatinine, or else a message saying why there is none.
 */
#include "engine/CreatinineClearance.h"

namespace pylo::engine {

// At age 60, 72 kg and 88.4 µmol/L this is 80 × 72 / 72 = 80 mL/min, or 68 for a woman.
double cockcroftGault(double ageYears, double weightKg, Sex sex, double creatinineUmolL)
{
    // 72 × Scr in mg/dL, with 1 mg/dL = 88.4 µmol/L.
    const double clearance = (140.0 - ageYears) * weightKg / (72.0 * creatinineUmolL / 88.4);
    return sex == Sex::Female ? clearance * 0.85 : clearance;
}

std::optional<ClearanceUsed> creatinineClearance(const Patient& patient, std::string& missing)
{
    // A supplied value wins even when the other data are missing; false marks it as not
    // calculated.
    if (patient.crClMlMin) {
        return ClearanceUsed { *patient.crClMlMin, false };
    }
    std::string lacking;
    const auto lack = [&](bool absent, const char* what) {
        if (absent) {
            lacking += (lacking.empty() ? "" : "、") + std::string(what);
        }
    };
    lack(!patient.ageYears, "年龄");
    lack(!patient.weightKg, "体重");
    lack(!patient.sex, "性别");
    lack(!patient.serumCreatinineUmolL, "血肌酐");
    if (!lacking.empty()) {
        missing = "未给出肌酐清除率，也缺少" + lacking + "，无法按 Cockcroft–Gault 公式计算";
        return std::nullopt;
    }
    // This must follow the check for missing data, because it dereferences the age.
    if (*patient.ageYears < 18.0) {
        missing = "未给出肌酐清除率，Cockcroft–Gault 公式不适用于 18 岁以下患者";
        return std::nullopt;
    }
    return ClearanceUsed {
        cockcroftGault(*patient.ageYears, *patient.weightKg, *patient.sex, *patient.serumCreatinineUmolL), true
    };
}

} // namespace pylo::engine
