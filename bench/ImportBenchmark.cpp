// Import speed of pylo-import for tables shaped like interaction_text: two
// long integers, a three-letter text type and a scrambled text, the text in
// an alpha field or in a memo field.

#include "FixtureDatabase.h"
#include "ParadoxExport.h"
#include "ParadoxWriter.h"
#include "ReferenceImport.h"
#include "TempDirectory.h"
#include "data/Descrambler.h"

#include <benchmark/benchmark.h>

#include <map>

namespace {

using pylo::importer::ParadoxType;
using pylo::test::ParadoxValue;

constexpr std::int64_t kRows = 100000;

// The eleven tables, interaction_text with kRows rows; built once per kind.
class Tables
{
public:
    explicit Tables(ParadoxType textType)
    {
        std::filesystem::create_directory(source());
        pylo::test::FixtureDatabase fixture;
        fixture.name(1, "C", "甲").drugClass(1, 1);
        fixture.open();
        pylo::test::exportReferenceDatabase(fixture.path(), source());

        const char* types[] = { "CN1", "CN2", "WAR", "EFF", "MEC", "MAN", "DIS", "REF" };
        pylo::test::ParadoxTableWriter writer(source() / "interaction_text.DB",
                                              { { "drugclass1", ParadoxType::Long, 4 },
                                                { "drugclass2", ParadoxType::Long, 4 },
                                                { "texttype", ParadoxType::Alpha, 3 },
                                                { "c_text", textType, textType == ParadoxType::Alpha ? 255 : 20 } });
        for (std::int64_t row = 0; row < kRows; ++row) {
            // 40 to 250 bytes of GBK text, scrambled as stored.
            std::string text;
            const std::size_t length = 40 + static_cast<std::size_t>(row * 37 % 211);
            while (text.size() + 2 <= length) {
                text += static_cast<char>(0xB0 + row % 40);
                text += static_cast<char>(0xA1 + text.size() % 90);
            }
            writer.addRow({ ParadoxValue { row / 8 }, ParadoxValue { row / 8 + 1 },
                            ParadoxValue { std::string(types[row % 8]) },
                            ParadoxValue { pylo::data::scramble(text) } });
        }
        writer.finish();
    }

    std::filesystem::path source() const { return m_directory.path() / "tables"; }
    std::filesystem::path output() const { return m_directory.path() / "pylo.sqlite"; }

private:
    pylo::test::TempDirectory m_directory;
};

const Tables& tablesOf(ParadoxType textType)
{
    static std::map<ParadoxType, std::unique_ptr<Tables>> tables;
    auto& slot = tables[textType];
    if (!slot) {
        slot = std::make_unique<Tables>(textType);
    }
    return *slot;
}

void importTables(benchmark::State& state, ParadoxType textType)
{
    const Tables& tables = tablesOf(textType);
    pylo::importer::ImportOptions options;
    options.sourceDirectory = tables.source();
    options.outputFile = tables.output();
    options.replaceOutput = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pylo::importer::importReferenceTables(options));
    }
    // Rows of interaction_text per second; the other tables add a row each.
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_ImportTextsInAlphaFields(benchmark::State& state)
{
    importTables(state, ParadoxType::Alpha);
}

void BM_ImportTextsInMemoFields(benchmark::State& state)
{
    importTables(state, ParadoxType::Memo);
}

} // namespace

// Wall-clock time: reading the files and writing the database to disk count.
BENCHMARK(BM_ImportTextsInAlphaFields)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ImportTextsInMemoFields)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
