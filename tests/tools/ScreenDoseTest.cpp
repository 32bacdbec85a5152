// The dose check through pylo-screen on the demo reference database: the
// request's patient and doses, the findings a clinical pharmacist expects of
// the demo rules, and the input that is refused.

#include "ScreenCommand.h"
#include "ScreenRun.h"
#include "TempDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pylo::screen {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// Namespace-scope string, so the build has to define PYLO_DEMO_DATA_DIR as a string literal. The
// expected texts and limits below hold for the data in that directory, so changing a demo rule can
// mean changing this test too.
const std::string kDemoData = PYLO_DEMO_DATA_DIR;

class ScreenDoseTest : public ::testing::Test
{
protected:
    // Returns the raw outcome, whatever the exit code, so that the refusal test can look at the
    // error text and at the empty output. Tests that expect success go through review() instead.
    test::ScreenRun group(const json& request)
    {
        return test::runScreen(m_directory, { "--data", kDemoData, "group" }, request.dump());
    }

    // For requests that must succeed. It uses EXPECT because ASSERT expands to a bare return,
    // which does not compile in a function returning a value. After a failed run it yields an
    // empty object instead of parsing output that may not be JSON.
    json review(const json& request)
    {
        const auto outcome = group(request);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        return outcome.exitCode == 0 ? json::parse(outcome.out) : json::object();
    }

    // GoogleTest builds a new fixture for each TEST_F, so tests do not share this directory, but
    // the runs made in the loop of one test do.
    test::TempDirectory m_directory;
};

// Builds one prescription line: dose is the amount per administration, given frequency times in
// periodDays days. With 1 g, 6 times in 1 day, the daily amount is 6 g; with frequency 1 and
// periodDays 7, the interval is 7 days.
json item(std::int32_t code, double dose, const char* unit, double frequency, double periodDays = 1)
{
    // nlohmann::json turns a braced list into an object when each element is a pair starting with
    // a string. That is also why a drug without a dose needs the extra braces in { { "drugcode1",
    // 101 } }.
    return { { "drugcode1", code },
             { "dose", dose },
             { "doseUnit", unit },
             { "frequency", frequency },
             { "periodDays", periodDays } };
}

// A 45-year-old man of 70 kg with a normal creatinine (about 102 mL/min).
const json kAdultMan = { { "ageYears", 45 }, { "weightKg", 70 }, { "sex", "M" }, { "serumCreatinineUmolL", 80 } };

struct DemoCase
{
    const char* name;
    json prescription;
    json patient;
    // Compared with sKind for equality, so it has to be the exact Chinese label of the output.
    const char* kind;
    const char* grade;
    // The whole sentence, compared for equality. Spacing, rounding and the patient's own value in
    // brackets are therefore fixed as well.
    const char* content;
};

