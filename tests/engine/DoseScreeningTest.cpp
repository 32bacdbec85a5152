/*
 * Tests dose checking from the bare rules up to the finished review. The DoseCheck table puts
 * rules into a DoseRuleBook and passes it to ScreenDoses with a prescription, a parallel list of
 * orders and a patient. DoseReview stores rules in a database instead and goes through GroupCheck
 * and Single to the panels a user sees. Both watch two results: findings, and rules that could not
 * be checked because a value was not given, which must not look like a dose within its limits.
 * Separate tests cover the clearance formula and the unit conversion behind the expected texts.
 */
#include "engine/DoseScreening.h"

#include "BothImplementations.h"
#include "FixtureDatabase.h"
#include "engine/CreatinineClearance.h"
#include "engine/DoseRules.h"
#include "engine/ReviewBuilder.h"

#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pylo::engine {
namespace {

using data::integerValue;
using data::textValue;
using test::FixtureDatabase;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The text must be a spelling that parseDoseUnit accepts, as the optional is dereferenced without
// a check.
DoseUnit unit(const char* text)
{
    return *parseDoseUnit(text);
}

DoseRule paracetamolAdult()
{
    DoseRule rule { .ruleId = "APAP", .drugCode = 108, .population = "成人", .ageMin = 18.0, .unit = unit("g") };
    rule.singleMax = 1.0;
    rule.dailyMax = 4.0;
    // The second grade is the severity and the third the documentation, which is compared with the
    // level asked for.
    rule.grades = { "", "3", "5" };
    return rule;
}

// Stays clear of the adult rule by age, so a book can hold both and the patient's age picks one.
// The limits are per kilogram: for 20 kg they come to 300 mg at a time and 1500 mg a day.
DoseRule paracetamolChild()
{
    DoseRule rule { .ruleId = "APAP-C", .drugCode = 108, .population = "儿童", .ageMin = 2.0, .ageMax = 12.0 };
    rule.unit = unit("mg/kg");
    rule.singleMax = 15.0;
    rule.dailyMax = 75.0;
    rule.grades = { "", "3", "4" };
    return rule;
}

DoseRule weekly()
{
    // Route 1 overlaps with the default of all routes but not with route 4, which one of the cases
    // uses to keep the rule from applying.
    DoseRule rule { .ruleId = "MTX", .drugCode = 157, .routes = 1, .kind = DoseKind::Frequency };
    // 168 hours are 7 days, and the finding gives the interval in days.
    rule.minIntervalHours = 168.0;
    rule.grades = { "", "3", "5" };
    return rule;
}

// An end given as nullopt is open, so the lowest band needs no minimum. The population text goes
// into the finding as it is, which lets a case use "A" and "B" to show which band was chosen.
DoseRule renalBand(const char* id, std::optional<double> min, std::optional<double> max, double dailyMax,
                   const char* population)
{
    DoseRule rule { .ruleId = id, .drugCode = 139, .kind = DoseKind::Renal, .population = population };
    rule.crClMin = min;
    rule.crClMax = max;
    rule.unit = unit("mg");
    rule.dailyMax = dailyMax;
    rule.grades = { "", "2", "5" };
    return rule;
}

// The finding's text is the population followed directly by the restriction, as in "妊娠期" and "禁用".
// An age limit is needed just for the age rules.
DoseRule restriction(DoseKind kind, const char* population, const char* what, std::optional<double> ageMax = {})
{
    DoseRule rule { .ruleId = "R", .drugCode = 146, .kind = kind, .population = population, .ageMax = ageMax };
    rule.restriction = what;
    rule.grades = { "", "3", "5" };
    return rule;
}

// The frequency counts doses within periodDays. Once in 7 days is an interval of 7 days, while
// four times in the default period of 1 day multiplies the dose by 4.
DoseOrder order(double dose, const char* doseUnit, std::optional<double> frequency, double periodDays = 1.0)
{
    return { dose, unit(doseUnit), frequency, periodDays };
}

Patient adult()
{
    return { .ageYears = 40.0 };
}

// An 80-year-old woman of 50 kg with a creatinine of 150 µmol/L: about 20.9 mL/min.
Patient elderlyWoman()
{
    // (140 − 80) × 50 / 72 is 41.67; 150 / 88.4 is 1.697 mg/dL, which brings it to 24.55, and the
    // factor 0.85 for women to 20.87. That lies just above the border of 20 between the two renal
    // bands.
    return { .ageYears = 80.0, .weightKg = 50.0, .sex = Sex::Female, .serumCreatinineUmolL = 150.0 };
}

// The rows below fill these members by position, so their order is part of the table. A row that
// stops early gets all routes and documentation level 3.
struct CheckCase
{
    const char* name;
    std::vector<DoseRule> rules;
    // No order at all is different from an order without a dose: the restriction rules need none,
    // while a dose rule reports what is absent.
    std::optional<DoseOrder> order;
    Patient patient;
    std::vector<std::string> findings; // their contents
    std::vector<std::string> notChecked; // "kind: reason"
    std::int32_t route = kAllRoutes;
    std::int32_t docLevel = 3;
};

// Must stay above the table, which copies it during its own initialization; objects in one source
// file are initialized from top to bottom.
const std::string kNoClearance
    = "肾功能: 未给出肌酐清除率，也缺少年龄、体重、性别、血肌酐，无法按 Cockcroft–Gault 公式计算";

// In the first row 1500 mg becomes 1.5 g, the unit of the rule, and four of them make 6 g against
// 4 g. In the child's row 400 mg over 20 kg are 20 mg/kg, and four times that is 80 against 75. A
// dose equal to the limit passes. An age of 0.1 years is 1.2 months and reads as 1. For pregnancy
// an unanswered question is reported for a woman of 30, but not for a man or a woman of 70.
const CheckCase kCheckCases[] = {
    { "a daily dose above the adult maximum, given in another unit",
      { paracetamolAdult() },
      order(1500, "mg", 4),
      adult(),
      { "每次 1.5 g，超过成人每次最大量 1 g；每日 6 g，超过成人每日最大量 4 g" },
      {} },
    { "the adult maximum itself is no finding", { paracetamolAdult() }, order(1000, "mg", 4), adult(), {}, {} },
    { "a child's band applies by age, per kilogram of weight",
      { paracetamolAdult(), paracetamolChild() },
      order(400, "mg", 4),
      { .ageYears = 6.0, .weightKg = 20.0 },
      { "每次 20 mg/kg（体重 20 kg），超过儿童每次最大量 15 mg/kg；每日 80 mg/kg（体重 20 kg），超过儿童每日最大量 75 "
        "mg/kg" },
      {} },
    { "a per-kilogram limit without the weight is not checked",
      { paracetamolChild() },
      order(200, "mg", 4),
      { .ageYears = 6.0 },
      {},
      { "剂量: 未给出体重，无法按 mg/kg 的限量检查" } },
    { "an age band without the age is not checked",
      { paracetamolAdult() },
      order(1, "g", 4),
      {},
      {},
      { "剂量: 未给出年龄" } },
    { "a dose rule without the dose is not checked",
      { paracetamolAdult() },
      DoseOrder { .frequency = 4.0 },
      adult(),
      {},
      { "剂量: 未给出剂量" } },
    { "without the frequency only the single dose is checked",
      { paracetamolAdult() },
      order(2, "g", std::nullopt),
      adult(),
      { "每次 2 g，超过成人每次最大量 1 g" },
      { "剂量: 未给出频次，无法按每日用量检查" } },
    { "a dose in units of activity does not compare with milligrams",
      { paracetamolAdult() },
      order(100, "IU", 1),
      adult(),
      {},
      { "剂量: 剂量单位 IU 不能换算为限量的单位 g" } },
    { "a weekly drug given daily",
      { weekly() },
      order(2.5, "mg", 1),
      {},
      { "每 1 日给药一次，短于最短给药间隔 7 日" },
      {} },
    { "a weekly drug given weekly", { weekly() }, order(7.5, "mg", 1, 7), {}, {}, {} },
    { "a rule of another route does not apply", { weekly() }, order(2.5, "mg", 1), {}, {}, {}, 4 },
    { "a rule below the documentation level does not apply", { weekly() }, order(2.5, "mg", 1), {}, {}, {}, 7, 6 },
    { "the renal band of a clearance computed by Cockcroft–Gault",
      { renalBand("L20", 20.0, 50.0, 375, "肌酐清除率 20–49 mL/min 时"),
        renalBand("L0", std::nullopt, 20.0, 250, "肌酐清除率低于 20 mL/min 时") },
      order(500, "mg", 1),
      elderlyWoman(),
      { "每日 500 mg，超过肌酐清除率 20–49 mL/min 时每日最大量 375 mg（患者肌酐清除率 20.9 mL/min，按 "
        "Cockcroft–Gault 公式计算）" },
      {} },
    { "a given clearance is used as it is",
      { renalBand("L20", 20.0, 50.0, 375, "A"), renalBand("L0", std::nullopt, 20.0, 250, "B") },
      order(500, "mg", 1),
      { .ageYears = 80.0, .weightKg = 50.0, .sex = Sex::Female, .serumCreatinineUmolL = 150.0, .crClMlMin = 15.0 },
      { "每日 500 mg，超过B每日最大量 250 mg（患者肌酐清除率 15 mL/min）" },
      {} },
    { "a clearance above every band is no finding",
      { renalBand("L20", 20.0, 50.0, 375, "A") },
      order(500, "mg", 1),
      { .crClMlMin = 90.0 },
      {},
      {} },
    { "a renal band without the clearance or what computes it is not checked",
      { renalBand("L20", 20.0, 50.0, 375, "A") },
      order(500, "mg", 1),
      {},
      {},
      { kNoClearance } },
    { "a child's clearance is not computed by the adult formula",
      { renalBand("L20", 20.0, 50.0, 375, "A") },
      order(500, "mg", 1),
      { .ageYears = 10.0, .weightKg = 30.0, .sex = Sex::Male, .serumCreatinineUmolL = 40.0 },
      {},
      { "肾功能: 未给出肌酐清除率，Cockcroft–Gault 公式不适用于 18 岁以下患者" } },
    { "an age restriction",
      { restriction(DoseKind::Age, "8 岁以下儿童", "避免使用", 8.0) },
      std::nullopt,
      { .ageYears = 6.0 },
      { "8 岁以下儿童避免使用（患者 6 岁）" },
      {} },
    { "an infant's age reads in months",
      { restriction(DoseKind::Age, "2 个月以下婴儿", "禁用", 0.1667) },
      std::nullopt,
      { .ageYears = 0.1 },
      { "2 个月以下婴儿禁用（患者 1 个月）" },
      {} },
    { "an age restriction without the age is not checked",
      { restriction(DoseKind::Age, "8 岁以下儿童", "避免使用", 8.0) },
      std::nullopt,
      {},
      {},
      { "年龄: 未给出年龄" } },
    { "pregnancy",
      { restriction(DoseKind::Pregnancy, "妊娠期", "禁用") },
      std::nullopt,
      { .pregnant = true },
      { "妊娠期禁用" },
      {} },
    { "not pregnant",
      { restriction(DoseKind::Pregnancy, "妊娠期", "禁用") },
      std::nullopt,
      { .pregnant = false },
      {},
      {} },
    { "a man is never asked about pregnancy",
      { restriction(DoseKind::Pregnancy, "妊娠期", "禁用") },
      std::nullopt,
      { .sex = Sex::Male },
      {},
      {} },
    { "a woman of childbearing age without the answer is not checked",
      { restriction(DoseKind::Pregnancy, "妊娠期", "禁用"), restriction(DoseKind::Lactation, "哺乳期", "禁用") },
      std::nullopt,
      { .ageYears = 30.0, .sex = Sex::Female },
      {},
      { "妊娠: 未说明是否妊娠", "哺乳: 未说明是否哺乳" } },
    { "a woman of seventy is not asked",
      { restriction(DoseKind::Pregnancy, "妊娠期", "禁用") },
      std::nullopt,
      { .ageYears = 70.0, .sex = Sex::Female },
      {},
      {} },
};

class DoseCheck : public ::testing::TestWithParam<CheckCase>
{
};

TEST_P(DoseCheck, FindsWhatBreaksARuleAndListsWhatCannotBeChecked)
{
    const CheckCase& c = GetParam();
    DoseRuleBook book;
    // A copy, because the drug code is replaced: the helpers give their rules different codes, and
    // here all of them have to belong to the drug under test.
    for (DoseRule rule : c.rules) {
        rule.drugCode = 1;
        book.add(rule);
    }
    // The drug with the rules stands second, behind one without any, so the expected position 2
    // proves that positions count from 1 and follow the prescription, not the findings.
    const PrescriptionItem items[] = { { 2, kAllRoutes }, { 1, c.route } };
    // Runs parallel to the items, so the first drug needs an empty place of its own.
    const std::optional<DoseOrder> orders[] = { std::nullopt, c.order };
    const DoseScreening result = ScreenDoses(book, items, orders, c.patient, c.docLevel);
    std::vector<std::string> findings;
    for (const auto& finding : result.findings) {
        EXPECT_EQ(finding.position, 2);
        findings.push_back(finding.content);
    }
    // Compares whole lists, so an extra finding or a different order fails as well.
    EXPECT_EQ(findings, c.findings);
    std::vector<std::string> notChecked;
    for (const auto& entry : result.notChecked) {
        EXPECT_EQ(entry.position, 2);
        notChecked.push_back(doseKindText(entry.kind) + ": " + entry.reason);
    }
    EXPECT_EQ(notChecked, c.notChecked);
}

INSTANTIATE_TEST_SUITE_P(Cases, DoseCheck, ::testing::ValuesIn(kCheckCases),
                         [](const ::testing::TestParamInfo<CheckCase>& row) {
                             // GoogleTest accepts just letters, digits and underscores in these
                             // names and requires them to be unique. Each run of other characters
                             // becomes one underscore, so "child's band" turns into "child_s_band"
                             // and a comma with its blank leaves a single one.
                             std::string name;
                             for (char ch : std::string(row.param.name)) {
                                 // The cast is required: the dash in some names consists of bytes
                                 // that may be negative as char, for which isalnum is undefined.
                                 if (std::isalnum(static_cast<unsigned char>(ch))) {
                                     name += ch;
                                 } else if (!name.empty() && name.back() != '_') {
                                     name += '_';
                                 }
                             }
                             return name;
                         });

TEST(CreatinineClearance, FollowsCockcroftGaultInMicromolesAndPrefersAGivenValue)
{
    // (140 − 60) × 72 kg / (72 × 1 mg/dL), 88.4 µmol/L being 1 mg/dL.
    EXPECT_NEAR(cockcroftGault(60.0, 72.0, Sex::Male, 88.4), 80.0, 1e-9);
    // The same patient as a woman: 80 × 0.85 = 68.
    EXPECT_NEAR(cockcroftGault(60.0, 72.0, Sex::Female, 88.4), 68.0, 1e-9);
    std::string missing;
    const auto computed = creatinineClearance(elderlyWoman(), missing);
    ASSERT_TRUE(computed);
    EXPECT_TRUE(computed->computed);
    EXPECT_NEAR(computed->mlMin, 20.87, 0.01);
    Patient given = elderlyWoman();
    given.crClMlMin = 33.0;
    // The given value wins although everything for the formula is present, and the false marks it
    // as not computed.
    EXPECT_EQ(creatinineClearance(given, missing), (ClearanceUsed { 33.0, false }));
    // The sex is the one value removed, so the reason has to name it and nothing else after "也缺少".
    Patient noSex = elderlyWoman();
    noSex.sex.reset();
    EXPECT_EQ(creatinineClearance(noSex, missing), std::nullopt);
    EXPECT_THAT(missing, HasSubstr("也缺少性别"));
}

TEST(DoseUnits, ReadTheUsualSpellingsAndConvertOnlyWithinAFamily)
{
    // The first two spellings look alike but differ: one has the micro sign, the other the Greek
    // letter mu. All five must come back in a single form, or findings would mix spellings.
    for (const char* micrograms : { "µg", "μg", "ug", "mcg", "MCG" }) {
        SCOPED_TRACE(micrograms);
        ASSERT_TRUE(parseDoseUnit(micrograms));
        EXPECT_EQ(parseDoseUnit(micrograms)->text, "µg");
    }
    EXPECT_TRUE(parseDoseUnit("mg/kg")->perKg);
    // A volume is not a dose unit here, and "/kg" has no unit in front of the weight.
    EXPECT_EQ(parseDoseUnit("ml"), std::nullopt);
    EXPECT_EQ(parseDoseUnit("/kg"), std::nullopt);
    EXPECT_NEAR(*convertDose(250, unit("µg"), unit("mg")), 0.25, 1e-12);
    EXPECT_EQ(convertDose(1.5, unit("g"), unit("mg")), 1500.0);
    // Units of activity have no fixed relation to a mass, so there is no value instead of a wrong
    // one.
    EXPECT_EQ(convertDose(1, unit("IU"), unit("mg")), std::nullopt);
    EXPECT_EQ(formatAmount(2.0), "2");
    // Three decimals at most, rounded; a whole number has no decimal point.
    EXPECT_EQ(formatAmount(20.8666), "20.867");
}

// Review building over a reference database: panels, captions, the single review.
class DoseReview : public test::ScreeningDataTest
{
protected:
    // The rule gets oral and systemic use but not topical. The columns in more are appended to the
    // fixed ones, which is why the documentation, a fixed column, has a parameter of its own.
    void addRule(const std::string& id, std::int32_t code, const std::string& kind,
                 const data::ReferenceWriter::Row& more, const std::string& documentation = "5")
    {
        data::ReferenceWriter::Row row
            = { { "ruleid", textValue(id) },         { "drugcode1", integerValue(code) },
                { "drugoral", integerValue(1) },     { "drugtopical", integerValue(0) },
                { "drugsystemic", integerValue(1) }, { "kind", textValue(kind) },
                { "severitycode", textValue("3") },  { "documentationcode", textValue(documentation) } };
        row.insert(row.end(), more.begin(), more.end());
        m_fixture.row("doserule", row);
        // The texts contain the rule's id, so a panel that shows the text of another rule is
        // noticed.
        for (const char* type : { "WHY", "MAN", "REF" }) {
            m_fixture.row("doserule_text",
                          { { "ruleid", textValue(id) },
                            { "texttype", textValue(type) },
                            { "c_text", textValue(std::string(type) + " of " + id) } });
        }
    }

