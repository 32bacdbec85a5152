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

const std::string kDemoDatabase = std::string(PYLO_DEMO_DATA_DIR) + "/pylo.sqlite";
constexpr Implementation kImplementations[] = { Implementation::StepByStep, Implementation::Indexed };
constexpr std::int32_t kDefaultDocLevel = 3;

// Demo drug codes.
constexpr std::int32_t kWarfarin = 101;
constexpr std::int32_t kAspirin = 102;
constexpr std::int32_t kIbuprofen = 103;
constexpr std::int32_t kDiclofenac = 104;
constexpr std::int32_t kCelecoxib = 107;
constexpr std::int32_t kFluconazole = 109;
constexpr std::int32_t kMiconazole = 112;
constexpr std::int32_t kVoriconazole = 113;
constexpr std::int32_t kErythromycin = 114;
constexpr std::int32_t kClarithromycin = 115;
constexpr std::int32_t kSimvastatin = 117;
constexpr std::int32_t kEnalapril = 122;
constexpr std::int32_t kLosartan = 124;
constexpr std::int32_t kValsartan = 125;
constexpr std::int32_t kSpironolactone = 126;
constexpr std::int32_t kTriamterene = 127;
constexpr std::int32_t kLinezolid = 130;
constexpr std::int32_t kSertraline = 132;
constexpr std::int32_t kTramadol = 135;
constexpr std::int32_t kLevofloxacin = 139;
constexpr std::int32_t kMoxifloxacin = 140;
constexpr std::int32_t kClopidogrel = 153;
constexpr std::int32_t kMethotrexate = 157;
constexpr std::int32_t kCotrimoxazole = 160;
constexpr std::int32_t kLithium = 161;
constexpr std::int32_t kHydrochlorothiazide = 162;
constexpr std::int32_t kFurosemide = 164;
constexpr std::int32_t kAmiodarone = 167;
constexpr std::int32_t kFelodipine = 168;
constexpr std::int32_t kAmlodipine = 170;
constexpr std::int32_t kAmoxicillin = 179;
constexpr std::int32_t kCoAmoxiclav = 182;
constexpr std::int32_t kCiclosporin = 190;
constexpr std::int32_t kTacrolimus = 191;
constexpr std::int32_t kRifampicin = 192;
constexpr std::int32_t kAllopurinol = 193;
constexpr std::int32_t kValsartanHydrochlorothiazide = 197;

constexpr std::int32_t kTopical = 2;
constexpr std::int32_t kRash = 32;
constexpr std::int32_t kAsthma = 8;
constexpr std::int32_t kOtherReaction = 1; // angioedema is recorded as another reaction

GroupReviewInput reviewOf(const std::vector<PrescriptionItem>& prescription,
                          const std::vector<HistoryItem>& history = {})
{
    GroupReviewInput input { prescription, {}, history, {}, {} };
    for (const auto& item : prescription) {
        input.prescriptionNames.push_back("drug " + std::to_string(item.drugCode));
    }
    for (const auto& item : history) {
        input.historyNames.push_back("past drug " + std::to_string(item.drugCode));
        input.otherReactionTexts.emplace_back();
    }
    return input;
}

struct InteractionCase
{
    const char* title;
    std::vector<PrescriptionItem> prescription;
    std::int32_t docLevel;
    std::int32_t class1; // the one drug-drug finding expected
    std::int32_t class2;
    const char* severity;
    const char* documentation;
};

std::ostream& operator<<(std::ostream& out, const InteractionCase& c)
{
    return out << c.title;
}

class DemoInteractionReview : public ::testing::TestWithParam<InteractionCase>
{
};

TEST_P(DemoInteractionReview, FlagsThePairWithItsGrade)
{
    const InteractionCase& expected = GetParam();
    for (const Implementation implementation : kImplementations) {
        SCOPED_TRACE(test::implementationName(implementation));
        OpenedScreening screening(kDemoDatabase, implementation);
        const Review review = GroupCheck(screening.data(), reviewOf(expected.prescription), expected.docLevel);
        ASSERT_FALSE(review.error.has_value()) << *review.error;
        ASSERT_EQ(review.drugDrugPanels.size(), 1u);
        const InteractionPanel& panel = review.drugDrugPanels.front();
        EXPECT_EQ(panel.iParam1, expected.class1);
        EXPECT_EQ(panel.iParam2, expected.class2);
        EXPECT_EQ(panel.sGrade, expected.severity);
        EXPECT_EQ(panel.sDoc, expected.documentation);
        // The warning names both drugs of this prescription.
        EXPECT_NE(panel.sContent.find(panel.sParam1), std::string::npos) << panel.sContent;
        EXPECT_NE(panel.sContent.find(panel.sParam2), std::string::npos) << panel.sContent;
    }
}