// Each case is built to raise exactly one finding. Cases without a dose, such as warfarin or
// doxycycline, show that the pregnancy and age rules work from the drug code and the patient
// alone.
TEST_F(ScreenDoseTest, TheDemoRulesFlagWhatAPharmacistWouldReturn)
{
    // The sums behind some texts: theophylline 300 mg twice is 600 mg, above 400. Tramadol at 30
    // months is 30 / 12 = 2.5 years. For levofloxacin, creatinine 150 / 88.4 = 1.697 mg/dL gives
    // (140 - 80) * 50 * 0.85 / (72 * 1.697) = 20.9 mL/min, just inside the 20–49 band, where 500
    // mg exceeds 375 mg.
    const DemoCase cases[] = {
        { "oral methotrexate daily instead of weekly", json::array({ item(157, 10, "mg", 1) }), kAdultMan, "频次",
          "严重", "每 1 日给药一次，短于最短给药间隔 7 日" },
        { "paracetamol above 4 g a day", json::array({ item(108, 1, "g", 6) }), kAdultMan, "剂量", "严重",
          "每日 6 g，超过成人每日最大量 4 g" },
        { "levofloxacin 500 mg daily at a clearance of about 21 mL/min",
          json::array({ item(139, 500, "mg", 1) }),
          { { "ageYears", 80 }, { "weightKg", 50 }, { "sex", "F" }, { "serumCreatinineUmolL", 150 } },
          "肾功能",
          "中等",
          "每日 500 mg，超过肌酐清除率 20–49 mL/min 时每日最大量 375 mg（患者肌酐清除率 20.9 mL/min，按 "
          "Cockcroft–Gault 公式计算）" },
        { "metformin below a clearance of 30",
          json::array({ item(189, 500, "mg", 2) }),
          { { "ageYears", 70 }, { "crClMlMin", 25 } },
          "肾功能",
          "严重",
          "肌酐清除率低于 30 mL/min 时禁用（患者肌酐清除率 25 mL/min）" },
        { "valsartan in pregnancy",
          json::array({ item(125, 80, "mg", 1) }),
          { { "ageYears", 30 }, { "sex", "F" }, { "pregnant", true } },
          "妊娠",
          "严重",
          "妊娠期禁用" },
        { "warfarin in pregnancy",
          json::array({ { { "drugcode1", 101 } } }),
          { { "ageYears", 30 }, { "sex", "F" }, { "pregnant", true }, { "lactating", false } },
          "妊娠",
          "严重",
          "妊娠期禁用" },
        { "doxycycline for a child of 6",
          json::array({ { { "drugcode1", 146 } } }),
          { { "ageYears", 6 } },
          "年龄",
          "中等",
          "8 岁以下儿童避免使用（患者 6 岁）" },
        { "a fluoroquinolone for a child of 12",
          json::array({ { { "drugcode1", 138 } } }),
          { { "ageYears", 12 } },
          "年龄",
          "中等",
          "18 岁以下患者避免使用（患者 12 岁）" },
        { "aspirin for a child of 10",
          json::array({ { { "drugcode1", 102 } } }),
          { { "ageYears", 10 } },
          "年龄",
          "严重",
          "16 岁以下儿童避免使用（患者 10 岁）" },
        { "tramadol for a child given in months",
          json::array({ { { "drugcode1", 135 } } }),
          { { "ageMonths", 30 } },
          "年龄",
          "严重",
          "12 岁以下儿童禁用（患者 2.5 岁）" },
        { "theophylline above the limit after sixty",
          json::array({ item(136, 300, "mg", 2) }),
          { { "ageYears", 72 }, { "sex", "M" } },
          "剂量",
          "中等",
          "每日 600 mg，超过60 岁以上患者每日最大量 400 mg" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json result = review({ { "prescription", c.prescription }, { "patient", c.patient } });
        // The default -1 makes a missing count fail too, including the empty object that review()
        // returns after a failed run. ASSERT is needed because element 0 of dosing is read next;
        // it ends the whole test, so later cases do not run.
        ASSERT_EQ(result.value("iDoseCount", -1), 1) << result.dump(1);
        const json& panel = result["dosing"][0];
        EXPECT_EQ(panel["sKind"], c.kind);
        EXPECT_EQ(panel["sGrade"], c.grade);
        EXPECT_EQ(panel["sContent"], c.content);
        // Positions in the output count from 1, whereas the refusal messages index the
        // prescription from 0, as in prescription[0].
        EXPECT_EQ(panel["iPosition"], 1);
        // In a finding the drug name carries its position as a prefix. The entries of
        // dosingNotChecked hold the bare name.
        EXPECT_THAT(panel["sDrugName"].get<std::string>(), ::testing::StartsWith("1. "));
        EXPECT_FALSE(panel["sRef"].get<std::string>().empty());
        EXPECT_EQ(result["captions"]["TabSheet5"], "   用法用量:  1 条 ");
    }
}

TEST_F(ScreenDoseTest, CorrectAdultDosesWithNormalRenalFunctionGiveNoFinding)
{
    // Two lines sit exactly on a limit and must pass: paracetamol 1 g * 4 = 4 g a day, and
    // methotrexate once in 7 days. Levofloxacin 500 mg a day, flagged at 20.9 mL/min above, is
    // accepted at this patient's clearance.
    const json prescription = json::array({
        item(108, 1, "g", 4), // paracetamol
        item(157, 15, "mg", 1, 7), // methotrexate weekly
        item(139, 500, "mg", 1), // levofloxacin
        item(138, 500, "mg", 2), // ciprofloxacin
        item(189, 1000, "mg", 2), // metformin
        item(193, 300, "mg", 1), // allopurinol
        item(161, 400, "mg", 2), // lithium carbonate
        item(125, 160, "mg", 1), // valsartan
        item(122, 10, "mg", 2), // enalapril
        item(117, 20, "mg", 1), // simvastatin
        item(118, 40, "mg", 1), // atorvastatin
        item(146, 100, "mg", 2), // doxycycline
        item(183, 200, "mg", 3), // carbamazepine
        item(187, 100, "mg", 2), // lamotrigine
        item(135, 100, "mg", 3), // tramadol
        item(179, 500, "mg", 3), // amoxicillin
        item(103, 400, "mg", 3), // ibuprofen
        item(115, 500, "mg", 2), // clarithromycin
        item(170, 5, "mg", 1), // amlodipine
        item(130, 600, "mg", 2), // linezolid
        item(175, 2, "g", 1), // ceftriaxone
        item(102, 100, "mg", 1), // aspirin
    });
    const json result = review({ { "prescription", prescription }, { "patient", kAdultMan } });
    EXPECT_EQ(result["iDoseCount"], 0) << result["dosing"].dump(1);
    // Empty although methotrexate has pregnancy and lactation rules and the patient states
    // neither: for a man these are not reported as unchecked.
    EXPECT_EQ(result["dosingNotChecked"], json::array());
    EXPECT_EQ(result["crClSource"], "Cockcroft-Gault");
    // Creatinine 80 / 88.4 = 0.905 mg/dL, so (140 - 45) * 70 / (72 * 0.905) = 102.06. The
    // tolerance is tight enough to notice a rounded conversion: the common factor 1.23 for µmol/L
    // gives 102.24 and would fail.
    EXPECT_NEAR(result["crClMlMin"].get<double>(), 102.1, 0.1);
}

// A rule that lacks its patient data must show up with a reason, because a count of 0 findings
// alone would read as a pass.
TEST_F(ScreenDoseTest, MissingPatientDataIsListedNotPassed)
{
    const json result = review({ { "prescription", json::array({ item(139, 500, "mg", 1), item(146, 100, "mg", 2) }) },
                                 { "patient", { { "sex", "M" } } } });
    EXPECT_EQ(result["iDoseCount"], 0);
    // Array comparison depends on order: by prescription position first, then by kind within a
    // drug. The order of keys inside an entry does not matter. The clearance reason names age,
    // weight and creatinine but not sex, which the request gives.
    const json expected = json::array({
        { { "sDrugName", "左氧氟沙星" },
          { "sKind", "肾功能" },
          { "sReason", "未给出肌酐清除率，也缺少年龄、体重、血肌酐，无法按 Cockcroft–Gault 公式计算" },
          { "iPosition", 1 } },
        { { "sDrugName", "左氧氟沙星" }, { "sKind", "年龄" }, { "sReason", "未给出年龄" }, { "iPosition", 1 } },
        { { "sDrugName", "多西环素" }, { "sKind", "剂量" }, { "sReason", "未给出年龄" }, { "iPosition", 2 } },
        { { "sDrugName", "多西环素" }, { "sKind", "年龄" }, { "sReason", "未给出年龄" }, { "iPosition", 2 } },
    });
    EXPECT_EQ(result["dosingNotChecked"], expected) << result["dosingNotChecked"].dump(1);
    EXPECT_EQ(result["crClMlMin"], nullptr);
}

// Unlike the test before, nothing is listed as unchecked here, even for methotrexate with its
// several rules. The keys are still present, with a zero count and empty arrays.
TEST_F(ScreenDoseTest, ARequestWithoutPatientOrDosesGivesTodaysOutput)
{
    const json result
        = review({ { "prescription", json::array({ { { "drugcode1", 157 } }, { { "drugcode1", 108 } } }) } });
    EXPECT_EQ(result["iDoseCount"], 0);
    EXPECT_EQ(result["dosing"], json::array());
    EXPECT_EQ(result["dosingNotChecked"], json::array());
    EXPECT_EQ(result["captions"]["TabSheet5"], "   用法用量:  0 条 ");
}

// Here dosing holds the rules themselves, not findings: there is no patient, so the texts state
// the limit without a patient value in brackets.
TEST_F(ScreenDoseTest, SingleListsTheDrugsDoseRules)
{
    const auto outcome
        = test::runScreen(m_directory, { "--data", kDemoData, "single", "--code", "157", "--doc-level", "1" });
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const json result = json::parse(outcome.out);
    std::vector<std::string> contents;
    for (const auto& panel : result["dosing"]) {
        contents.push_back(panel["sKind"].get<std::string>() + " " + panel["sContent"].get<std::string>());
    }
    // ElementsAre fixes both the number and the order of the rules, so a rule added to the demo
    // data for drug 157 breaks this test.
    EXPECT_THAT(contents,
                ::testing::ElementsAre("频次 给药间隔不短于 7 日", "妊娠 妊娠期禁用", "哺乳 哺乳期禁用",
                                       "肾功能 肌酐清除率低于 30 mL/min 时禁用"));
}

TEST_F(ScreenDoseTest, BadPatientOrDoseIsRefusedNamingTheField)
{
    const struct
    {
        const char* name;
        json item;
        // A null stands for a request with no patient key at all; the loop below leaves the key
        // out. The last case passes an empty array to get a patient of the wrong type.
        json patient;
        // Matched as a substring, so some cases give just the start of the message, enough to
        // identify the field.
        const char* message;
    } cases[] = {
        { "a dose without a unit",
          { { "drugcode1", 108 }, { "dose", 500 } },
          nullptr,
          "prescription[0].doseUnit is missing" },
        { "a unit without a dose",
          { { "drugcode1", 108 }, { "doseUnit", "mg" } },
          nullptr,
          "prescription[0].dose is missing" },
        { "an unknown unit",
          { { "drugcode1", 108 }, { "dose", 5 }, { "doseUnit", "tablets" } },
          nullptr,
          "prescription[0].doseUnit must be mg, g, µg (ug, mcg) or IU (U), not \"tablets\"" },
        { "a unit per kilogram",
          { { "drugcode1", 108 }, { "dose", 5 }, { "doseUnit", "mg/kg" } },
          nullptr,
          "prescription[0].doseUnit must be" },
        { "a dose of zero",
          { { "drugcode1", 108 }, { "dose", 0 }, { "doseUnit", "mg" } },
          nullptr,
          "prescription[0].dose must be above 0, not 0" },
        { "a negative frequency",
          { { "drugcode1", 108 }, { "frequency", -2 } },
          nullptr,
          "prescription[0].frequency must be above 0, not -2" },
        { "a period of zero",
          { { "drugcode1", 108 }, { "frequency", 1 }, { "periodDays", 0 } },
          nullptr,
          "prescription[0].periodDays must be above 0" },
        { "a dose as text",
          { { "drugcode1", 108 }, { "dose", "500" }, { "doseUnit", "mg" } },
          nullptr,
          "prescription[0].dose must be a number, not a string" },
        { "an age beyond 130",
          { { "drugcode1", 108 } },
          { { "ageYears", 131 } },
          "patient.ageYears must be 0 ... 130 years, not 131" },
        { "a negative age", { { "drugcode1", 108 } }, { { "ageDays", -1 } }, "patient.ageDays must be 0 ..." },
        { "the age twice",
          { { "drugcode1", 108 } },
          { { "ageYears", 1 }, { "ageMonths", 12 } },
          "patient: give the age once" },
        { "a weight below 0.3 kg",
          { { "drugcode1", 108 } },
          { { "weightKg", 0.2 } },
          "patient.weightKg must be 0.3 ... 400 kg, not 0.2" },
        { "a weight above 400 kg", { { "drugcode1", 108 } }, { { "weightKg", 401 } }, "patient.weightKg must be" },
        { "a creatinine of zero",
          { { "drugcode1", 108 } },
          { { "serumCreatinineUmolL", 0 } },
          "patient.serumCreatinineUmolL must be above 0, not 0" },
        { "a clearance below zero",
          { { "drugcode1", 108 } },
          { { "crClMlMin", -5 } },
          "patient.crClMlMin must be above 0" },
        { "an unknown sex", { { "drugcode1", 108 } }, { { "sex", "male" } }, "patient.sex must be \"M\" or \"F\"" },
        { "a pregnant man",
          { { "drugcode1", 108 } },
          { { "sex", "M" }, { "pregnant", true } },
          "patient.pregnant is true for a patient of sex \"M\"" },
        { "pregnancy as text",
          { { "drugcode1", 108 } },
          { { "pregnant", "yes" } },
          "patient.pregnant must be true or false" },
        { "an unknown patient key",
          { { "drugcode1", 108 } },
          { { "height", 170 } },
          "patient: unknown key \"height\"" },
        { "a patient that is no object", { { "drugcode1", 108 } }, json::array(), "patient must be an object" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json request = { { "prescription", json::array({ c.item }) } };
        if (!c.patient.is_null()) {
            request["patient"] = c.patient;
        }
        const auto outcome = group(request);
        EXPECT_EQ(outcome.exitCode, kExitBadInput);
        EXPECT_THAT(outcome.err, HasSubstr(c.message));
        // A refused request must leave standard output empty, so a caller never receives a partial
        // result beside the error.
        EXPECT_EQ(outcome.out, "");
    }
}

// The same 10 mg of methotrexate is flagged daily (interval 1 day, below 7) and accepted weekly.
// The interval rule needs no patient, so none is given.
TEST_F(ScreenDoseTest, BatchTakesTheDoseOfEachLine)
{
    const json first = { { "prescription", json::array({ item(157, 10, "mg", 1) }) } };
    const json second = { { "prescription", json::array({ item(157, 10, "mg", 1, 7) }) } };
    const json bad = { { "prescription", json::array({ { { "drugcode1", 157 }, { "dose", 10 } } }) } };
    // dump() without an indent writes a single line, which lets each request take one line of the
    // input.
    const auto outcome = test::runScreen(m_directory, { "--data", kDemoData, "batch" },
                                         first.dump() + "\n" + second.dump() + "\n" + bad.dump() + "\n");
    std::vector<json> lines;
    std::istringstream out(outcome.out);
    for (std::string line; std::getline(out, line);) {
        lines.push_back(json::parse(line));
    }
    // Three lines out for three in: the refused request gets a line of its own in its place. The
    // check comes before the indexing below, which would otherwise run past the end.
    ASSERT_EQ(lines.size(), 3u) << outcome.out;
    EXPECT_EQ(lines[0]["iDoseCount"], 1);
    EXPECT_EQ(lines[1]["iDoseCount"], 0);
    EXPECT_THAT(lines[2].dump(), HasSubstr("doseUnit is missing"));
}

} // namespace
} // namespace pylo::screen