    // Adds its rows to the member fixture at every call, so a test calls it once and keeps the
    // reference.
    FixtureDatabase& fixtureWithRules()
    {
        m_fixture.name(157, "C", "甲氨蝶呤").name(108, "C", "对乙酰氨基酚");
        addRule("MTX", 157, "frequency",
                { { "minintervalh", data::FieldValue { data::FieldValue::Kind::Real, 0, 168.0, "" } } });
        // The numbers are stored on purpose in different ways, here as integers and as the text
        // "4", above as a real. The limits must read the same from each.
        addRule("APAP", 108, "dose",
                { { "population", textValue("成人") },
                  { "agemin", integerValue(18) },
                  { "doseunit", textValue("g") },
                  { "singlemax", integerValue(1) },
                  { "dailymax", textValue("4") } });
        addRule("APAP-PREG", 108, "pregnancy",
                { { "population", textValue("妊娠期") }, { "restriction", textValue("慎用") } }, "2");
        return m_fixture;
    }

    static GroupReviewInput input()
    {
        GroupReviewInput input;
        input.prescription = { { 157, kAllRoutes }, { 108, kAllRoutes } };
        // The second name differs from the one in the database. Panels of a group review have to
        // show the name from the prescription.
        input.prescriptionNames = { "甲氨蝶呤", "扑热息痛" };
        return input;
    }