const char* const kSevere = "严重";
const char* const kModerate = "中等";
const char* const kProven = "确证，已充分证实";
const char* const kProvenIncompletely = "确证，未充分证实";
const char* const kProbable = "基本确证，未充分证实";
const char* const kStudied = "不确定，但有研究依据";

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
                      InteractionCase { "moxifloxacin with erythromycin, found below the default level",
                                        { { kMoxifloxacin }, { kErythromycin } },
                                        2,
                                        45,
                                        46,
                                        kSevere,
                                        kStudied },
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
                                        5,
                                        50,
                                        kModerate,
                                        kProvenIncompletely }),
    [](const ::testing::TestParamInfo<InteractionCase>& param) { return "case" + std::to_string(param.index); });

TEST(DemoInteractionGrades, WarfarinWithAFluoroquinoloneIsHiddenOnlyAtTheStrictestLevels)
{
    OpenedScreening screening(kDemoDatabase, Implementation::Indexed);
    const auto input = reviewOf({ { kWarfarin }, { kLevofloxacin } });
    EXPECT_EQ(GroupCheck(screening.data(), input, 3).iDDCount, 1);
    EXPECT_EQ(GroupCheck(screening.data(), input, 4).iDDCount, 0);
}

struct ReactionCase
{
    const char* title;
    std::int32_t prescribed;
    HistoryItem past;
    std::int32_t class1; // a reaction finding expected among those of the review
    std::int32_t class2;
    std::int32_t symptoms;
};

std::ostream& operator<<(std::ostream& out, const ReactionCase& c)
{
    return out << c.title;
}

class DemoReactionReview : public ::testing::TestWithParam<ReactionCase>
{
};

TEST_P(DemoReactionReview, FlagsTheCrossReaction)
{
    const ReactionCase& expected = GetParam();
    for (const Implementation implementation : kImplementations) {
        SCOPED_TRACE(test::implementationName(implementation));
        OpenedScreening screening(kDemoDatabase, implementation);
        const Review review
            = GroupCheck(screening.data(), reviewOf({ { expected.prescribed } }, { expected.past }), kDefaultDocLevel);
        ASSERT_FALSE(review.error.has_value()) << *review.error;
        const bool found = std::ranges::any_of(review.reactionPanels, [&](const ReactionPanel& panel) {
            return panel.iParam1 == expected.class1 && panel.iParam2 == expected.class2
                && panel.iParam3 == expected.symptoms;
        });
        EXPECT_TRUE(found) << "no reaction finding (" << expected.class1 << "," << expected.class2 << ") with symptoms "
                           << expected.symptoms << " among " << review.reactionPanels.size();
    }
}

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
                       kRash }),
    [](const ::testing::TestParamInfo<ReactionCase>& param) { return "case" + std::to_string(param.index); });

std::vector<std::int32_t> demoDrugCodes()
{
    SQLite::Database db(kDemoDatabase, SQLite::OPEN_READONLY);
    SQLite::Statement query(db, "SELECT DISTINCT drugcode1 FROM C_nametokdc ORDER BY drugcode1");
    std::vector<std::int32_t> codes;
    while (query.executeStep()) {
        codes.push_back(query.getColumn(0).getInt());
    }
    return codes;
}

TEST(DemoRepeatedReaction, EveryDrugIsCaughtWhenPrescribedAgainAfterAReactionToIt)
{
    const auto codes = demoDrugCodes();
    ASSERT_GE(codes.size(), 90u);
    for (const Implementation implementation : kImplementations) {
        SCOPED_TRACE(test::implementationName(implementation));
        OpenedScreening screening(kDemoDatabase, implementation);
        for (const std::int32_t code : codes) {
            const Review review = GroupCheck(screening.data(), reviewOf({ { code } }, { { code, kRash } }), 1);
            const bool sameDrug = std::ranges::any_of(review.reactionPanels, [](const ReactionPanel& panel) {
                return panel.iParam1 == 0 && panel.iParam2 == 0 && panel.iParam3 == kRash;
            });
            EXPECT_TRUE(sameDrug) << "drug " << code << " prescribed again after a rash from it is not flagged";
        }
    }
}

} // namespace
} // namespace pylo::engine
