// pylo-screen writes its reviews with a writer of its own that appends to one
// string, where nlohmann builds a tree of the whole review first and then
// serialises it. Both write the same reviews of the demo database to the same
// compact text; the benchmark fails when they differ.

#include "JsonWriter.h"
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

using nlohmann::ordered_json;
using pylo::data::ReferenceDatabase;
using pylo::engine::Review;

template<typename T> ordered_json optionalJson(const std::optional<T>& value)
{
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

ordered_json interactionJson(const pylo::engine::InteractionPanel& panel)
{
    return { { "name", panel.name },       { "sDrugName", panel.sDrugName }, { "sRate", panel.sRate },
             { "sGrade", panel.sGrade },   { "sDoc", panel.sDoc },           { "sContent", panel.sContent },
             { "iParam1", panel.iParam1 }, { "iParam2", panel.iParam2 },     { "sParam1", panel.sParam1 },
             { "sParam2", panel.sParam2 } };
}

ordered_json reactionJson(const pylo::engine::ReactionPanel& panel, pylo::engine::CheckKind kind)
{
    ordered_json object = { { "name", panel.name }, { "sNumber", panel.sNumber }, { "sDrugName", panel.sDrugName } };
    if (kind == pylo::engine::CheckKind::Group) {
        object["sParDrugName"] = panel.sParDrugName;
    }
    object["sSymptom"] = panel.sSymptom;
    object["iParam1"] = panel.iParam1;
    object["iParam2"] = panel.iParam2;
    object["iParam3"] = panel.iParam3;
    object["sParam1"] = panel.sParam1;
    object["sParam2"] = panel.sParam2;
    object["sParam3"] = panel.sParam3;
    return object;
}

template<typename Panel, typename ToJson>
ordered_json panelsJson(const std::vector<Panel>& creationOrder, ToJson toJson)
{
    ordered_json panels = ordered_json::array();
    for (auto panel = creationOrder.rbegin(); panel != creationOrder.rend(); ++panel) {
        panels.push_back(toJson(*panel));
    }
    return panels;
}

// The review as nlohmann writes it: the same keys in the same order.
std::string nlohmannReviewJson(const Review& review)
{
    ordered_json object;
    object["review"] = review.iCheckKind == pylo::engine::CheckKind::Group ? "group" : "single";
    object["status"] = optionalJson(review.status);
    object["error"] = optionalJson(review.error);
    object["docLevel"] = review.iDocLevel;
    object["docLevelName"] = pylo::engine::GetDocLevelName(review.iDocLevel);
    object["iDDCount"] = review.iDDCount;
    object["iDFCount"] = review.iDFCount;
    object["iParCount"] = review.iParCount;
    object["printEnabled"] = review.printEnabled;
    object["captions"] = { { "TabSheet1", optionalJson(review.captions.TabSheet1) },
                           { "TabSheet2", optionalJson(review.captions.TabSheet2) },
                           { "TabSheet3", optionalJson(review.captions.TabSheet3) } };
    object["drugDrug"] = panelsJson(review.drugDrugPanels, interactionJson);
    object["drugFood"] = panelsJson(review.drugFoodPanels, interactionJson);
    object["reactions"] = panelsJson(review.reactionPanels, [&](const pylo::engine::ReactionPanel& panel) {
        return reactionJson(panel, review.iCheckKind);
    });
    // Bytes that are not UTF-8 become U+FFFD, as the writer does.
    return object.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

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
    if (text != nlohmannReviewJson(review)) {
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
        const std::string text = nlohmannReviewJson(review);
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(WriteReviewWithNlohmann)->ArgName("review")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

} // namespace
