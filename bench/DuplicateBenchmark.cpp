// The cost of the duplicate-therapy check on the generated reference database
// of the default sizes (300,000 interactions, ATC codes and rules for every
// drug): a group review with the check and the same review without it.

#include "GeneratedDatabase.h"
#include "RandomReview.h"
#include "data/ReferenceDatabase.h"
#include "engine/IndexedScreeningData.h"
#include "engine/ReviewBuilder.h"
#include "engine/ScreeningTables.h"

#include <benchmark/benchmark.h>

namespace {

using pylo::engine::GroupReviewInput;

const std::string kDatabase = std::string(PYLO_BENCH_DATA_DIR) + "/pylo.sqlite";

// The review as it was before the fourth check: the check finds nothing.
class WithoutDuplicateCheck : public pylo::engine::IndexedScreeningData
{
public:
    using IndexedScreeningData::IndexedScreeningData;
    void ScreenDuplicates(std::span<const pylo::engine::PrescriptionItem>,
                          std::vector<pylo::engine::DuplicateFinding>& findings) override
    {
        findings.clear();
    }
};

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
    pylo::engine::IndexedScreeningData withCheck { db, tables };
    WithoutDuplicateCheck withoutCheck { db, tables };
};

Opened& opened()
{
    static Opened instance;
    return instance;
}

void GroupReviewDuplicates(benchmark::State& state)
{
    const bool check = state.range(1) != 0;
    // Several prescriptions, so that the figure is not one prescription's luck.
    std::vector<GroupReviewInput> inputs;
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        inputs.push_back(pylo::bench::randomGroupReview(seed, static_cast<int>(state.range(0))));
    }
    pylo::engine::ScreeningData& data
        = check ? static_cast<pylo::engine::ScreeningData&>(opened().withCheck) : opened().withoutCheck;
    std::int64_t duplicates = 0;
    for (auto _ : state) {
        duplicates = 0;
        for (const auto& input : inputs) {
            const auto review = pylo::engine::GroupCheck(data, input, 1);
            duplicates += review.iDupCount;
            benchmark::DoNotOptimize(review);
        }
    }
    state.counters["reviews"] = static_cast<double>(inputs.size());
    state.counters["duplicates"] = static_cast<double>(duplicates);
    state.SetLabel(check ? "with the check" : "without it");
}
BENCHMARK(GroupReviewDuplicates)
    ->ArgNames({ "drugs", "check" })
    ->ArgsProduct({ { 40 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK(GroupReviewDuplicates)
    ->ArgNames({ "drugs", "check" })
    ->ArgsProduct({ { 2499 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond);

// The kernel alone.
void DuplicateKernel(benchmark::State& state)
{
    const GroupReviewInput input = pylo::bench::randomGroupReview(7, static_cast<int>(state.range(0)));
    std::vector<pylo::engine::DuplicateFinding> findings;
    for (auto _ : state) {
        opened().withCheck.ScreenDuplicates(input.prescription, findings);
        benchmark::DoNotOptimize(findings);
    }
    state.counters["findings"] = static_cast<double>(findings.size());
}
BENCHMARK(DuplicateKernel)->ArgNames({ "drugs" })->Arg(40)->Arg(2499)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