    FixtureDatabase m_fixture;
};

TEST_P(DoseReview, PanelsAreNumberedWithTheRulesGradesAndTexts)
{
    ScreeningData& data = open(fixtureWithRules());
    GroupReviewInput withDoses = input();
    withDoses.patient = Patient { .ageYears = 45.0, .sex = Sex::Female, .pregnant = true };
    // 2.5 mg once a day breaks the weekly interval, and 1.5 g four times a day breaks both limits
    // of the other drug, which still makes one panel.
    withDoses.doses = { DoseOrder { 2.5, unit("mg"), 1.0, 1.0 }, DoseOrder { 1.5, unit("g"), 4.0, 1.0 } };

    const Review review = GroupCheck(data, withDoses, 3);
    ASSERT_EQ(review.error, std::nullopt);
    ASSERT_EQ(review.iDoseCount, 2);
    EXPECT_EQ(review.captions.TabSheet5, "   用法用量:  2 条 ");
    EXPECT_FALSE(review.printEnabled) << "the printed summary has no dose section to print";
    const auto onScreen = onScreenOrder(review.dosingPanels);
    // The numbers in the names run against the order on screen: of two panels, the one shown first
    // is number 2.
    EXPECT_EQ(onScreen[0].name, "npds2");
    EXPECT_EQ(onScreen[0].sDrugName, "1. 甲氨蝶呤");
    EXPECT_EQ(onScreen[0].sKind, "频次");
    EXPECT_EQ(onScreen[0].sGrade, "严重");
    EXPECT_EQ(onScreen[0].sDoc, "确证，已充分证实");
    EXPECT_EQ(onScreen[0].sWhy, "WHY of MTX");
    EXPECT_EQ(onScreen[0].sRef, "REF of MTX");
    EXPECT_EQ(onScreen[0].iPosition, 1);
    EXPECT_EQ(onScreen[1].sDrugName, "2. 扑热息痛");
    EXPECT_EQ(onScreen[1].sContent, "每次 1.5 g，超过成人每次最大量 1 g；每日 6 g，超过成人每日最大量 4 g");
    EXPECT_EQ(onScreen[1].iPosition, 2);
    EXPECT_THAT(review.dosingNotChecked, IsEmpty());

    // The pregnancy rule (documentation 2) shows from level 2.
    const Review atLevel2 = GroupCheck(data, withDoses, 2);
    ASSERT_EQ(atLevel2.iDoseCount, 3);
    // Read without onScreenOrder, so place 0 is not the first panel on screen, which belongs to
    // the first drug.
    EXPECT_EQ(atLevel2.dosingPanels[0].sContent, "妊娠期慎用");
}

TEST_P(DoseReview, WithoutPatientOrDosesTheReviewIsTheFourChecks)
{
    ScreeningData& data = open(fixtureWithRules());
    const Review review = GroupCheck(data, input(), 1);
    // Both drugs have rules, yet neither findings nor unchecked entries appear: without a patient
    // or doses the dose check does not take part at all.
    EXPECT_EQ(review.iDoseCount, 0);
    EXPECT_THAT(review.dosingPanels, IsEmpty());
    EXPECT_THAT(review.dosingNotChecked, IsEmpty());
    EXPECT_EQ(review.crClMlMin, std::nullopt);
    EXPECT_EQ(review.captions.TabSheet5, "   用法用量:  0 条 ");
}

TEST_P(DoseReview, APatientWithoutDosesListsWhatCouldNotBeChecked)
{
    ScreeningData& data = open(fixtureWithRules());
    GroupReviewInput withPatient = input();
    // A patient alone switches the check on. At level 3 the pregnancy rule with documentation 2
    // stays out, which leaves one entry for each drug. The clearance is passed on although no rule
    // here uses it.
    withPatient.patient = Patient { .ageYears = 80.0, .crClMlMin = 25.0 };
    const Review review = GroupCheck(data, withPatient, 3);
    EXPECT_EQ(review.iDoseCount, 0);
    EXPECT_EQ(review.crClMlMin, 25.0);
    EXPECT_FALSE(review.crClComputed);
    ASSERT_EQ(review.dosingNotChecked.size(), 2u);
    EXPECT_EQ(review.dosingNotChecked[0], (DoseNotCheckedEntry { "甲氨蝶呤", "频次", "未给出频次", 1 }));
    EXPECT_EQ(review.dosingNotChecked[1], (DoseNotCheckedEntry { "扑热息痛", "剂量", "未给出剂量", 2 }));
}

TEST_P(DoseReview, ADatabaseWithoutTheTablesReviewsAsBefore)
{
    FixtureDatabase& fixture = fixtureWithRules();
    // Creates the file, so that the tables can be dropped from it. The block below closes the
    // writing connection before the review opens the database.
    fixture.open();
    {
        SQLite::Database db(fixture.path(), SQLite::OPEN_READWRITE);
        db.exec("DROP TABLE doserule; DROP TABLE doserule_text");
    }
    ScreeningData& data = open(fixture);
    GroupReviewInput withDoses = input();
    // With the tables in place this input would break the interval rule and the pregnancy rule at
    // level 1, so a count of 0 is due to their absence.
    withDoses.patient = Patient { .pregnant = true };
    withDoses.doses = { DoseOrder { 2.5, unit("mg"), 1.0, 1.0 }, std::nullopt };
    const Review review = GroupCheck(data, withDoses, 1);
    EXPECT_EQ(review.error, std::nullopt);
    EXPECT_EQ(review.iDoseCount, 0);
    EXPECT_THAT(review.dosingNotChecked, IsEmpty());
}

TEST_P(DoseReview, ARuleThatCannotBeReadFailsTheReviewThatReachesItsDrug)
{
    FixtureDatabase& fixture = fixtureWithRules();
    m_fixture.name(999, "C", "某药");
    // The kind is not one the reader knows. The fixture has stored three rules before it, hence
    // row 4 in the message.
    addRule("BAD", 999, "weekly", {});
    ScreeningData& data = open(fixture);
    GroupReviewInput withBadDrug = input();
    withBadDrug.prescription.push_back({ 999, kAllRoutes });
    withBadDrug.prescriptionNames.push_back("某药");
    // An empty patient is enough to switch the dose check on, so the rule of the third drug is
    // reached.
    withBadDrug.patient = Patient {};
    const Review failed = GroupCheck(data, withBadDrug, 3);
    ASSERT_TRUE(failed.error);
    EXPECT_THAT(*failed.error, HasSubstr("doserule row 4 (BAD): the column 'kind' holds 'weekly'"));
    // The same database without that drug works, so the bad rule fails neither the opening nor the
    // reviews of other drugs.
    GroupReviewInput withoutIt = input();
    withoutIt.patient = Patient {};
    EXPECT_EQ(GroupCheck(data, withoutIt, 3).error, std::nullopt);
}

TEST_P(DoseReview, ASingleReviewListsTheDrugsRules)
{
    ScreeningData& data = open(fixtureWithRules());
    // With no patient to compare, the panels state the rules themselves. Position 0 stands for a
    // drug that is not part of a prescription.
    const Review review = Single(data, 108, "对乙酰氨基酚", 1);
    ASSERT_EQ(review.iDoseCount, 2);
    const auto onScreen = onScreenOrder(review.dosingPanels);
    EXPECT_EQ(onScreen[0].sDrugName, "1. 对乙酰氨基酚");
    EXPECT_EQ(onScreen[0].sKind, "剂量");
    EXPECT_EQ(onScreen[0].sContent, "成人：每次最大量 1 g，每日最大量 4 g");
    EXPECT_EQ(onScreen[1].sContent, "妊娠期慎用");
    EXPECT_EQ(onScreen[1].iPosition, 0);
    // Level 3 drops the pregnancy rule, whose documentation is 2, and leaves the dose rule.
    EXPECT_EQ(Single(data, 108, "对乙酰氨基酚", 3).iDoseCount, 1);
    EXPECT_EQ(Single(data, 157, "甲氨蝶呤", 3).dosingPanels.at(0).sContent, "给药间隔不短于 7 日");
}

// Runs the DoseReview tests once per screening implementation, so both have to build the same
// panels and errors.
INSTANTIATE_TEST_SUITE_P(BothKernels, DoseReview, PYLO_BOTH_IMPLEMENTATIONS);

} // namespace
} // namespace pylo::engine
