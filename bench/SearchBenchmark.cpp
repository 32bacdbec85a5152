// The name searches of the search window on a generated dictionary of
// 100,000 names: a prefix search should take well under 1 ms, a contains
// search under 20 ms, so that typing never waits. And the search as typed:
// every keystroke of a name searched, in the plain layer and in the window
// with its list shown (offscreen).
#include "data/DrugNameSearch.h"
#include "entry/ChildDrugForm.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace pylo::data;

constexpr std::size_t kNames = 100'000;

struct Syllable
{
    const char* hanzi;
    const char* pinyin;
};

const Syllable kSyllables[] = {
    { "阿", "A" },    { "莫", "MO" },   { "西", "XI" },   { "林", "LIN" }, { "司", "SI" },   { "匹", "PI" },
    { "布", "BU" },   { "洛", "LUO" },  { "芬", "FEN" },  { "头", "TOU" }, { "孢", "BAO" },  { "曲", "QU" },
    { "松", "SONG" }, { "沙", "SHA" },  { "星", "XING" }, { "霉", "MEI" }, { "素", "SU" },   { "钠", "NA" },
    { "钾", "JIA" },  { "酸", "SUAN" }, { "氯", "LV" },   { "地", "DI" },  { "平", "PING" }, { "普", "PU" },
    { "利", "LI" },   { "卡", "KA" },   { "托", "TUO" },  { "尼", "NI" },  { "美", "MEI" },  { "唑", "ZUO" },
};
const char* const kLatin[] = { "a", "mo", "xi", "lin", "pro", "fen", "cil", "ine", "tab", "zol", "pri", "dex" };

// Chinese names (kinds C and Z) and English names (E and Y) in equal parts,
// built from syllables so that prefixes and inner runs repeat as in a real
// dictionary.
std::vector<DrugNameRow> generatedRows()
{
    std::mt19937 random(20040214);
    std::uniform_int_distribution<std::size_t> syllable(0, std::size(kSyllables) - 1);
    std::uniform_int_distribution<std::size_t> latin(0, std::size(kLatin) - 1);
    std::uniform_int_distribution<int> length(2, 6);
    std::vector<DrugNameRow> rows;
    rows.reserve(kNames);
    for (std::size_t i = 0; i < kNames; ++i) {
        DrugNameRow row;
        row.drugcode1 = static_cast<std::int32_t>(i / 3);
        const int count = length(random);
        if (i % 2 == 0) {
            std::string pinyin;
            for (int s = 0; s < count; ++s) {
                const Syllable& pick = kSyllables[syllable(random)];
                row.drugname += pick.hanzi;
                pinyin += pick.pinyin;
            }
            row.drugname_p = pinyin;
            row.needkind = i % 4 == 0 ? "C" : "Z";
        } else {
            for (int s = 0; s < count; ++s) {
                row.drugname += kLatin[latin(random)];
            }
            row.drugname[0] = static_cast<char>(row.drugname[0] - 'a' + 'A');
            row.drugname_p = upperAscii(row.drugname);
            row.needkind = i % 4 == 1 ? "E" : "Y";
        }
        row.searchname = " " + upperAscii(row.drugname);
        rows.push_back(std::move(row));
    }
    return rows;
}

const DrugNameDictionary& dictionary()
{
    static const DrugNameDictionary generated(generatedRows());
    return generated;
}

// Building the orders (and the pinyin initials) from rows already read, as
// loading the dictionary does after reading the table.
void build(benchmark::State& state)
{
    const std::vector<DrugNameRow> rows = generatedRows();
    for (auto _ : state) {
        DrugNameDictionary built(rows);
        benchmark::DoNotOptimize(built);
    }
}

void search(benchmark::State& state, InputKind kind, FindMode mode, const char* text)
{
    const DrugNameDictionary& names = dictionary();
    const SearchRequest request { kind, mode, text, prefixIndexOf(kind) };
    for (auto _ : state) {
        SearchOutcome outcome = searchDrugNames(names, request);
        benchmark::DoNotOptimize(outcome);
    }
}

} // namespace

