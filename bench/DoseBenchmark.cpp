// The cost of the dose check on the generated reference database of the
// default sizes (half of the drugs with dose rules): a 40-drug group review
// with the patient and every item's dose, and the same review without them,
// which skips the check.

#include "GeneratedDatabase.h"
#include "RandomReview.h"
#include "data/ReferenceDatabase.h"
#include "engine/DosePanels.h"
#include "engine/DoseScreening.h"
#include "engine/IndexedScreeningData.h"
#include "engine/ReviewBuilder.h"
#include "engine/ScreeningTables.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using pylo::engine::GroupReviewInput;

const std::string kDatabase = std::string(PYLO_BENCH_DATA_DIR) + "/pylo.sqlite";

const std::string& generatedDatabase()
{
    pylo::bench::ensureGeneratedDatabase(kDatabase);
    return kDatabase;
}

struct Opened
{
    pylo::data::ReferenceDatabase db { generatedDatabase() };
    pylo::engine::ScreeningTables tables
        = pylo::engine::ScreeningTables::load(db, pylo::engine::ScreeningTables::Texts::InMemory);
    pylo::engine::IndexedScreeningData data { db, tables };
};

Opened& opened()
{
    static Opened instance;
    return instance;
}

GroupReviewInput randomReview(std::uint64_t seed, int drugs, bool withDoses)
{
    if (!withDoses) {
        return pylo::bench::randomGroupReview(seed, drugs);
    }
    GroupReviewInput input
        = pylo::bench::randomGroupReview(seed, drugs, [](std::mt19937_64& random, GroupReviewInput& made) {
              made.doses.push_back(pylo::engine::DoseOrder { 50.0 * static_cast<double>(1 + random() % 20),
                                                             pylo::engine::parseDoseUnit("mg"),
                                                             static_cast<double>(1 + random() % 4), 1.0 });
          });
    input.patient = pylo::engine::Patient {
        .ageYears = 70.0, .weightKg = 60.0, .sex = pylo::engine::Sex::Female, .serumCreatinineUmolL = 110.0
    };
    return input;
}

void GroupReviewDoses(benchmark::State& state)
{
    const bool check = state.range(1) != 0;
    // Several prescriptions, so that the figure is not one prescription's luck.
    std::vector<GroupReviewInput> inputs;
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        inputs.push_back(randomReview(seed, static_cast<int>(state.range(0)), check));
    }
    // Opened before the timing: the first run loads the tables.
    pylo::engine::ScreeningData& data = opened().data;
    std::int64_t findings = 0;
    for (auto _ : state) {
        findings = 0;
        for (const auto& input : inputs) {
            const auto review = pylo::engine::GroupCheck(data, input, 1);
            findings += review.iDoseCount;
            benchmark::DoNotOptimize(review);
        }
    }
    state.counters["reviews"] = static_cast<double>(inputs.size());
    state.counters["doseFindings"] = static_cast<double>(findings);
    state.SetLabel(check ? "with the patient and doses" : "without them");
}
BENCHMARK(GroupReviewDoses)
    ->ArgNames({ "drugs", "check" })
    ->ArgsProduct({ { 40 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

// The check alone on the same prescriptions, its panels included: what it
// adds to the review, measured apart from the review's noise.
void DoseCheckAlone(benchmark::State& state)
{
    std::vector<GroupReviewInput> inputs;
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        inputs.push_back(randomReview(seed, static_cast<int>(state.range(0)), true));
    }
    const pylo::engine::DoseRuleBook& book = opened().data.doseRules();
    std::int64_t findings = 0;
    for (auto _ : state) {
        findings = 0;
        for (const auto& input : inputs) {
            const auto result = pylo::engine::ScreenDoses(book, input.prescription, input.doses, *input.patient, 1);
            const auto panels = pylo::engine::buildDosePanels(book, result.findings, input.prescriptionNames);
            findings += static_cast<std::int64_t>(panels.size());
            benchmark::DoNotOptimize(panels);
        }
    }
    state.counters["reviews"] = static_cast<double>(inputs.size());
    state.counters["doseFindings"] = static_cast<double>(findings);
}
BENCHMARK(DoseCheckAlone)->ArgNames({ "drugs" })->Arg(40)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
