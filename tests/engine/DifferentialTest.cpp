// The indexed screening and the engine's review building against the
// step-by-step ones on generated databases: every finding, panel, text and
// order, and every error, must be the same.

#include "DamagedPages.h"
#include "ReferenceGenerator.h"
#include "ScreeningImplementations.h"
#include "StepByStepReview.h"
#include "TempDirectory.h"
#include "data/DataError.h"
#include "engine/ReviewBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <random>
#include <variant>

namespace pylo::engine {
namespace {

using gendb::GeneratorOptions;

// Small sizes with many interactions per class, so that reviews find a lot.
GeneratorOptions denseOptions(std::uint64_t seed, std::int32_t faults)
{
    GeneratorOptions options;
    options.seed = seed;
    options.drugs = 400;
    options.names = 900;
    options.interactionClasses = 200;
    options.maxClassesPerDrug = 4;
    options.interactions = 4000;
    options.foodClasses = 8;
    options.reactionClasses = 25;
    options.reactionRows = 500;
    // The number of unreadable values to plant; 0 gives a database on which no review is expected
    // to fail.
    options.faults = faults;
    return options;
}

// Sizes from 1 to 300 drugs, most of them small; routes, repeated drugs,
// histories with symptom sets.
GroupReviewInput randomReview(std::mt19937_64& random, const GeneratorOptions& options)
{
    // Takes the remainder of the raw generator output. The standard fixes the sequence of
    // mt19937_64 but not the results of its distributions, so these draws do not depend on the
    // library.
    const auto below = [&](std::uint64_t bound) {
        return static_cast<std::int32_t>(random() % bound);
    };
    const double u = static_cast<double>(random() % 10000) / 10000.0;
    // The sixth power pushes sizes down: u = 0.5 gives 299 / 64 = 4.67 and so 5 drugs, u = 0.9
    // gives 158.9 and so 159. Half of the reviews thus have at most 5 drugs.
    const std::int32_t size = 1 + static_cast<std::int32_t>(299.0 * std::pow(u, 6.0));
    // Six of the twelve places hold 7, so about half of the items get it and the values 1 to 6
    // share the rest evenly.
    constexpr std::int32_t kRoutes[] = { 7, 7, 7, 7, 7, 1, 2, 4, 3, 5, 6, 7 };
    // Drawing from a small pool now and then repeats drugs.
    const std::int32_t pool = below(4) == 0 ? 6 : options.drugs;
    const auto drug = [&] {
        return gendb::kFirstDrugCode + below(static_cast<std::uint64_t>(pool));
    };
    GroupReviewInput input;
    for (std::int32_t i = 0; i < size; ++i) {
        // The braces matter: a braced list is evaluated from left to right, so the drug is drawn
        // before the route and a seed leads to the same review with every compiler.
        input.prescription.push_back({ drug(), kRoutes[below(12)] });
        input.prescriptionNames.push_back("药" + std::to_string(i));
    }
    const std::int32_t historySize = below(6);
    for (std::int32_t i = 0; i < historySize; ++i) {
        // One entry in three has all six bits set; the others draw from 0 to 63, so an entry
        // without a symptom can occur too.
        input.history.push_back({ drug(), below(3) == 0 ? 63 : below(64) });
        input.historyNames.push_back("史" + std::to_string(i));
        // The three history vectors are parallel and must grow together. The text is drawn without
        // regard to the symptom bits, so it may be present when no bit calls for it.
        input.otherReactionTexts.push_back(below(2) == 0 ? "" : "皮疹" + std::to_string(i));
    }
    return input;
}

// Lists what ScreenGroup receives, so that a failure message is enough to repeat the screening by
// hand. Names and reaction texts are left out.
std::string describe(const GroupReviewInput& input)
{
    std::string text = "prescription:";
    for (const auto& item : input.prescription) {
        text += " " + std::to_string(item.drugCode) + "/" + std::to_string(item.route);
    }
    text += " history:";
    for (const auto& item : input.history) {
        text += " " + std::to_string(item.drugCode) + "/" + std::to_string(item.symptoms);
    }
    return text;
}

class Differential : public ::testing::Test
{
protected:
    // Tallies that let a test show its comparison was not empty. A failed review is not kept out
    // of withFindings: findings collected before the error would still count.
    struct Counts
    {
        int withFindings = 0;
        int withDuplicates = 0;
        int failed = 0;
    };

