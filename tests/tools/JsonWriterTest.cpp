#include "JsonWriter.h"

#include "NlohmannReviewJson.h"
#include "ReviewJson.h"
#include "data/ReferenceDatabase.h"
#include "engine/IndexedScreeningData.h"
#include "engine/ReviewBuilder.h"
#include "engine/ScreeningTables.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pylo::screen {
namespace {

std::string document(bool indented)
{
    JsonWriter writer(indented);
    writer.beginObject();
    writer.key("text");
    writer.value("引号\" 反斜杠\\ 换行\n 回车\r 制表\t 控制\x01");
    writer.key("broken");
    writer.value("a\xFF"
                 "b\xE5\xA4"
                 "c");
    writer.key("numbers");
    writer.beginArray();
    writer.value(std::int64_t { -1000 });
    writer.value(true);
    writer.null();
    writer.endArray();
    writer.key("empty");
    writer.beginArray();
    writer.endArray();
    writer.key("nested");
    writer.beginObject();
    writer.key("k");
    writer.value("v");
    writer.endObject();
    writer.endObject();
    return writer.text();
}

TEST(JsonWriter, WritesValidJsonWithEscapesAndReplacedBrokenText)
{
    for (bool indented : { false, true }) {
        SCOPED_TRACE(indented ? "indented" : "compact");
        const auto parsed = nlohmann::json::parse(document(indented));
        EXPECT_EQ(parsed["text"], "引号\" 反斜杠\\ 换行\n 回车\r 制表\t 控制\x01");
        EXPECT_EQ(parsed["broken"],
                  "a\xEF\xBF\xBD"
                  "b\xEF\xBF\xBD\xEF\xBF\xBD"
                  "c"); // one per stray byte
        EXPECT_EQ(parsed["numbers"], nlohmann::json::parse("[-1000, true, null]"));
        EXPECT_TRUE(parsed["empty"].empty());
        EXPECT_EQ(parsed["nested"]["k"], "v");
    }
    EXPECT_EQ(document(false).find('\n'), std::string::npos);
    EXPECT_NE(document(true).find("\n  \"nested\": {\n    \"k\": \"v\"\n  }\n}"), std::string::npos);
}

// Every review of the demo database that pylo-screen can print, as its own
// writer and as nlohmann write it: the same text, byte for byte.
TEST(ReviewJson, EveryDemoReviewIsWrittenAsNlohmannWritesIt)
{
    data::ReferenceDatabase db(std::string(PYLO_DEMO_DATA_DIR) + "/pylo.sqlite");
    const auto tables = engine::ScreeningTables::load(db, engine::ScreeningTables::Texts::InMemory);
    engine::IndexedScreeningData data(db, tables);
    std::vector<std::int32_t> codes;
    SQLite::Database names(std::string(PYLO_DEMO_DATA_DIR) + "/pylo.sqlite", SQLite::OPEN_READONLY);
    SQLite::Statement query(names, "SELECT DISTINCT drugcode1 FROM C_nametokdc ORDER BY drugcode1");
    while (query.executeStep()) {
        codes.push_back(query.getColumn(0).getInt());
    }
    ASSERT_GT(codes.size(), 10u);

    std::vector<engine::Review> reviews;
    // Every drug at once, with a history; each drug alone.
    engine::GroupReviewInput every;
    for (const std::int32_t code : codes) {
        every.prescription.push_back({ code, engine::kAllRoutes });
        every.prescriptionNames.push_back(db.firstDrugName(code, "C").value_or(""));
        every.history.push_back({ code, engine::kAllSymptoms });
        every.historyNames.push_back(every.prescriptionNames.back());
        every.otherReactionTexts.emplace_back(every.history.size() % 2 == 0 ? "" : "口唇肿胀 \"引号\"");
    }
    for (const std::int32_t level : { 1, 3, 5 }) {
        reviews.push_back(engine::GroupCheck(data, every, level));
    }
    for (const std::int32_t code : codes) {
        reviews.push_back(engine::Single(data, code, db.firstDrugName(code, "C").value_or(""), 1));
    }
    // Every drug with a dose for a pregnant woman with reduced renal function: dose panels, what was
    // not checked, and a computed clearance.
    engine::GroupReviewInput dosed = every;
    dosed.patient = engine::Patient {
        .ageYears = 38.0, .weightKg = 50.0, .sex = engine::Sex::Female, .pregnant = true, .serumCreatinineUmolL = 150.0
    };
    for (const auto& item : dosed.prescription) {
        // Paracetamol without its dose: its dose rule is not checked.
        dosed.doses.push_back(item.drugCode == 108
                                  ? std::nullopt
                                  : std::optional(engine::DoseOrder { 500.0, engine::parseDoseUnit("mg"), 4.0, 1.0 }));
    }
    reviews.push_back(engine::GroupCheck(data, dosed, 1));
    ASSERT_GT(reviews.back().iDoseCount, 10);
    ASSERT_FALSE(reviews.back().dosingNotChecked.empty());
    ASSERT_TRUE(reviews.back().crClMlMin);
    // Names as the caller gave them, bytes that are not UTF-8 included.
    engine::GroupReviewInput broken = every;
    broken.prescriptionNames.front() = "a\xFF\x01\n";
    reviews.push_back(engine::GroupCheck(data, broken, 1));
    // A review without findings, an empty prescription and a failed one.
    reviews.push_back(engine::Single(data, 999999, "无", 3));
    reviews.push_back(engine::GroupCheck(data, {}, 3));
    engine::Review failed = reviews.back();
    failed.status.reset();
    failed.error = "GroupCheck(): iRcNum = 1 , iParNum = 0,disk I/O error";
    reviews.push_back(failed);

    std::size_t panels = 0;
    for (std::size_t i = 0; i < reviews.size(); ++i) {
        ASSERT_EQ(reviewToJson(reviews[i], false), test::nlohmannReviewJson(reviews[i])) << "review " << i;
        panels
            += reviews[i].drugDrugPanels.size() + reviews[i].drugFoodPanels.size() + reviews[i].reactionPanels.size();
    }
    // Every kind of panel was written.
    EXPECT_GT(reviews.front().iDDCount, 0);
    EXPECT_GT(reviews.front().iDFCount, 0);
    EXPECT_GT(reviews.front().iParCount, 0);
    EXPECT_GT(panels, 100u);
}

} // namespace
} // namespace pylo::screen
