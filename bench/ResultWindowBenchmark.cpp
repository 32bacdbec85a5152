// The group review command from F4 to the result window shown and painted,
// on reference data with 10 and with 2,000 drug-drug findings.

#include "FixtureDatabase.h"
#include "ProgramDirectory.h"
#include "app/DataForm.h"
#include "app/Prompter.h"
#include "results/ResultForm.h"
#include "results/ReviewCommands.h"
#include "results/ScreeningSource.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <chrono>
#include <filesystem>

namespace {

using Clock = std::chrono::steady_clock;

// Stands in for the entry grids: holding and releasing do nothing, and no drug is ever reported as
// current, so the commands run without a grid window.
class NoGrids : public pylo::results::EntryGridAccess
{
public:
    void holdStill() override { }
    void release() override { }
    std::optional<pylo::results::GridDrug> currentGridDrug() override { return std::nullopt; }
};

// Shows the window, lets it lay out and paint, notes the time and closes it.
class ShowingPrompter : public pylo::app::Prompter
{
public:
    // Answers at once, so that no message box can wait for a click and stall the run.
    QMessageBox::StandardButton message(const pylo::app::MessageRequest&) override { return QMessageBox::Ok; }
    int execDialog(QDialog& dialog) override
    {
        // show() returns immediately where exec() would wait for a user. processEvents() then
        // delivers the pending show and layout events, and repaint() paints before it returns, so
        // the time taken next includes a finished picture. done(1) comes after the clock is read
        // and so counts as closing.
        dialog.show();
        QCoreApplication::processEvents();
        dialog.repaint();
        shownAt = Clock::now();
        dialog.done(1);
        return 1;
    }

    // Read by the benchmark after the command returns, so the command must have shown its dialog
    // through this prompter within that call.
    Clock::time_point shownAt;
};

// drugCount drugs in classes of their own; the first `findings` pairs interact.
void buildReference(pylo::test::FixtureDatabase& fixture, int drugCount, int findings)
{
    for (int drug = 1; drug <= drugCount; ++drug) {
        fixture.drugClass(drug, drug * 10);
    }
    // Both loops test made, so the pairs stop exactly at findings. With 5 drugs, the rows give 4 +
    // 3 + 2 + 1 = 10 pairs; with 64 drugs and 2,000 findings, the last 16 of the 2,016 pairs stay
    // without an interaction.
    int made = 0;
    for (int a = 1; a <= drugCount && made < findings; ++a) {
        for (int b = a + 1; b <= drugCount && made < findings; ++b, ++made) {
            // b starts above a, so class1 is the lower class: drugs 2 and 5 become classes 20 and
            // 50.
            fixture.interaction({ .class1 = a * 10, .class2 = b * 10, .onset = "1", .severity = "3" });
            fixture.interactionText(a * 10, b * 10, "WAR", "@A@可增加@B@的血药浓度，合用时应监测并调整剂量。");
        }
    }
    fixture.open();
}

void GroupReviewToWindowShown(benchmark::State& state)
{
    const int findings = static_cast<int>(state.range(0));
    const int drugCount = findings <= 10 ? 5 : 64; // 5 drugs make 10 pairs, 64 make 2,016
    pylo::test::FixtureDatabase fixture;
    buildReference(fixture, drugCount, findings);
    pylo::test::ProgramDirectory directory(false);
    std::filesystem::create_directories(directory.file("data"));
    std::filesystem::copy_file(fixture.path(), directory.file("data/pylo.sqlite"));

    ShowingPrompter prompter;
    pylo::app::PrompterScope scope(prompter);
    pylo::app::TfrmData data(directory.path());
    if (!data.OpenDatabases()) {
        state.SkipWithError("the databases do not open");
        return;
    }
    {
        // The block ends the statement and the transaction before any review runs. One transaction
        // for all rows spares a commit per drug.
        auto& work = data.dbTmpPylo()->database();
        SQLite::Transaction transaction(work);
        SQLite::Statement insert(work, "INSERT INTO tmp_inte (drugcode1, drugname, iroute) VALUES (?, ?, 7)");
        for (int drug = 1; drug <= drugCount; ++drug) {
            insert.bind(1, drug);
            insert.bind(2, "药物" + std::to_string(drug));
            insert.exec();
            // A statement that has been run must be reset before it takes new bindings.
            insert.reset();
        }
        transaction.commit();
    }
    pylo::results::ScreeningSource source([&data] { return data.db_PyloNew(); });
    pylo::results::TfrmResult window(source, nullptr);
    NoGrids grids;
    pylo::results::ReviewCommands commands({ data, window, grids, [] { return 5; },
                                             [] {
                                                 return nullptr;
                                             } });
    source.screeningData(); // loaded once per run, before the first review

    int panels = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        commands.actCheckAllExecute();
        const auto closed = Clock::now();
        // In seconds, from the command's start to the painted window; closing is reported apart,
        // as close_ms of the last iteration.
        state.SetIterationTime(std::chrono::duration<double>(prompter.shownAt - start).count());
        state.counters["close_ms"] = std::chrono::duration<double, std::milli>(closed - prompter.shownAt).count();
        panels = window.iDDCount;
    }
    state.counters["panels"] = panels;
}
BENCHMARK(GroupReviewToWindowShown)
    ->Arg(10)
    ->Arg(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is constructed, which picks the platform plugin; the windows
    // then need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
