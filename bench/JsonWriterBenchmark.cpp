// pylo-screen writes its reviews with a writer of its own that appends to one
// string, where nlohmann builds a tree of the whole review first and then
// serialises it. Both write the same reviews of the demo database to the same
// compact text (tests/tools/JsonWriterTest.cpp); the benchmark fails when they differ.

#include "JsonWriter.h"
#include "NlohmannReviewJson.h"
#include "ReviewJson.h"
#include "data/ReferenceDatabase.h"
#include "engine/GradingTexts.h"
#include "engine/IndexedScreeningData.h"
#include "engine/ReviewBuilder.h"
#include "engine/ScreeningTables.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace {

using pylo::data::ReferenceDatabase;
using pylo::engine::Review;

// The reviews written: argument 0 a group of ten drugs that meet one another
// in many ways, 1 every drug of the demo database at once, 2 a single review.
struct Reviews
{
    Reviews()
        : tables(pylo::engine::ScreeningTables::load(db, pylo::engine::ScreeningTables::Texts::InMemory))
        , data(db, tables)
    {
        reviews.push_back(
            pylo::engine::GroupCheck(data, groupOf({ 101, 102, 109, 114, 117, 120, 122, 126, 138, 167 }), 1));
        std::vector<std::int32_t> every;
        SQLite::Database names(PYLO_DEMO_DATABASE, SQLite::OPEN_READONLY);
        SQLite::Statement codes(names, "SELECT DISTINCT drugcode1 FROM C_nametokdc ORDER BY drugcode1");
        while (codes.executeStep()) {
            every.push_back(codes.getColumn(0).getInt());
        }
        reviews.push_back(pylo::engine::GroupCheck(data, groupOf(every), 1));
        reviews.push_back(pylo::engine::Single(data, 101, "华法林", 1));
    }

    pylo::engine::GroupReviewInput groupOf(const std::vector<std::int32_t>& codes)
    {
        pylo::engine::GroupReviewInput input;
        for (const std::int32_t code : codes) {
            input.prescription.push_back({ code, pylo::engine::kAllRoutes });
            input.prescriptionNames.push_back(db.firstDrugName(code, "C").value_or(""));
        }
        for (const std::int32_t code : { 178, 103 }) { // penicillin, ibuprofen
            input.history.push_back({ code, pylo::engine::kAllSymptoms });
            input.historyNames.push_back(db.firstDrugName(code, "C").value_or(""));
            input.otherReactionTexts.emplace_back();
        }
        return input;
    }

    ReferenceDatabase db { PYLO_DEMO_DATABASE };
    pylo::engine::ScreeningTables tables;
    pylo::engine::IndexedScreeningData data;
    std::vector<Review> reviews;
};

const Review& reviewOf(benchmark::State& state)
{
    static const Reviews reviews;
    const Review& review = reviews.reviews.at(static_cast<std::size_t>(state.range(0)));
    const std::string text = pylo::screen::reviewToJson(review, false);
    if (text != pylo::test::nlohmannReviewJson(review)) {
        state.SkipWithError("the two writers give different texts");
    }
    state.counters["text bytes"] = static_cast<double>(text.size());
    state.counters["panels"] = static_cast<double>(review.iDDCount + review.iDFCount + review.iParCount);
    return review;
}

void WriteReviewWithJsonWriter(benchmark::State& state)
{
    const Review& review = reviewOf(state);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = pylo::screen::reviewToJson(review, false);
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(WriteReviewWithJsonWriter)->ArgName("review")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void WriteReviewWithNlohmann(benchmark::State& state)
{
    const Review& review = reviewOf(state);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = pylo::test::nlohmannReviewJson(review);
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(WriteReviewWithNlohmann)->ArgName("review")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

} // namespace
