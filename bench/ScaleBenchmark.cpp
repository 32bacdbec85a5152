// Screening on a generated reference database of the default sizes, each
// production path measured against the step-by-step reference in the same run.

#include "BatchCommand.h"
#include "GeneratedDatabase.h"
#include "ReferenceGenerator.h"
#include "ScreeningSession.h"
#include "StepByStepScreening.h"
#include "data/ReferenceDatabase.h"
#include "engine/IndexedScreeningData.h"
#include "engine/ReviewBuilder.h"
#include "engine/ScreeningTables.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>

namespace {

using pylo::data::ReferenceDatabase;
using pylo::engine::GroupReviewInput;

// Must stay above kDatabase: globals of one source file are initialised in the order of their
// definition, and the path below is built from this one.
const std::string kDirectory = PYLO_BENCH_DATA_DIR;
const std::string kDatabase = kDirectory + "/pylo.sqlite";

GroupReviewInput randomReview(std::uint64_t seed, int drugs, int historyDrugs)
{
    // The generator's sequence is fixed by the C++ standard, so a seed gives the same review in
    // every run. That lets the indexed and the step-by-step reading be compared on equal input.
    std::mt19937_64 random(seed);
    const pylo::gendb::GeneratorOptions sizes;
    const auto code = [&] {
        // Codes fall between kFirstDrugCode and kFirstDrugCode + sizes.drugs - 1, which fits a
        // database generated with the default options. Draws are independent, so a code may occur
        // more than once in a review.
        return pylo::gendb::kFirstDrugCode + static_cast<std::int32_t>(random() % sizes.drugs);
    };
    GroupReviewInput input;
    for (int i = 0; i < drugs; ++i) {
        input.prescription.push_back({ code(), pylo::engine::kAllRoutes });
        input.prescriptionNames.push_back("药" + std::to_string(i));
    }
    for (int i = 0; i < historyDrugs; ++i) {
        input.history.push_back({ code(), pylo::engine::kAllSymptoms });
        input.historyNames.push_back("史" + std::to_string(i));
        input.otherReactionTexts.emplace_back();
    }
    return input;
}

// One opened database shared by the benchmarks, with both screening readings.
struct Opened
{
    // The order of the members matters: the tables are loaded from db, and both readings are built
    // on what stands above them. Members are initialised from top to bottom and destroyed in
    // reverse.
    ReferenceDatabase db { kDatabase };
    pylo::engine::ScreeningTables tables
        = pylo::engine::ScreeningTables::load(db, pylo::engine::ScreeningTables::Texts::InMemory);
    pylo::engine::IndexedScreeningData indexed { db, tables };
    pylo::reference::StepByStepScreeningData stepByStep { db };
};

Opened& opened()
{
    // Built on the first call, not at program start, because main has to make sure of the database
    // file first. Later calls share the same instance.
    static Opened instance;
    return instance;
}

pylo::engine::ScreeningData& dataFor(bool reference)
{
    // The two readings are different classes, so one side is cast to the base to give the
    // conditional a common type; the other then converts by itself.
    return reference ? static_cast<pylo::engine::ScreeningData&>(opened().stepByStep) : opened().indexed;
}

void GroupReview(benchmark::State& state)
{
    const bool reference = state.range(1) != 0;
    // The seed does not depend on the reading, so both rows for a drug count screen the same
    // review.
    const GroupReviewInput input = randomReview(42, static_cast<int>(state.range(0)), 2);
    auto& data = dataFor(reference);
    pylo::engine::Review review;
    for (auto _ : state) {
        review = pylo::engine::GroupCheck(data, input, 1);
        benchmark::DoNotOptimize(review);
    }
    state.counters["panels"] = static_cast<double>(review.iDDCount + review.iDFCount + review.iParCount);
    state.SetLabel(reference ? "step-by-step" : "indexed");
}
// The product of both lists: three sizes times two readings, six runs.
BENCHMARK(GroupReview)
    ->ArgNames({ "drugs", "reference" })
    ->ArgsProduct({ { 10, 40, 300 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond);

void GroupKernel2499(benchmark::State& state)
{
    const bool reference = state.range(0) != 0;
    // Without history drugs, and with ScreenGroup called directly, the time leaves out the
    // building of review panels that GroupCheck adds.
    const GroupReviewInput input = randomReview(7, 2499, 0);
    auto& data = dataFor(reference);
    // One result object serves all passes, so storage it keeps from one pass can be used again by
    // the next.
    pylo::engine::GroupScreeningResult result;
    for (auto _ : state) {
        data.ScreenGroup(input.prescription, input.history, result);
        benchmark::DoNotOptimize(result);
    }
    state.counters["findings"] = static_cast<double>(result.drugDrug.size() + result.drugFood.size());
    state.SetLabel(reference ? "step-by-step" : "indexed");
}
// The reference takes seconds a run: two runs of it, as many of the indexed kernel as two seconds allow.
BENCHMARK(GroupKernel2499)->ArgNames({ "reference" })->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(GroupKernel2499)->ArgNames({ "reference" })->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

void SingleReview(benchmark::State& state)
{
    const bool reference = state.range(0) != 0;
    auto& data = dataFor(reference);
    pylo::engine::Review review;
    for (auto _ : state) {
        review = pylo::engine::Single(data, pylo::gendb::kFirstDrugCode + 17, "药", 1);
        benchmark::DoNotOptimize(review);
    }
    state.counters["panels"] = static_cast<double>(review.iDDCount + review.iDFCount + review.iParCount);
    state.SetLabel(reference ? "step-by-step" : "indexed");
}
BENCHMARK(SingleReview)->ArgNames({ "reference" })->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// From nothing to the first review run: the indexed reading loads its index
// (argument texts: 1 also the panel texts, as a batch or a long session does).
void OpenUntilFirstReview(benchmark::State& state)
{
    const bool reference = state.range(0) != 0;
    // Only the indexed branch reads this choice, which is why the reference is registered with
    // texts 0 alone.
    const auto texts = state.range(1) != 0 ? pylo::engine::ScreeningTables::Texts::InMemory
                                           : pylo::engine::ScreeningTables::Texts::FromDatabase;
    const GroupReviewInput input = randomReview(3, 10, 2);
    for (auto _ : state) {
        // Opened inside the loop, as the opening is part of what is timed. Database, tables and
        // data are declared in this order so that the data goes first at the end of a pass, then
        // the tables and the database.
        ReferenceDatabase db(kDatabase);
        std::unique_ptr<pylo::engine::ScreeningTables> tables;
        std::unique_ptr<pylo::engine::ScreeningData> data;
        if (reference) {
            data = std::make_unique<pylo::reference::StepByStepScreeningData>(db);
        } else {
            // Kept by a pointer declared outside the branch, so that the tables are still there
            // when the review below uses them.
            tables = std::make_unique<pylo::engine::ScreeningTables>(pylo::engine::ScreeningTables::load(db, texts));
            data = std::make_unique<pylo::engine::IndexedScreeningData>(db, *tables);
        }
        auto review = pylo::engine::GroupCheck(*data, input, 1);
        benchmark::DoNotOptimize(review);
    }
    state.SetLabel(reference ? "step-by-step" : "indexed");
}
BENCHMARK(OpenUntilFirstReview)
    ->ArgNames({ "reference", "texts" })
    ->Args({ 0, 0 })
    ->Args({ 0, 1 })
    ->Args({ 1, 0 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

std::string batchInput(int reviews)
{
    std::ostringstream lines;
    for (int r = 0; r < reviews; ++r) {
        // Seeds 1000 to 1000 + reviews - 1. Batch10000StepByStep draws with the same seeds and
        // sizes, so both batches screen the same drug codes.
        const GroupReviewInput input = randomReview(1000 + static_cast<std::uint64_t>(r), 8, 2);
        nlohmann::json review;
        review["prescription"] = nlohmann::json::array();
        for (const auto& item : input.prescription) {
            review["prescription"].push_back({ { "drugcode1", item.drugCode }, { "drugname", "药" } });
        }
        review["history"] = nlohmann::json::array();
        for (const auto& item : input.history) {
            review["history"].push_back(
                { { "drugcode1", item.drugCode }, { "drugname", "史" }, { "sParID", "111111" } });
        }
        // dump() without an indent writes no line breaks, so each review takes exactly one line of
        // the batch.
        lines << review.dump() << '\n';
    }
    return lines.str();
}

// 10,000 reviews of 8 drugs and 2 history drugs, parsed, screened and printed.
void Batch10000(benchmark::State& state)
{
    // The text is made before the loop; its parsing, however, belongs to the batch and is timed.
    const std::string input = batchInput(10000);
    pylo::screen::ScreeningSession session(kDatabase, pylo::engine::ScreeningTables::Texts::InMemory);
    for (auto _ : state) {
        std::istringstream in(input);
        std::ofstream out("/dev/null"); // the results are written, as to a file, and dropped
        std::ostringstream progress;
        pylo::screen::runBatch(session, kDatabase, { in, out, progress }, [](const std::string&) {});
        benchmark::DoNotOptimize(out);
    }
    // A rate counter is divided by the elapsed time, so the work of all iterations has to be
    // given: three passes of 2 s each would be 30,000 / 6 = 5,000 reviews per second.
    state.counters["reviews/s"]
        = benchmark::Counter(10000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel("indexed, every core");
}
BENCHMARK(Batch10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same reviews built one after the other by the step-by-step reading.
void Batch10000StepByStep(benchmark::State& state)
{
    // Drawn beforehand, so that neither the random codes nor the building of the inputs enters the
    // time.
    std::vector<GroupReviewInput> reviews;
    for (int r = 0; r < 10000; ++r) {
        reviews.push_back(randomReview(1000 + static_cast<std::uint64_t>(r), 8, 2));
    }
    for (auto _ : state) {
        for (const auto& input : reviews) {
            auto review = pylo::engine::GroupCheck(opened().stepByStep, input, 3);
            benchmark::DoNotOptimize(review);
        }
    }
    state.counters["reviews/s"]
        = benchmark::Counter(10000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel("step-by-step, one core, no JSON");
}
BENCHMARK(Batch10000StepByStep)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Has to come before the benchmarks run, as they open this file. It follows Initialize, which
    // ends the program itself when only the help is asked for.
    pylo::bench::ensureGeneratedDatabase(kDatabase);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
