// The first group review of a run on a generated reference database of the
// default sizes (300,000 interaction rows, 60,000 names): the reviews'
// reading (index and texts) loaded on demand at the first F4, against the
// same reading loaded in the background from when the window shows, with the
// user entering the prescription meanwhile (0 s: F4 at once; 1, 2 and 4 s of
// typing). The time measured is the user's wait from F4 to the review built.

#include "GeneratedDatabase.h"
#include "ReferenceGenerator.h"
#include "data/ReferenceDatabase.h"
#include "engine/ReviewBuilder.h"
#include "results/ScreeningSource.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <random>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

const std::string kDatabase = std::string(PYLO_BENCH_DATA_DIR) + "/pylo.sqlite";

pylo::engine::GroupReviewInput prescription()
{
    std::mt19937_64 random(11);
    const pylo::gendb::GeneratorOptions sizes;
    pylo::engine::GroupReviewInput input;
    for (int i = 0; i < 6; ++i) {
        input.prescription.push_back({ pylo::gendb::kFirstDrugCode + static_cast<std::int32_t>(random() % sizes.drugs),
                                       pylo::engine::kAllRoutes });
        input.prescriptionNames.push_back("药" + std::to_string(i));
    }
    input.history.push_back({ pylo::gendb::kFirstDrugCode + 5, pylo::engine::kAllSymptoms });
    input.historyNames.push_back("史");
    input.otherReactionTexts.emplace_back();
    return input;
}

// Argument: the milliseconds the user types before F4; -1 loads on demand at F4.
void FirstReview(benchmark::State& state)
{
    const auto typing = std::chrono::milliseconds(state.range(0));
    const bool background = state.range(0) >= 0;
    const pylo::engine::GroupReviewInput input = prescription();
    for (auto _ : state) {
        pylo::data::ReferenceDatabase db(kDatabase);
        pylo::results::ScreeningSource source([&db] { return &db; });
        if (background) {
            source.startLoading();
            std::this_thread::sleep_for(typing);
        }
        const auto asked = Clock::now();
        auto review = pylo::engine::GroupCheck(source.screeningData(), input, 1);
        const auto done = Clock::now();
        benchmark::DoNotOptimize(review);
        state.SetIterationTime(std::chrono::duration<double>(done - asked).count());
    }
    state.SetLabel(background ? "background load" : "loaded at F4");
}
BENCHMARK(FirstReview)
    ->ArgNames({ "typing_ms" })
    ->Arg(-1)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// How long the background load takes from its start to ready.
void BackgroundLoad(benchmark::State& state)
{
    for (auto _ : state) {
        pylo::data::ReferenceDatabase db(kDatabase);
        pylo::results::ScreeningSource source([&db] { return &db; });
        source.startLoading();
        benchmark::DoNotOptimize(&source.screeningData());
    }
}
BENCHMARK(BackgroundLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    pylo::bench::ensureGeneratedDatabase(kDatabase);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
