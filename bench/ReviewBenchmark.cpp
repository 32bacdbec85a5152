// Reviews on the demo reference database: the kernel with every panel text.

#include "data/ReferenceDatabase.h"
#include "engine/IndexedScreeningData.h"
#include "engine/ReviewBuilder.h"
#include "engine/ScreeningTables.h"

#include <benchmark/benchmark.h>

namespace {

using pylo::data::ReferenceDatabase;
using pylo::engine::GroupReviewInput;

// Ten drugs that meet one another, food and the history in many ways:
// warfarin, aspirin, fluconazole, erythromycin, simvastatin, digoxin,
// enalapril, spironolactone, ciprofloxacin, amiodarone.
GroupReviewInput tenDrugReview(ReferenceDatabase& db)
{
    GroupReviewInput input;
    for (std::int32_t code : { 101, 102, 109, 114, 117, 120, 122, 126, 138, 167 }) {
        // Codes and names are parallel lists, so each code adds one entry to both; a drug without
        // a name gets an empty one instead of being skipped.
        input.prescription.push_back({ code, pylo::engine::kAllRoutes });
        input.prescriptionNames.push_back(db.firstDrugName(code, "C").value_or(""));
    }
    for (std::int32_t code : { 178, 103 }) { // penicillin, ibuprofen
        input.history.push_back({ code, pylo::engine::kAllSymptoms });
        input.historyNames.push_back(db.firstDrugName(code, "C").value_or(""));
        // An empty text keeps this list as long as the history, one entry for each drug.
        input.otherReactionTexts.emplace_back();
    }
    return input;
}

void GroupReviewTenDrugs(benchmark::State& state)
{
    ReferenceDatabase db(PYLO_DEMO_DATABASE);
    // Opening and loading stay outside the loop, so the time covers only the building of reviews.
    // The database and the tables are declared before the data that uses them and are destroyed
    // after it.
    const auto tables = pylo::engine::ScreeningTables::load(db, pylo::engine::ScreeningTables::Texts::InMemory);
    pylo::engine::IndexedScreeningData data(db, tables);
    const GroupReviewInput input = tenDrugReview(db);
    // Declared outside the loop so that the panels of the last pass can be counted afterwards; the
    // input never changes between passes.
    pylo::engine::Review review;
    for (auto _ : state) {
        review = pylo::engine::GroupCheck(data, input, 1);
        benchmark::DoNotOptimize(review);
    }
    state.counters["panels"] = static_cast<double>(review.iDDCount + review.iDFCount + review.iParCount);
}
BENCHMARK(GroupReviewTenDrugs)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

void SingleReviewWarfarin(benchmark::State& state)
{
    ReferenceDatabase db(PYLO_DEMO_DATABASE);
    const auto tables = pylo::engine::ScreeningTables::load(db, pylo::engine::ScreeningTables::Texts::InMemory);
    pylo::engine::IndexedScreeningData data(db, tables);
    pylo::engine::Review review;
    for (auto _ : state) {
        // The name is given as a literal, so no name lookup by this benchmark enters the time.
        review = pylo::engine::Single(data, 101, "华法林", 1);
        benchmark::DoNotOptimize(review);
    }
    state.counters["panels"] = static_cast<double>(review.iDDCount + review.iDFCount + review.iParCount);
}
BENCHMARK(SingleReviewWarfarin)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

void OpenReferenceDatabase(benchmark::State& state)
{
    for (auto _ : state) {
        // Local to the loop body, so each pass times the closing of the database as well as its
        // opening.
        ReferenceDatabase db(PYLO_DEMO_DATABASE);
        benchmark::DoNotOptimize(db);
    }
}
BENCHMARK(OpenReferenceDatabase)->Unit(benchmark::kMicrosecond);

} // namespace