    // Runs both implementations on one generated database and stops at the first difference, so
    // the counts then cover just the reviews up to there and the caller's minimums may fail as
    // well.
    Counts compareGroupReviews(const GeneratorOptions& options, int reviews)
    {
        const std::string path = m_directory.file("gen-" + std::to_string(options.seed) + ".sqlite");
        gendb::generateReferenceDatabase(options, path);
        test::OpenedScreening stepByStep(path, test::Implementation::StepByStep);
        test::OpenedScreening indexed(path, test::Implementation::Indexed);
        // Derived from the database seed, so one number reproduces both the data and the sequence
        // of reviews.
        std::mt19937_64 random(options.seed * 7919);
        Counts counts;
        for (int r = 0; r < reviews; ++r) {
            const GroupReviewInput input = randomReview(random, options);
            // Every review compares the kernels; every tenth also the whole review with its texts.
            GroupScreeningResult expectedFindings;
            GroupScreeningResult actualFindings;
            std::optional<std::string> expectedError;
            std::optional<std::string> actualError;
            // The two calls have separate try blocks so that an error on one side does not keep
            // the other from running. The findings are compared after an error as well, so both
            // sides must also leave the same partial result.
            try {
                stepByStep.data().ScreenGroup(input.prescription, input.history, expectedFindings);
            } catch (const data::DataError& e) {
                expectedError = e.what();
            }
            try {
                indexed.data().ScreenGroup(input.prescription, input.history, actualFindings);
            } catch (const data::DataError& e) {
                actualError = e.what();
            }
            EXPECT_EQ(actualError, expectedError) << "review " << r << "; " << describe(input);
            EXPECT_EQ(actualFindings, expectedFindings) << "review " << r << "; " << describe(input);
            // The EXPECT checks above record a failure but go on; this ends the run instead of
            // repeating one difference for thousands of reviews.
            if (actualError != expectedError || !(actualFindings == expectedFindings)) {
                return counts;
            }
            std::vector<DuplicateFinding> expectedDuplicates;
            std::vector<DuplicateFinding> actualDuplicates;
            // Testing expectedError is enough, as the two errors are known to be equal by now.
            // ScreenDuplicates runs outside a try block, so an error thrown here ends the test.
            if (!expectedError) {
                stepByStep.data().ScreenDuplicates(input.prescription, expectedDuplicates);
                indexed.data().ScreenDuplicates(input.prescription, actualDuplicates);
                EXPECT_EQ(actualDuplicates, expectedDuplicates) << "review " << r << "; " << describe(input);
                if (!(actualDuplicates == expectedDuplicates)) {
                    return counts;
                }
                counts.withDuplicates += expectedDuplicates.empty() ? 0 : 1;
            }
            counts.failed += expectedError ? 1 : 0;
            counts.withFindings += expectedFindings.drugDrug.size() + expectedFindings.drugFood.size()
                        + expectedFindings.reactions.size()
                    > 0
                ? 1
                : 0;
            if (r % 10 != 0) {
                continue;
            }
            // Comes from the same generator as the reviews. Changing how often whole reviews are
            // compared therefore changes the reviews that follow.
            const std::int32_t level = 1 + static_cast<std::int32_t>(random() % 5);
            const Review expected = reference::GroupCheck(stepByStep.data(), input, level);
            const Review actual = GroupCheck(indexed.data(), input, level);
            if (!(actual == expected)) {
                ADD_FAILURE() << "review " << r << " at level " << level << " differs; " << describe(input);
                return counts;
            }
        }
        return counts;
    }