BENCHMARK_CAPTURE(search, PrefixPinyin, InputKind::Pinyin, FindMode::Prefix, "lintou")->Unit(benchmark::kMicrosecond);
// No full pinyin begins with it (no syllable begins LX): found by the initials.
BENCHMARK_CAPTURE(search, PrefixPinyinInitials, InputKind::Pinyin, FindMode::Prefix, "lxs")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(search, PrefixChinese, InputKind::Chinese, FindMode::Prefix, "林头")->Unit(benchmark::kMicrosecond);
// No search key begins with it: the search falls back to the drug names.
BENCHMARK_CAPTURE(search, PrefixEnglishFallback, InputKind::English, FindMode::Prefix, "xyz")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(search, ContainsPinyin, InputKind::Pinyin, FindMode::Contains, "lin")->Unit(benchmark::kMillisecond);
// No full pinyin holds XL (no syllable ends in X): the initials are walked too.
BENCHMARK_CAPTURE(search, ContainsPinyinInitials, InputKind::Pinyin, FindMode::Contains, "xl")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, ContainsChinese, InputKind::Chinese, FindMode::Contains, "西林")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, ContainsEnglishWildcard, InputKind::English, FindMode::Contains, "pro%tab")
    ->Unit(benchmark::kMillisecond);
// Matches nearly every name: the cost of a long result list.
BENCHMARK_CAPTURE(search, ContainsEnglishEverything, InputKind::English, FindMode::Contains, "%")
    ->Unit(benchmark::kMillisecond);

BENCHMARK(build)->Unit(benchmark::kMillisecond);

namespace {

// Each keystroke of the text searched, as the pause after typing runs it;
// the time is per keystroke.
void typing(benchmark::State& state, InputKind kind, FindMode mode, const char* text)
{
    const DrugNameDictionary& names = dictionary();
    const std::string typed = text;
    std::vector<std::string> prefixes;
    for (std::size_t length = 1; length <= typed.size(); ++length) {
        // Whole characters only: a Chinese character is three bytes.
        if (length == typed.size() || (static_cast<unsigned char>(typed[length]) & 0xC0) != 0x80) {
            prefixes.push_back(typed.substr(0, length));
        }
    }
    for (auto _ : state) {
        for (const std::string& prefix : prefixes) {
            SearchOutcome outcome = searchDrugNames(names, { kind, mode, prefix, prefixIndexOf(kind) });
            benchmark::DoNotOptimize(outcome);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(prefixes.size()));
}

// The same in the search window: the search, the list model reset and the
// current row scrolled into view, per keystroke.
void typingInTheWindow(benchmark::State& state, FindMode mode, const char* text)
{
    pylo::entry::TfrmChildDrug window;
    window.resize(400, 600);
    window.setDictionary(&dictionary());
    window.setFindMode(mode);
    window.show();
    QApplication::processEvents();
    const QString typed = QString::fromUtf8(text);
    for (auto _ : state) {
        for (qsizetype length = 1; length <= typed.size(); ++length) {
            window.edtInput->setText(typed.left(length));
            window.searchAsTyped();
            QApplication::processEvents();
        }
    }
    state.SetItemsProcessed(state.iterations() * typed.size());
}

} // namespace

BENCHMARK_CAPTURE(typing, PinyinPrefix, InputKind::Pinyin, FindMode::Prefix, "xilinsumei")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(typing, ChineseInPinyinModePrefix, InputKind::Pinyin, FindMode::Prefix, "阿莫西林")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(typing, PinyinContains, InputKind::Pinyin, FindMode::Contains, "xilinsumei")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(typing, ChineseInPinyinModeContains, InputKind::Pinyin, FindMode::Contains, "阿莫西林")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(typingInTheWindow, Prefix, FindMode::Prefix, "xilinsumei")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(typingInTheWindow, Contains, FindMode::Contains, "xilinsumei")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(typingInTheWindow, ChineseContains, FindMode::Contains, "阿莫西林")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
