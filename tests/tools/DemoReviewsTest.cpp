// Group reviews on the demo reference database as built, checked against what
// a clinical pharmacist expects the demo set to flag: the finding and its grade.
// Every case runs with both ways of reading the reference data.

#include "ScreeningImplementations.h"
#include "engine/ReviewBuilder.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace pylo::engine {
namespace {

using test::Implementation;
using test::OpenedScreening;

// The tests read the built database, so a change to the demo rules can fail them without any
// change to the engine.
const std::string kDemoDatabase = std::string(PYLO_DEMO_DATA_DIR) + "/pylo.sqlite";
// The loops below run StepByStep first. An ASSERT that fails leaves the whole test body, so
// Indexed is then not run for that case.
constexpr Implementation kImplementations[] = { Implementation::StepByStep, Implementation::Indexed };
// The level used by the case tables. A pair documented as kProbable still shows at 3, while one
// documented as kStudied needs level 2, as the two DemoInteractionGrades tests on warfarin and
// clopidogrel show.
constexpr std::int32_t kDefaultDocLevel = 3;

// Demo drug codes.
constexpr std::int32_t kWarfarin = 101;
// These codes must equal drugcode1 in the demo database. Nothing here looks a drug up by name, so
// after a renumbering a case would review another drug under the old title.
constexpr std::int32_t kAspirin = 102;
constexpr std::int32_t kIbuprofen = 103;
constexpr std::int32_t kDiclofenac = 104;
constexpr std::int32_t kCelecoxib = 107;
// One drug can sit in several interaction classes, and the partner decides which one a finding
// reports. Fluconazole is matched through 47 beside clarithromycin, and through 60 beside
// clopidogrel.
constexpr std::int32_t kFluconazole = 109;
constexpr std::int32_t kItraconazole = 110;
constexpr std::int32_t kKetoconazole = 111;
// Used below by the topical route only, to show that warfarin is flagged with it even when it is
// not swallowed as a tablet.
constexpr std::int32_t kMiconazole = 112;
constexpr std::int32_t kVoriconazole = 113;
constexpr std::int32_t kErythromycin = 114;
constexpr std::int32_t kClarithromycin = 115;
constexpr std::int32_t kAzithromycin = 116;
constexpr std::int32_t kSimvastatin = 117;
constexpr std::int32_t kAtorvastatin = 118;
constexpr std::int32_t kLovastatin = 119;
constexpr std::int32_t kDigoxin = 120;
constexpr std::int32_t kEnalapril = 122;
constexpr std::int32_t kLosartan = 124;
constexpr std::int32_t kValsartan = 125;
constexpr std::int32_t kSpironolactone = 126;
constexpr std::int32_t kTriamterene = 127;
constexpr std::int32_t kPotassiumChloride = 128;
constexpr std::int32_t kMoclobemide = 129;
constexpr std::int32_t kLinezolid = 130;
constexpr std::int32_t kFluoxetine = 131;
constexpr std::int32_t kSertraline = 132;
constexpr std::int32_t kFluvoxamine = 134;
constexpr std::int32_t kTramadol = 135;
constexpr std::int32_t kTheophylline = 136;
// Shares interaction class 13 with theophylline, and the reaction cases treat the two as the same
// drug in both directions.
constexpr std::int32_t kAminophylline = 137;
constexpr std::int32_t kCiprofloxacin = 138;
// Reported through class 45 with amiodarone and through class 14 with warfarin. In the reaction
// cases it answers to class 5, which belongs to a separate numbering.
constexpr std::int32_t kLevofloxacin = 139;
constexpr std::int32_t kMoxifloxacin = 140;
constexpr std::int32_t kDoxycycline = 146;
constexpr std::int32_t kMinocycline = 147;
constexpr std::int32_t kTetracycline = 148;
constexpr std::int32_t kSildenafil = 151;
constexpr std::int32_t kTadalafil = 152;
constexpr std::int32_t kClopidogrel = 153;
constexpr std::int32_t kOmeprazole = 154;
// Has its own code but counts as the same substance as omeprazole: shock from omeprazole must give
// a 0,0 reaction finding when this one is prescribed.
constexpr std::int32_t kEsomeprazole = 155;
constexpr std::int32_t kPantoprazole = 156;
constexpr std::int32_t kMethotrexate = 157;
constexpr std::int32_t kSulfamethoxazole = 158;
// Stands for a combination under a single code. It is matched through class 44 beside
// spironolactone or potassium chloride, and through 65 beside methotrexate or phenytoin.
constexpr std::int32_t kCotrimoxazole = 160;
constexpr std::int32_t kLithium = 161;
constexpr std::int32_t kHydrochlorothiazide = 162;
constexpr std::int32_t kIndapamide = 163;
constexpr std::int32_t kFurosemide = 164;
constexpr std::int32_t kGentamicin = 165;
constexpr std::int32_t kAmikacin = 166;
constexpr std::int32_t kAmiodarone = 167;
constexpr std::int32_t kFelodipine = 168;
constexpr std::int32_t kAmlodipine = 170;
constexpr std::int32_t kMetronidazole = 171;
constexpr std::int32_t kTinidazole = 172;
constexpr std::int32_t kCeftriaxone = 175;
constexpr std::int32_t kAmoxicillin = 179;
constexpr std::int32_t kPiperacillin = 181;
// A combination holding amoxicillin. With warfarin it is reported through class 52, the class that
// amoxicillin shows beside methotrexate.
constexpr std::int32_t kCoAmoxiclav = 182;
constexpr std::int32_t kCarbamazepine = 183;
constexpr std::int32_t kPhenytoin = 184;
constexpr std::int32_t kPhenobarbital = 185;
constexpr std::int32_t kOxcarbazepine = 186;
constexpr std::int32_t kLamotrigine = 187;
constexpr std::int32_t kLevothyroxine = 188;
constexpr std::int32_t kCiclosporin = 190;
constexpr std::int32_t kTacrolimus = 191;
constexpr std::int32_t kRifampicin = 192;
constexpr std::int32_t kAllopurinol = 193;
constexpr std::int32_t kAzathioprine = 194;
constexpr std::int32_t kPseudoephedrine = 195;
// Serves as the past drug in a reaction case: a rash from this combination must be held against
// hydrochlorothiazide prescribed alone.
constexpr std::int32_t kValsartanHydrochlorothiazide = 197;
// Both ingredients are put to the test: the amlodipine part must meet the statins through
// interaction class 50, and the benazepril part must meet losartan through reaction class 6.
constexpr std::int32_t kAmlodipineBenazepril = 198;

// Demo food classes.
constexpr std::int32_t kAlcohol = 902;
// Food classes do not go into the input. They are expected in iParam2 of a drug-food finding,
// opposite the drug's class in iParam1.
constexpr std::int32_t kTyramineFood = 904;

// Route value for the second field of a PrescriptionItem. Items written with the code alone keep
// that type's default route.
constexpr std::int32_t kTopical = 2;
// The reaction values are distinct powers of two, and each case records a single one. It goes in
// with the history item and is expected back unchanged in iParam3 of the finding.
constexpr std::int32_t kRash = 32;
constexpr std::int32_t kShock = 16;
constexpr std::int32_t kAsthma = 8;
constexpr std::int32_t kOtherReaction = 1; // angioedema is recorded as another reaction

// Builds the input for both kinds of test: interaction and food cases pass a prescription alone,
// reaction cases add a history. Names are made from the codes, "drug 101" for warfarin, so that no
// case has to supply them.
GroupReviewInput reviewOf(const std::vector<PrescriptionItem>& prescription,
                          const std::vector<HistoryItem>& history = {})
{
    // Positional initialisation: the prescription is the first member and the history the third.
    // The three empty braces are the lists filled by the loops below, so a reordering of the
    // members of GroupReviewInput has to be followed here.
    GroupReviewInput input { prescription, {}, history, {}, {} };
    for (const auto& item : prescription) {
        // One name per item in the same order, since names are matched to drugs by position. The
        // prefix differs from that of the history names, so a drug that is both prescribed and in
        // the history can be told apart in a message.
        input.prescriptionNames.push_back("drug " + std::to_string(item.drugCode));
    }
    for (const auto& item : history) {
        input.historyNames.push_back("past drug " + std::to_string(item.drugCode));
        // Adds an empty text for each history item, whatever its reaction, so that the codes,
        // names and texts of the history stay equally long.
        input.otherReactionTexts.emplace_back();
    }
    return input;
}

// One row of the interaction tables: what is prescribed, the level to review at and the finding
// that must come out. The rows are aggregates filled by position, so a new member belongs at the
// end, with a default, or every row has to change.
struct InteractionCase
{
    const char* title;
    // The order is free and need not follow the classes. Sertraline is listed before linezolid,
    // for instance, although its class is the higher one of the two.
    std::vector<PrescriptionItem> prescription;
    // Passed to GroupCheck as it stands. All rows use kDefaultDocLevel, so a row also states that
    // the pair is visible without lowering the level.
    std::int32_t docLevel;
    // The lower class number goes in class1 in each row, whatever the order of the drugs.
    // Sertraline (11) with linezolid (10) is expected as 10 and 11. The test compares position by
    // position, so a row written the other way round would find nothing.
    std::int32_t class1; // the one drug-drug finding expected
    std::int32_t class2;
    // Severity and documentation are the displayed texts, compared in full, and not codes. Use the
    // constants defined before the tables, so that one change of wording is made in one place.
    const char* severity;
    const char* documentation;
    // Being last, it can be left out for the usual single finding. Two rows set 2, because their
    // pair meets in a second rule as well: clopidogrel with fluvoxamine, and tramadol with
    // phenobarbital. Methotrexate with co-trimoxazole leaves it at 1 to prove that the combination
    // does not give the same warning twice.
    std::size_t panels = 1; // drug-drug findings of the review in all
};

// GoogleTest prints a parameter through this operator when a case fails; without it the struct
// would appear as raw bytes. It must stay in the namespace of the type, because it is found by
// argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const InteractionCase& c)
{
    return out << c.title;
}

// An empty fixture that only carries the parameter type. Its name links the TEST_P body to the two
// tables instantiated from it, so both the first and the second review run through the same
// checks.
class DemoInteractionReview : public ::testing::TestWithParam<InteractionCase>
{
};

// Reviews the pair once with each implementation and checks in this order: no error, the number of
// findings, the finding with the expected classes, its two grades, and the drug names in the text.
// The early checks are ASSERTs because the later ones read what they establish.
TEST_P(DemoInteractionReview, FlagsThePairWithItsGrade)
{
    const InteractionCase& expected = GetParam();
    for (const Implementation implementation : kImplementations) {
        SCOPED_TRACE(test::implementationName(implementation));
        // Opened anew for each case and implementation, so no row can depend on what an earlier
        // row has loaded.
        OpenedScreening screening(kDemoDatabase, implementation);
        const Review review = GroupCheck(screening.data(), reviewOf(expected.prescription), expected.docLevel);
        // The message dereferences the optional, which is sound because it is evaluated only when
        // the assertion fails, that is, when an error is present.
        ASSERT_FALSE(review.error.has_value()) << *review.error;
        // The total is checked before the search, so a rule that adds an unwanted second warning
        // fails the case even when the expected finding is there.
        ASSERT_EQ(review.drugDrugPanels.size(), expected.panels);
        // Searches by the class pair and not by position, since a review may hold two findings and
        // the rows make no promise about their order.
        const auto found = std::ranges::find_if(review.drugDrugPanels, [&](const InteractionPanel& panel) {
            return panel.iParam1 == expected.class1 && panel.iParam2 == expected.class2;
        });
        // Has to be an ASSERT: the iterator is dereferenced on the next step, and the end iterator
        // must not be.
        ASSERT_NE(found, review.drugDrugPanels.end())
            << "no finding (" << expected.class1 << "," << expected.class2 << ")";
        const InteractionPanel& panel = *found;
        // Severity and documentation are separate scales, and a pair can be high on one and lower
        // on the other. Amiodarone with levofloxacin is severe but only kProbable.
        EXPECT_EQ(panel.sGrade, expected.severity);
        EXPECT_EQ(panel.sDoc, expected.documentation);
        // The warning names both drugs of this prescription.
        EXPECT_NE(panel.sContent.find(panel.sParam1), std::string::npos) << panel.sContent;
        EXPECT_NE(panel.sContent.find(panel.sParam2), std::string::npos) << panel.sContent;
    }
}

// These texts must match the review's output character for character, punctuation included. Being
// pointers to literals they are constant-initialised, so the tables can use them without any
// concern for initialisation order.
const char* const kSevere = "严重";
const char* const kModerate = "中等";
// The documentation texts, from best to weakest evidence. The warfarin test shows that a kProbable
// pair is visible at level 3 and gone at 4, and the oxcarbazepine test shows that a kStudied pair
// appears at 2 but not at 3.
const char* const kProven = "确证，已充分证实";
const char* const kProvenIncompletely = "确证，未充分证实";
const char* const kProbable = "基本确证，未充分证实";
// Not used in the tables, as a pair with this documentation does not show at their default level.
// The test on clopidogrel with oxcarbazepine expects it.
const char* const kStudied = "不确定，但有研究依据";

// The last argument names the tests case0, case1 and so on, because a test name may hold only
// letters, digits and underscores, which the titles do not obey. The number is the row's index
// within its own table, so a row inserted in the middle renames the ones after it; the title
// printed with a failure is the better guide.
INSTANTIATE_TEST_SUITE_P(
    PharmacistExpects, DemoInteractionReview,
    ::testing::Values(InteractionCase { "amiodarone and levofloxacin prolong QT",
                                        { { kAmiodarone }, { kLevofloxacin } },
                                        kDefaultDocLevel,
                                        29,
                                        45,
                                        kSevere,
                                        kProbable },
                      InteractionCase { "voriconazole with rifampicin fails",
                                        { { kVoriconazole }, { kRifampicin } },
                                        kDefaultDocLevel,
                                        3,
                                        37,
                                        kSevere,
                                        kProven },
                      InteractionCase { "linezolid with tramadol, serotonin syndrome",
                                        { { kLinezolid }, { kTramadol } },
                                        kDefaultDocLevel,
                                        10,
                                        12,
                                        kSevere,
                                        kProbable },
                      InteractionCase { "warfarin with levofloxacin shows at the default level",
                                        { { kWarfarin }, { kLevofloxacin } },
                                        kDefaultDocLevel,
                                        1,
                                        14,
                                        kModerate,
                                        kProbable },
                      InteractionCase { "warfarin with miconazole given topically (oral gel, vaginal)",
                                        { { kWarfarin }, { kMiconazole, kTopical } },
                                        kDefaultDocLevel,
                                        1,
                                        3,
                                        kSevere,
                                        kProven },
                      InteractionCase { "clarithromycin with fluconazole prolong QT",
                                        { { kClarithromycin }, { kFluconazole } },
                                        kDefaultDocLevel,
                                        46,
                                        47,
                                        kSevere,
                                        kProbable },
                      InteractionCase { "moxifloxacin with erythromycin prolong QT",
                                        { { kMoxifloxacin }, { kErythromycin } },
                                        kDefaultDocLevel,
                                        45,
                                        46,
                                        kSevere,
                                        kProbable },
                      InteractionCase { "moxifloxacin with fluconazole prolong QT",
                                        { { kMoxifloxacin }, { kFluconazole } },
                                        kDefaultDocLevel,
                                        45,
                                        47,
                                        kSevere,
                                        kProbable },
                      InteractionCase { "spironolactone with co-trimoxazole, hyperkalaemia",
                                        { { kSpironolactone }, { kCotrimoxazole } },
                                        kDefaultDocLevel,
                                        8,
                                        44,
                                        kSevere,
                                        kProvenIncompletely },
                      InteractionCase { "clarithromycin with felodipine, hypotension",
                                        { { kClarithromycin }, { kFelodipine } },
                                        kDefaultDocLevel,
                                        4,
                                        30,
                                        kModerate,
                                        kProvenIncompletely },
                      InteractionCase { "ibuprofen with triamterene",
                                        { { kIbuprofen }, { kTriamterene } },
                                        kDefaultDocLevel,
                                        2,
                                        8,
                                        kSevere,
                                        kProvenIncompletely },
                      InteractionCase { "lithium with furosemide",
                                        { { kLithium }, { kFurosemide } },
                                        kDefaultDocLevel,
                                        25,
                                        27,
                                        kModerate,
                                        kProvenIncompletely },
                      InteractionCase { "sertraline with clopidogrel, bleeding",
                                        { { kSertraline }, { kClopidogrel } },
                                        kDefaultDocLevel,
                                        11,
                                        20,
                                        kModerate,
                                        kProvenIncompletely },
                      InteractionCase { "aspirin with methotrexate",
                                        { { kMethotrexate }, { kAspirin } },
                                        kDefaultDocLevel,
                                        23,
                                        48,
                                        kSevere,
                                        kProvenIncompletely },
                      InteractionCase { "ciclosporin with diclofenac",
                                        { { kCiclosporin }, { kDiclofenac } },
                                        kDefaultDocLevel,
                                        2,
                                        36,
                                        kModerate,
                                        kProbable },
                      InteractionCase { "tacrolimus with spironolactone",
                                        { { kTacrolimus }, { kSpironolactone } },
                                        kDefaultDocLevel,
                                        8,
                                        36,
                                        kSevere,
                                        kProbable },
                      InteractionCase { "simvastatin with amlodipine",
                                        { { kSimvastatin }, { kAmlodipine } },
                                        kDefaultDocLevel,
                                        50,
                                        55,
                                        kModerate,
                                        kProvenIncompletely }),
    [](const ::testing::TestParamInfo<InteractionCase>& param) { return "case" + std::to_string(param.index); });

// The second review of the demo data by a clinical pharmacist: each pair is
// shown at the default level.
INSTANTIATE_TEST_SUITE_P(
    SecondReviewExpects, DemoInteractionReview,
    ::testing::Values(
        InteractionCase { "moclobemide with linezolid, two MAO inhibitors",
                          { { kMoclobemide }, { kLinezolid } },
                          kDefaultDocLevel,
                          10,
                          51,
                          kSevere,
                          kProbable },
        InteractionCase { "sertraline with linezolid, serotonin syndrome",
                          { { kSertraline }, { kLinezolid } },
                          kDefaultDocLevel,
                          10,
                          11,
                          kSevere,
                          kProvenIncompletely },
        InteractionCase { "pseudoephedrine with linezolid, pressor response",
                          { { kPseudoephedrine }, { kLinezolid } },
                          kDefaultDocLevel,
                          10,
                          41,
                          kSevere,
                          kProbable },
        InteractionCase { "warfarin with azathioprine, INR falls",
                          { { kWarfarin }, { kAzathioprine } },
                          kDefaultDocLevel,
                          1,
                          39,
                          kModerate,
                          kProbable },
        InteractionCase {
            "warfarin with tramadol", { { kWarfarin }, { kTramadol } }, kDefaultDocLevel, 1, 12, kModerate, kProbable },
        InteractionCase { "warfarin with co-amoxiclav",
                          { { kWarfarin }, { kCoAmoxiclav } },
                          kDefaultDocLevel,
                          1,
                          52,
                          kModerate,
                          kProbable },
        InteractionCase { "warfarin with piperacillin",
                          { { kWarfarin }, { kPiperacillin } },
                          kDefaultDocLevel,
                          1,
                          52,
                          kModerate,
                          kProbable },
        InteractionCase { "warfarin with doxycycline",
                          { { kWarfarin }, { kDoxycycline } },
                          kDefaultDocLevel,
                          1,
                          17,
                          kModerate,
                          kProbable },
        InteractionCase { "warfarin with ceftriaxone",
                          { { kWarfarin }, { kCeftriaxone } },
                          kDefaultDocLevel,
                          1,
                          53,
                          kModerate,
                          kProbable },
        InteractionCase { "warfarin with azithromycin",
                          { { kWarfarin }, { kAzithromycin } },
                          kDefaultDocLevel,
                          1,
                          54,
                          kModerate,
                          kProbable },
        InteractionCase { "warfarin with lovastatin",
                          { { kWarfarin }, { kLovastatin } },
                          kDefaultDocLevel,
                          1,
                          55,
                          kModerate,
                          kProbable },
        InteractionCase { "warfarin with allopurinol",
                          { { kWarfarin }, { kAllopurinol } },
                          kDefaultDocLevel,
                          1,
                          38,
                          kModerate,
                          kProbable },
        InteractionCase { "amiodarone with furosemide, hypokalaemia and torsades",
                          { { kAmiodarone }, { kFurosemide } },
                          kDefaultDocLevel,
                          27,
                          29,
                          kSevere,
                          kProbable },
        InteractionCase { "amiodarone with hydrochlorothiazide, hypokalaemia and torsades",
                          { { kAmiodarone }, { kHydrochlorothiazide } },
                          kDefaultDocLevel,
                          26,
                          29,
                          kSevere,
                          kProbable },
        InteractionCase { "amiodarone with lithium",
                          { { kAmiodarone }, { kLithium } },
                          kDefaultDocLevel,
                          25,
                          29,
                          kModerate,
                          kProbable },
        InteractionCase { "itraconazole with sildenafil",
                          { { kItraconazole }, { kSildenafil } },
                          kDefaultDocLevel,
                          19,
                          56,
                          kModerate,
                          kProvenIncompletely },
        InteractionCase { "clarithromycin with tadalafil",
                          { { kClarithromycin }, { kTadalafil } },
                          kDefaultDocLevel,
                          4,
                          19,
                          kModerate,
                          kProvenIncompletely },
        InteractionCase { "ketoconazole with amlodipine",
                          { { kKetoconazole }, { kAmlodipine } },
                          kDefaultDocLevel,
                          50,
                          56,
                          kModerate,
                          kProbable },
        InteractionCase { "erythromycin with amlodipine",
                          { { kErythromycin }, { kAmlodipine } },
                          kDefaultDocLevel,
                          4,
                          50,
                          kModerate,
                          kProvenIncompletely },
        InteractionCase { "voriconazole with esomeprazole",
                          { { kVoriconazole }, { kEsomeprazole } },
                          kDefaultDocLevel,
                          21,
                          57,
                          kModerate,
                          kProvenIncompletely },
        InteractionCase { "fluconazole with celecoxib",
                          { { kFluconazole }, { kCelecoxib } },
                          kDefaultDocLevel,
                          58,
                          59,
                          kModerate,
                          kProvenIncompletely },
        InteractionCase { "carbamazepine with lamotrigine",
                          { { kCarbamazepine }, { kLamotrigine } },
                          kDefaultDocLevel,
                          37,
                          61,
                          kModerate,
                          kProvenIncompletely },
        InteractionCase { "phenobarbital with doxycycline",
                          { { kPhenobarbital }, { kDoxycycline } },
                          kDefaultDocLevel,
                          37,
                          62,
                          kModerate,
                          kProvenIncompletely },
        InteractionCase { "rifampicin with levothyroxine",
                          { { kRifampicin }, { kLevothyroxine } },
                          kDefaultDocLevel,
                          34,
                          37,
                          kModerate,
                          kProvenIncompletely },
        InteractionCase { "phenytoin with sildenafil",
                          { { kPhenytoin }, { kSildenafil } },
                          kDefaultDocLevel,
                          19,
                          37,
                          kModerate,
                          kProvenIncompletely },
        InteractionCase { "rifampicin with tramadol",
                          { { kRifampicin }, { kTramadol } },
                          kDefaultDocLevel,
                          12,
                          37,
                          kModerate,
                          kProvenIncompletely },
        InteractionCase { "tramadol with carbamazepine",
                          { { kTramadol }, { kCarbamazepine } },
                          kDefaultDocLevel,
                          12,
                          37,
                          kModerate,
                          kProvenIncompletely },
        InteractionCase { "phenytoin with amiodarone",
                          { { kPhenytoin }, { kAmiodarone } },
                          kDefaultDocLevel,
                          29,
                          64,
                          kModerate,
                          kProvenIncompletely },
        InteractionCase { "phenytoin with co-trimoxazole",
                          { { kPhenytoin }, { kCotrimoxazole } },
                          kDefaultDocLevel,
                          64,
                          65,
                          kModerate,
                          kProvenIncompletely },
        InteractionCase { "methotrexate with amoxicillin",
                          { { kMethotrexate }, { kAmoxicillin } },
                          kDefaultDocLevel,
                          23,
                          52,
                          kSevere,
                          kProvenIncompletely },
        InteractionCase { "methotrexate with pantoprazole, low doses may be given together",
                          { { kMethotrexate }, { kPantoprazole } },
                          kDefaultDocLevel,
                          23,
                          66,
                          kModerate,
                          kProbable },
        InteractionCase { "methotrexate with omeprazole, graded as with pantoprazole",
                          { { kMethotrexate }, { kOmeprazole } },
                          kDefaultDocLevel,
                          23,
                          66,
                          kModerate,
                          kProbable },
        InteractionCase { "methotrexate with ciprofloxacin",
                          { { kMethotrexate }, { kCiprofloxacin } },
                          kDefaultDocLevel,
                          23,
                          67,
                          kSevere,
                          kProbable },
        InteractionCase { "methotrexate with tetracycline",
                          { { kMethotrexate }, { kTetracycline } },
                          kDefaultDocLevel,
                          17,
                          23,
                          kModerate,
                          kProbable },
        InteractionCase { "methotrexate with sulfamethoxazole",
                          { { kMethotrexate }, { kSulfamethoxazole } },
                          kDefaultDocLevel,
                          23,
                          65,
                          kSevere,
                          kProvenIncompletely },
        InteractionCase { "methotrexate with co-trimoxazole, one finding",
                          { { kMethotrexate }, { kCotrimoxazole } },
                          kDefaultDocLevel,
                          23,
                          65,
                          kSevere,
                          kProvenIncompletely },
        InteractionCase { "methotrexate with ciclosporin",
                          { { kMethotrexate }, { kCiclosporin } },
                          kDefaultDocLevel,
                          23,
                          43,
                          kModerate,
                          kProbable },
        InteractionCase { "digoxin with ciclosporin",
                          { { kDigoxin }, { kCiclosporin } },
                          kDefaultDocLevel,
                          6,
                          43,
                          kSevere,
                          kProvenIncompletely },
        InteractionCase { "digoxin with spironolactone",
                          { { kDigoxin }, { kSpironolactone } },
                          kDefaultDocLevel,
                          6,
                          68,
                          kModerate,
                          kProbable },
        InteractionCase { "digoxin with azithromycin",
                          { { kDigoxin }, { kAzithromycin } },
                          kDefaultDocLevel,
                          6,
                          54,
                          kModerate,
                          kProbable },
        InteractionCase { "digoxin with rifampicin",
                          { { kDigoxin }, { kRifampicin } },
                          kDefaultDocLevel,
                          6,
                          69,
                          kModerate,
                          kProvenIncompletely },
        InteractionCase { "theophylline with allopurinol",
                          { { kTheophylline }, { kAllopurinol } },
                          kDefaultDocLevel,
                          13,
                          38,
                          kModerate,
                          kProbable },
        InteractionCase { "aminophylline with lithium",
                          { { kAminophylline }, { kLithium } },
                          kDefaultDocLevel,
                          13,
                          25,
                          kModerate,
                          kProbable },
        InteractionCase { "clopidogrel with fluconazole, CYP2C19",
                          { { kClopidogrel }, { kFluconazole } },
                          kDefaultDocLevel,
                          22,
                          60,
                          kModerate,
                          kProbable },
        InteractionCase { "clopidogrel with voriconazole, CYP2C19",
                          { { kClopidogrel }, { kVoriconazole } },
                          kDefaultDocLevel,
                          22,
                          60,
                          kModerate,
                          kProbable },
        InteractionCase { "clopidogrel with moclobemide, CYP2C19",
                          { { kClopidogrel }, { kMoclobemide } },
                          kDefaultDocLevel,
                          22,
                          60,
                          kModerate,
                          kProbable },
        InteractionCase { "clopidogrel with fluvoxamine, CYP2C19 beside the bleeding",
                          { { kClopidogrel }, { kFluvoxamine } },
                          kDefaultDocLevel,
                          22,
                          60,
                          kModerate,
                          kProbable,
                          2 },
        InteractionCase { "potassium chloride with co-trimoxazole",
                          { { kPotassiumChloride }, { kCotrimoxazole } },
                          kDefaultDocLevel,
                          9,
                          44,
                          kSevere,
                          kProbable },
        InteractionCase { "potassium chloride with tacrolimus",
                          { { kPotassiumChloride }, { kTacrolimus } },
                          kDefaultDocLevel,
                          9,
                          36,
                          kSevere,
                          kProbable },
        InteractionCase { "enalapril with ciclosporin",
                          { { kEnalapril }, { kCiclosporin } },
                          kDefaultDocLevel,
                          7,
                          36,
                          kModerate,
                          kProbable },
        InteractionCase { "diclofenac with furosemide",
                          { { kDiclofenac }, { kFurosemide } },
                          kDefaultDocLevel,
                          2,
                          27,
                          kModerate,
                          kProvenIncompletely },
        InteractionCase { "ibuprofen with indapamide",
                          { { kIbuprofen }, { kIndapamide } },
                          kDefaultDocLevel,
                          2,
                          26,
                          kModerate,
                          kProvenIncompletely },
        InteractionCase { "fluoxetine with lithium",
                          { { kFluoxetine }, { kLithium } },
                          kDefaultDocLevel,
                          11,
                          25,
                          kModerate,
                          kProbable },
        InteractionCase { "tramadol with phenobarbital, respiratory depression beside the induction",
                          { { kTramadol }, { kPhenobarbital } },
                          kDefaultDocLevel,
                          12,
                          63,
                          kSevere,
                          kProvenIncompletely,
                          2 }),
    [](const ::testing::TestParamInfo<InteractionCase>& param) { return "case" + std::to_string(param.index); });

// The pair is documented as kProbable, which fixes where it disappears: one finding at level 3 and
// none at level 4. The table above proves only that it shows at the default level, and this test
// adds the upper limit.
TEST(DemoInteractionGrades, WarfarinWithAFluoroquinoloneIsHiddenOnlyAtTheStrictestLevels)
{
    OpenedScreening screening(kDemoDatabase, Implementation::Indexed);
    // One input serves both calls, so the level is the only thing that differs between them.
    const auto input = reviewOf({ { kWarfarin }, { kLevofloxacin } });
    EXPECT_EQ(GroupCheck(screening.data(), input, 3).iDDCount, 1);
    // The prescription is unchanged, so a count of 0 here comes from the level alone and not from
    // a missing rule.
    EXPECT_EQ(GroupCheck(screening.data(), input, 4).iDDCount, 0);
}

// The amlodipine dose limit is for simvastatin and lovastatin: atorvastatin is
// barely affected and comes in a fixed combination with amlodipine.
TEST(DemoInteractionGrades, AmlodipineLimitsSimvastatinAndLovastatinOnly)
{
    for (const Implementation implementation : kImplementations) {
        SCOPED_TRACE(test::implementationName(implementation));
        OpenedScreening screening(kDemoDatabase, implementation);
        // The fixed combination runs beside the single drug, because a combination must bring the
        // interactions of its ingredients with it.
        for (const std::int32_t amlodipine : { kAmlodipine, kAmlodipineBenazepril }) {
            for (const std::int32_t statin : { kSimvastatin, kLovastatin }) {
                // Level 1 is used for the statins that must be flagged and for the one that must
                // not, so that a difference between them cannot come from the level.
                const Review review = GroupCheck(screening.data(), reviewOf({ { statin }, { amlodipine } }), 1);
                // Looks for the amlodipine class 50 against the statin class 55 and leaves room
                // for other findings. The order of the numbers is the ascending one of the tables,
                // although the statin is prescribed first.
                EXPECT_TRUE(std::ranges::any_of(
                    review.drugDrugPanels,
                    [](const InteractionPanel& panel) { return panel.iParam1 == 50 && panel.iParam2 == 55; }))
                    << statin << " with " << amlodipine;
            }
            // Atorvastatin must stay out of class 55 as far as amlodipine is concerned; adding it
            // to that class would fail here.
            const Review atorvastatin
                = GroupCheck(screening.data(), reviewOf({ { kAtorvastatin }, { amlodipine } }), 1);
            // Stricter than the check above: no drug-drug finding at all may come up, not even one
            // through the benazepril of the combination. At level 1 a rule with weak evidence
            // cannot hide behind the level.
            EXPECT_EQ(atorvastatin.iDDCount, 0) << amlodipine;
        }
    }
}

// The evidence for oxcarbazepine slowing the activation of clopidogrel is thin:
// the pair is kept, below the default level.
TEST(DemoInteractionGrades, ClopidogrelWithOxcarbazepineIsShownFromLevelTwo)
{
    OpenedScreening screening(kDemoDatabase, Implementation::Indexed);
    const auto input = reviewOf({ { kClopidogrel }, { kOxcarbazepine } });
    // The first half of the claim: nothing is shown at the default level. Without the second call
    // a rule that is missing altogether would look the same.
    EXPECT_EQ(GroupCheck(screening.data(), input, kDefaultDocLevel).iDDCount, 0);
    const Review review = GroupCheck(screening.data(), input, 2);
    // Must stop here if the list is empty, since front() is read three times below.
    ASSERT_EQ(review.drugDrugPanels.size(), 1u);
    // Class 22 is the one clopidogrel shows in the CYP2C19 rows of the table, where the partner is
    // in class 60. Oxcarbazepine has class 70 to itself in these tests, which lets its rule carry
    // a weaker grade than the others.
    EXPECT_EQ(review.drugDrugPanels.front().iParam1, 22);
    EXPECT_EQ(review.drugDrugPanels.front().iParam2, 70);
    // Links the threshold to its cause: the weaker documentation is what holds the pair back at
    // level 3. If the grade were raised, this line and the check for 0 above would have to change
    // together.
    EXPECT_EQ(review.drugDrugPanels.front().sDoc, kStudied);
}

// One row of the food table: a single drug and the food warning it must bring. There is no level,
// as the test uses the default one for each row.
struct FoodCase
{
    const char* title;
    std::int32_t drug;
    // The class of the drug in the food rules, which several drugs may share: metronidazole and
    // tinidazole are both expected through 32. The number has nothing to do with kRash, which
    // happens to be 32 too.
    std::int32_t drugClass;
    // Expected in iParam2. Drug-food findings keep the drug first and the food second.
    std::int32_t foodClass;
    const char* severity;
    const char* documentation;
};

// Lets a failing food case print its title in place of the bytes of the struct, as for the
// interaction cases.
std::ostream& operator<<(std::ostream& out, const FoodCase& c)
{
    return out << c.title;
}

// A fixture of its own is needed because TestWithParam is tied to one parameter type, and a food
// row is not an interaction row.
class DemoFoodReview : public ::testing::TestWithParam<FoodCase>
{
};

// Follows the steps of the interaction test but reads drugFoodPanels and makes no demand on how
// many findings there are, since a drug may have warnings for further foods.
TEST_P(DemoFoodReview, FlagsTheFoodAtTheDefaultLevel)
{
    const FoodCase& expected = GetParam();
    for (const Implementation implementation : kImplementations) {
        SCOPED_TRACE(test::implementationName(implementation));
        OpenedScreening screening(kDemoDatabase, implementation);
        // The prescription holds one drug and no food: the drug alone must bring the warning, as
        // the patient's diet is not part of the input.
        const Review review = GroupCheck(screening.data(), reviewOf({ { expected.drug } }), kDefaultDocLevel);
        ASSERT_FALSE(review.error.has_value()) << *review.error;
        const auto found = std::ranges::find_if(review.drugFoodPanels, [&](const InteractionPanel& panel) {
            return panel.iParam1 == expected.drugClass && panel.iParam2 == expected.foodClass;
        });
        // Guards the dereferences below. The message gives the classes that were looked for, which
        // tells a missing rule from a wrong grade.
        ASSERT_NE(found, review.drugFoodPanels.end())
            << "no finding (" << expected.drugClass << "," << expected.foodClass << ")";
        // A finding for the right food is not enough; its grade and its documentation must both
        // match the row.
        EXPECT_EQ(found->sGrade, expected.severity);
        EXPECT_EQ(found->sDoc, expected.documentation);
    }
}

// The prefix is the same as in the other tables, which is allowed because the fixture's name is
// part of the full test name. The rows cover alcohol with three drugs and tyramine with the two
// MAO inhibitors.
INSTANTIATE_TEST_SUITE_P(
    PharmacistExpects, DemoFoodReview,
    ::testing::Values(
        FoodCase { "metronidazole with alcohol", kMetronidazole, 32, kAlcohol, kModerate, kProbable },
        FoodCase { "tinidazole with alcohol", kTinidazole, 32, kAlcohol, kModerate, kProbable },
        FoodCase { "methotrexate with alcohol", kMethotrexate, 23, kAlcohol, kModerate, kProbable },
        FoodCase { "linezolid with tyramine", kLinezolid, 10, kTyramineFood, kModerate, kProvenIncompletely },
        FoodCase { "moclobemide with tyramine", kMoclobemide, 51, kTyramineFood, kModerate, kProvenIncompletely }),
    [](const ::testing::TestParamInfo<FoodCase>& param) { return "case" + std::to_string(param.index); });

// One row of the reaction table: a drug prescribed now, a drug the patient reacted to before, and
// the classes and symptom of the finding that must link them.
struct ReactionCase
{
    const char* title;
    std::int32_t prescribed;
    // The past drug's code followed by the reaction recorded for it. The row about allopurinol
    // after a rash reads { kAllopurinol, kRash }, that is 193 and 32.
    HistoryItem past;
    // The class of the drug prescribed now. The pair 0 and 0 marks a finding for the same drug or
    // a shared ingredient and not for a cross-reaction between classes, as when amoxicillin gave a
    // rash and co-amoxiclav is prescribed.
    std::int32_t class1; // a reaction finding expected among those of the review
    // The class of the past drug. Here the order carries meaning and is not ascending: enalapril
    // after losartan is 6 and 10, valsartan after enalapril is 10 and 6. These numbers are
    // separate from the interaction classes, where enalapril is expected as 7.
    std::int32_t class2;
    // Repeats the reaction of the history item. It is kept as a field of its own because it is
    // compared with iParam3 of the finding.
    std::int32_t symptoms;
};

// Prints the title for a failing reaction case.
std::ostream& operator<<(std::ostream& out, const ReactionCase& c)
{
    return out << c.title;
}

// Carries the reaction rows to the one TEST_P body below and holds no state between cases.
class DemoReactionReview : public ::testing::TestWithParam<ReactionCase>
{
};

// Asks whether the expected finding is among those of the review, without counting them. One
// prescription can give several: allopurinol after a rash from itself has one row for 0 and 0 and
// another for 11 and 11.
TEST_P(DemoReactionReview, FlagsTheCrossReaction)
{
    const ReactionCase& expected = GetParam();
    for (const Implementation implementation : kImplementations) {
        SCOPED_TRACE(test::implementationName(implementation));
        OpenedScreening screening(kDemoDatabase, implementation);
        // The one test body driven by a table that passes a history. The prescription has a single
        // drug, so the reaction findings can only come from that drug set against the past one.
        const Review review
            = GroupCheck(screening.data(), reviewOf({ { expected.prescribed } }, { expected.past }), kDefaultDocLevel);
        ASSERT_FALSE(review.error.has_value()) << *review.error;
        // All three numbers must match in the same panel. Checked one at a time, they could be met
        // by two different findings.
        const bool found = std::ranges::any_of(review.reactionPanels, [&](const ReactionPanel& panel) {
            return panel.iParam1 == expected.class1 && panel.iParam2 == expected.class2
                && panel.iParam3 == expected.symptoms;
        });
        // Gives the number of reaction findings as well, so a failure shows whether the review
        // found nothing or found something else.
        EXPECT_TRUE(found) << "no reaction finding (" << expected.class1 << "," << expected.class2 << ") with symptoms "
                           << expected.symptoms << " among " << review.reactionPanels.size();
    }
}

// The rows try the paths to a finding: the same drug again, a combination against its ingredient
// in both directions, two forms of one substance, and two drugs of related classes. An example of
// the last is ibuprofen after asthma from celecoxib, expected as 4 for the drug now and 9 for the
// past one.
INSTANTIATE_TEST_SUITE_P(
    PharmacistExpects, DemoReactionReview,
    ::testing::Values(
        ReactionCase { "allopurinol again after a rash from it", kAllopurinol, { kAllopurinol, kRash }, 0, 0, kRash },
        ReactionCase {
            "allopurinol again, its own cross-reaction text", kAllopurinol, { kAllopurinol, kRash }, 11, 11, kRash },
        ReactionCase { "ACE inhibitor after an angioedema from an ARB",
                       kEnalapril,
                       { kLosartan, kOtherReaction },
                       6,
                       10,
                       kOtherReaction },
        ReactionCase { "ARB after an angioedema from another ARB",
                       kValsartan,
                       { kLosartan, kOtherReaction },
                       10,
                       10,
                       kOtherReaction },
        ReactionCase { "NSAID after asthma from celecoxib", kIbuprofen, { kCelecoxib, kAsthma }, 4, 9, kAsthma },
        ReactionCase { "combination product after a reaction to its ingredient",
                       kCoAmoxiclav,
                       { kAmoxicillin, kRash },
                       0,
                       0,
                       kRash },
        ReactionCase { "single drug after a reaction to a combination holding it",
                       kHydrochlorothiazide,
                       { kValsartanHydrochlorothiazide, kRash },
                       0,
                       0,
                       kRash },
        ReactionCase {
            "aminophylline after a rash from theophylline", kAminophylline, { kTheophylline, kRash }, 0, 0, kRash },
        ReactionCase {
            "theophylline after a rash from aminophylline", kTheophylline, { kAminophylline, kRash }, 0, 0, kRash },
        ReactionCase {
            "esomeprazole after shock from omeprazole", kEsomeprazole, { kOmeprazole, kShock }, 0, 0, kShock },
        ReactionCase {
            "tinidazole after a rash from metronidazole", kTinidazole, { kMetronidazole, kRash }, 12, 12, kRash },
        ReactionCase { "amikacin after shock from gentamicin", kAmikacin, { kGentamicin, kShock }, 13, 13, kShock },
        ReactionCase {
            "minocycline after asthma from doxycycline", kMinocycline, { kDoxycycline, kAsthma }, 14, 14, kAsthma },
        ReactionCase { "amlodipine with benazepril after shock from losartan",
                       kAmlodipineBenazepril,
                       { kLosartan, kShock },
                       6,
                       10,
                       kShock },
        ReactionCase { "ACE inhibitor after asthma from an ARB", kEnalapril, { kLosartan, kAsthma }, 6, 10, kAsthma },
        ReactionCase { "ARB after shock from an ACE inhibitor", kValsartan, { kEnalapril, kShock }, 10, 6, kShock },
        ReactionCase { "co-trimoxazole after shock from sulfamethoxazole",
                       kCotrimoxazole,
                       { kSulfamethoxazole, kShock },
                       3,
                       3,
                       kShock },
        ReactionCase {
            "moxifloxacin after asthma from levofloxacin", kMoxifloxacin, { kLevofloxacin, kAsthma }, 5, 5, kAsthma }),
    [](const ::testing::TestParamInfo<ReactionCase>& param) { return "case" + std::to_string(param.index); });

// Reads the codes from the database itself and not from the constants above, so a drug added to
// the demo set is covered without an edit here.
std::vector<std::int32_t> demoDrugCodes()
{
    // A direct read-only connection beside the engine's own. The list is copied out before the
    // function returns, so the connection is closed again before the reviews start.
    SQLite::Database db(kDemoDatabase, SQLite::OPEN_READONLY);
    // DISTINCT makes each code appear once however many rows it has, so no drug is reviewed twice.
    // The order keeps the failures of a run in ascending order of code.
    SQLite::Statement query(db, "SELECT DISTINCT drugcode1 FROM C_nametokdc ORDER BY drugcode1");
    std::vector<std::int32_t> codes;
    while (query.executeStep()) {
        codes.push_back(query.getColumn(0).getInt());
    }
    return codes;
}

// Widens the first row of the reaction table to the whole set: whatever the drug, prescribing it
// again after a reaction to it must be caught, even when it belongs to no cross-reaction class.
TEST(DemoRepeatedReaction, EveryDrugIsCaughtWhenPrescribedAgainAfterAReactionToIt)
{
    const auto codes = demoDrugCodes();
    // A loop over an empty list would pass without checking anything, so a minimum is required
    // first. It is a lower bound so that the demo set can grow.
    ASSERT_GE(codes.size(), 90u);
    for (const Implementation implementation : kImplementations) {
        SCOPED_TRACE(test::implementationName(implementation));
        // Opened outside the inner loop: one opened screening serves the reviews of all codes,
        // which spares a new opening for each of at least 90 drugs.
        OpenedScreening screening(kDemoDatabase, implementation);
        for (const std::int32_t code : codes) {
            // The same code goes in as the prescription and as the history. Level 1 is passed to
            // keep the level from being the reason for a missing finding.
            const Review review = GroupCheck(screening.data(), reviewOf({ { code } }, { { code, kRash } }), 1);
            // Classes 0 and 0 are what marks the same drug. A finding through a cross-reaction
            // class, such as 11 and 11 for allopurinol, does not count here, since it would hide
            // that the direct match is missing.
            const bool sameDrug = std::ranges::any_of(review.reactionPanels, [](const ReactionPanel& panel) {
                return panel.iParam1 == 0 && panel.iParam2 == 0 && panel.iParam3 == kRash;
            });
            // An EXPECT inside the loop, so one run lists all the drugs that are missed and not
            // just the first.
            EXPECT_TRUE(sameDrug) << "drug " << code << " prescribed again after a rash from it is not flagged";
        }
    }
}

} // namespace
} // namespace pylo::engine