    test::TempDirectory m_directory;
};

// 2,000 reviews; the sanitizer build, whose purpose is memory checks, sets fewer.
int reviewCount()
{
    const char* count = std::getenv("PYLO_DIFFERENTIAL_REVIEWS");
    // atoi returns 0 for text that is not a number, which the lower bound turns into 50. With 50
    // reviews the minimums of the next test are still 37 and 5.
    return count != nullptr ? std::max(50, std::atoi(count)) : 2000;
}

TEST_F(Differential, GroupReviewsAgreeInEveryFieldAndOrder)
{
    const int reviews = reviewCount();
    const Counts counts = compareGroupReviews(denseOptions(11, 0), reviews);
    // The comparison means something only when reviews find things.
    EXPECT_GT(counts.withFindings, reviews * 3 / 4);
    EXPECT_GT(counts.withDuplicates, reviews / 10);
    EXPECT_EQ(counts.failed, 0);
}

TEST_F(Differential, ValuesThatCannotBeReadFailTheSameReviewsWithTheSameMessage)
{
    const Counts counts = compareGroupReviews(denseOptions(12, 40), 300);
    // Both minimums are needed: some reviews must hit an unreadable value and some must find
    // something, or the agreement would cover just one of the two outcomes.
    EXPECT_GT(counts.failed, 0);
    EXPECT_GT(counts.withFindings, 0);
}

// A review, or the message of the error that ended it.
template<typename Check>
std::variant<Review, std::string> reviewOrError(Check check, ScreeningData& data, const GroupReviewInput& input,
                                                std::int32_t level)
{
    // Other exceptions pass through and fail the test, since agreement is expected for data errors
    // alone.
    try {
        return check(data, input, level);
    } catch (const data::DataError& e) {
        return std::string(e.what());
    }
}

TEST_F(Differential, DamagedTextPagesFailTheSameReviewsWithTheSameMessage)
{
    const GeneratorOptions options = denseOptions(15, 0);
    const std::string path = m_directory.file("damaged.sqlite");
    gendb::generateReferenceDatabase(options, path);
    // Some leaf pages of each text table: reviews that need a text there
    // fail, the others go on.
    ASSERT_GT(test::damageTablePages(path, "interaction_text", { 3, 11, 19 }), 19);
    ASSERT_GT(test::damageTablePages(path, "partext", { 1 }), 1);
    // Both open the file after the damage is done, so neither can hold pages read before it.
    test::OpenedScreening stepByStep(path, test::Implementation::StepByStep);
    test::OpenedScreening indexed(path, test::Implementation::Indexed);
    std::mt19937_64 random(15);
    int failed = 0;
    int reviewed = 0;
    for (int r = 0; r < 300; ++r) {
        const GroupReviewInput input = randomReview(random, options);
        const std::int32_t level = 1 + static_cast<std::int32_t>(random() % 5);
        const auto expected = reviewOrError(reference::GroupCheck, stepByStep.data(), input, level);
        // Variants are equal only when they hold the same alternative, so a review on one side and
        // an error on the other counts as a difference.
        ASSERT_TRUE(reviewOrError(engine::GroupCheck, indexed.data(), input, level) == expected)
            << "review " << r << " at level " << level << "; " << describe(input);
        const auto* error = std::get_if<std::string>(&expected);
        if (error != nullptr) {
            // SQLite reports a corrupt page as a malformed database image; another message would
            // mean that the review failed for a different reason.
            EXPECT_NE(error->find("malformed"), std::string::npos) << *error;
        }
        failed += error != nullptr ? 1 : 0;
        // Counts successful reviews that have drug-drug panels. One without panels would not show
        // that texts beside the damaged pages can still be read.
        reviewed += error == nullptr && !std::get<Review>(expected).drugDrugPanels.empty() ? 1 : 0;
    }
    EXPECT_GT(failed, 0);
    EXPECT_GT(reviewed, 0);
}

TEST_F(Differential, SingleReviewsAgree)
{
    // Seed 13 has no faults and seed 14 has 40, so single reviews are compared on both kinds of
    // database.
    for (std::uint64_t seed : { 13u, 14u }) {
        const GeneratorOptions options = denseOptions(seed, seed == 14u ? 40 : 0);
        const std::string path = m_directory.file("single-" + std::to_string(seed) + ".sqlite");
        gendb::generateReferenceDatabase(options, path);
        test::OpenedScreening stepByStep(path, test::Implementation::StepByStep);
        test::OpenedScreening indexed(path, test::Implementation::Indexed);
        // Steps of 3 visit 134 of the 400 drugs. As 3 and 5 share no factor, the level below still
        // runs through all of 1 to 5.
        for (std::int32_t code = gendb::kFirstDrugCode; code < gendb::kFirstDrugCode + options.drugs; code += 3) {
            const std::int32_t level = 1 + code % 5;
            ASSERT_EQ(Single(indexed.data(), code, "药", level),
                      reference::Single(stepByStep.data(), code, "药", level))
                << "drug " << code << " at level " << level;
        }
    }
}

} // namespace
} // namespace pylo::engine
