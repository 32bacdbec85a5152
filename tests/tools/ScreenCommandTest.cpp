#include "ScreenCommand.h"

#include "FixtureDatabase.h"
#include "TempDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <fstream>
#include <sstream>

namespace pylo::screen {
namespace {

using nlohmann::json;
using test::FixtureDatabase;
using ::testing::HasSubstr;
using ::testing::StartsWith;

struct Outcome
{
    int exitCode = -1;
    std::string out;
    std::string err;
    json review() const { return json::parse(out); }
};

// Runs the command in-process, the error log kept in a directory of the test.
class ScreenCommandTest : public ::testing::Test
{
protected:
    Outcome run(std::vector<std::string> args, const std::string& input = "")
    {
        args.insert(args.begin(), "pylo-screen");
        std::vector<const char*> argv;
        for (const auto& arg : args) {
            argv.push_back(arg.c_str());
        }
        std::istringstream in(input);
        std::ostringstream out;
        std::ostringstream err;
        Outcome outcome;
        outcome.exitCode = runScreenCommand(static_cast<int>(argv.size()), argv.data(), { in, out, err },
                                            { m_directory.path().string() + "/", logPath(), {} });
        outcome.out = out.str();
        outcome.err = err.str();
        return outcome;
    }

    // A group review on the fixture: drugs 1 and 2 interact and share food; 9 is in the history.
    Outcome group(FixtureDatabase& fixture, const std::string& input)
    {
        fixture.open();
        return run({ "--data", std::filesystem::path(fixture.path()).parent_path().string(), "group" }, input);
    }

    std::string logPath() const { return m_directory.file("PyloLog.txt"); }

    std::string logContent() const
    {
        std::ifstream file(logPath());
        std::ostringstream content;
        content << file.rdbuf();
        return content.str();
    }

    static void fill(FixtureDatabase& fixture)
    {
        fixture.name(1, "E", "Warfarin").name(1, "C", "华法林").name(2, "C", "阿司匹林").name(9, "C", "青霉素");
        fixture.drugClass(1, 10).drugClass(2, 20);
        fixture.interaction({ .class1 = 10, .class2 = 20, .documentation = "3" });
        fixture.interaction({ .class1 = 10, .class2 = 901, .type = "F", .documentation = "5" });
        fixture.interactionTexts(10, 20, "香豆素类", "水杨酸类");
        fixture.interactionTexts(10, 901, "香豆素类", "葡萄柚汁");
        fixture.reactionClass(2, 4).reactionClass(9, 7).reaction(4, 7, 32 + 16);
    }

    test::TempDirectory m_directory;
};

TEST_F(ScreenCommandTest, GroupReviewPrintsEveryTabInOnScreenOrder)
{
    FixtureDatabase fixture;
    fill(fixture);
    const Outcome outcome = group(
        fixture, R"({"prescription": [{"drugcode1": 1}, {"drugcode1": 2, "drugname": "拜阿司匹灵", "iroute": 1}],
                                                   "history": [{"drugcode1": 9, "sParID": "010000", "sotherpar": "x"}]})");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const json review = outcome.review();
    EXPECT_EQ(review["review"], "group");
    EXPECT_EQ(review["status"], 0);
    EXPECT_EQ(review["error"], nullptr);
    EXPECT_EQ(review["docLevel"], 3);
    EXPECT_EQ(review["docLevelName"], "基本确定，未充分证实");
    EXPECT_EQ(review["iDDCount"], 1);
    EXPECT_EQ(review["iDFCount"], 1);
    EXPECT_EQ(review["iParCount"], 1);
    EXPECT_EQ(review["printEnabled"], true);
    EXPECT_EQ(review["captions"]["TabSheet2"], "   药物与食物:  1 条 ");

    const json& drugDrug = review["drugDrug"][0];
    EXPECT_EQ(drugDrug["name"], "npld1");
    EXPECT_EQ(drugDrug["sDrugName"], "1. 华法林 和 拜阿司匹灵");
    EXPECT_EQ(drugDrug["sContent"], "    WAR of 华法林 and 拜阿司匹灵");
    EXPECT_EQ(drugDrug["sDoc"], "基本确证，未充分证实");
    EXPECT_FALSE(drugDrug.contains("sNumber"));
    EXPECT_EQ(review["drugFood"][0]["sDrugName"], "1. 华法林 和 葡萄柚汁");

    const json& reaction = review["reactions"][0];
    EXPECT_EQ(reaction["name"], "nplp0");
    EXPECT_EQ(reaction["sParDrugName"], "青霉素");
    EXPECT_EQ(reaction["sSymptom"], "休克;");
    EXPECT_EQ(reaction["iParam3"], 16);
    EXPECT_EQ(reaction["sParam3"], "x");
    EXPECT_FALSE(reaction.contains("sRate"));
}

TEST_F(ScreenCommandTest, DefaultsAreAllRoutesAllSymptomsAndLevelThree)
{
    FixtureDatabase fixture;
    fill(fixture);
    fixture.interaction({ .class1 = 20, .class2 = 30, .side1 = 4 }); // systemic only: met by route 7
    fixture.drugClass(3, 30).name(3, "C", "丙");
    const Outcome outcome
        = group(fixture, R"({"prescription": [{"drugcode1": 2}, {"drugcode1": 3}], "history": [{"drugcode1": 9}]})");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const json review = outcome.review();
    EXPECT_EQ(review["drugDrug"][0]["sDrugName"], "1. 阿司匹林 和 丙");
    EXPECT_EQ(review["reactions"][0]["iParam3"], 48);
    EXPECT_EQ(review["reactions"][0]["sParDrugName"], "青霉素");
    EXPECT_EQ(review["docLevel"], 3);
}

TEST_F(ScreenCommandTest, EmptyPrescriptionReportsTheKernelStatus)
{
    FixtureDatabase fixture;
    const Outcome outcome = group(fixture, R"({"prescription": []})");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const json review = outcome.review();
    EXPECT_EQ(review["status"], -1000);
    EXPECT_EQ(review["captions"]["TabSheet1"], nullptr);
    EXPECT_TRUE(review["drugDrug"].empty());
    EXPECT_EQ(review["printEnabled"], false);
}

TEST_F(ScreenCommandTest, BadInputIsRefusedWithAOneLineMessage)
{
    const struct
    {
        const char* name;
        std::string input;
        const char* message;
    } cases[] = {
        { "not JSON", "{\"prescription\": [\n  {\"drugcode1\": 1,}]}", "line 2, column 19" },
        { "wrong type", R"({"prescription": [{"drugcode1": "101"}]})",
          "prescription[0].drugcode1 must be an integer, not a string" },
        { "fraction", R"({"prescription": [{"drugcode1": 1.5}]})", "must be an integer, not a fractional number" },
        { "out of range", R"({"prescription": [{"drugcode1": 4294967296}]})", "out of range" },
        { "beyond any number", R"({"prescription": [{"drugcode1": 1e400}]})", "not valid JSON: number overflow" },
        { "unknown key", R"({"prescription": [{"drugcode1": 1, "iRoute": 1}]})", "unknown key \"iRoute\"" },
        { "no prescription", R"({"history": []})", "no \"prescription\" array" },
        { "history not objects", R"({"prescription": [], "history": [3]})", "history[0] must be an object" },
        { "level", R"({"prescription": [], "docLevel": 6})", "docLevel must be 1 ... 5" },
        { "sParID", R"({"prescription": [], "history": [{"drugcode1": 1, "sParID": 111111}]})",
          "history[0].sParID must be a string" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = run({ "group" }, c.input);
        EXPECT_EQ(outcome.exitCode, kExitBadInput);
        EXPECT_THAT(outcome.err, HasSubstr(c.message));
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1);
        EXPECT_EQ(outcome.out, "");
    }
}

TEST_F(ScreenCommandTest, TooManyDrugsAreRefusedAsTheWindowDoes)
{
    const auto listOf = [](int count) {
        json items = json::array();
        for (int i = 0; i < count; ++i) {
            items.push_back({ { "drugcode1", 1 }, { "drugname", "x" } });
        }
        return items;
    };
    for (const json& review : { json { { "prescription", listOf(2500) } },
                                json { { "prescription", listOf(1) }, { "history", listOf(2000) } } }) {
        const Outcome outcome = run({ "group" }, review.dump());
        EXPECT_EQ(outcome.exitCode, kExitBadInput);
        EXPECT_EQ(outcome.err, "实在太多药了！\n");
    }
}

TEST_F(ScreenCommandTest, AReferenceDatabaseThatCannotBeOpenedIsNamed)
{
    const Outcome missing = run({ "--data", m_directory.file("nowhere"), "single", "--code", "1" });
    EXPECT_EQ(missing.exitCode, kExitDatabaseUnavailable);
    EXPECT_THAT(missing.err, HasSubstr(m_directory.file("nowhere") + "/pylo.sqlite does not exist"));

    std::filesystem::create_directory(m_directory.file("data"));
    std::ofstream(m_directory.file("data/pylo.sqlite")) << std::string(200, 'x');
    // Without --data the directory beside the program is used.
    const Outcome garbled = run({ "group" }, R"({"prescription": [{"drugcode1": 1, "drugname": "a"}]})");
    EXPECT_EQ(garbled.exitCode, kExitDatabaseUnavailable);
    EXPECT_THAT(garbled.err, HasSubstr("not a database"));
}

TEST_F(ScreenCommandTest, AFailedReviewIsPrintedLoggedAndEndsWithStatusFour)
{
    FixtureDatabase fixture;
    fixture.name(1, "C", "甲").name(9, "C", "乙").reactionClass(1, 4).reactionClass(9, 7);
    data::ReferenceWriter::Row flags;
    for (int i = 1; i <= 6; ++i) {
        flags.emplace_back("symptom" + std::to_string(i), i == 2 ? data::textValue("?") : data::integerValue(0));
    }
    fixture.reactionRaw(4, 7, flags);
    const Outcome outcome = group(fixture, R"({"prescription": [{"drugcode1": 1}], "history": [{"drugcode1": 9}]})");
    EXPECT_EQ(outcome.exitCode, kExitReviewFailed);
    const json review = outcome.review();
    const std::string expected
        = "GroupCheck(): iRcNum = 1 , iParNum = 1,parmain.symptom2 of the row (4, 7): '?' is not a valid integer value";
    EXPECT_EQ(review["error"], expected);
    EXPECT_EQ(review["status"], nullptr);
    EXPECT_TRUE(review["reactions"].empty());
    const std::string log = logContent();
    EXPECT_THAT(log, StartsWith(" 20"));
    EXPECT_TRUE(log.ends_with("  " + expected + "\n"));
}

TEST_F(ScreenCommandTest, SingleReviewTakesTheCodeNameAndLevel)
{
    FixtureDatabase fixture;
    fill(fixture);
    fixture.open();
    const std::string data = std::filesystem::path(fixture.path()).parent_path().string();

    const Outcome byDefault = run({ "--data", data, "single", "--code", "1" });
    ASSERT_EQ(byDefault.exitCode, 0) << byDefault.err;
    json review = byDefault.review();
    EXPECT_EQ(review["review"], "single");
    EXPECT_EQ(review["drugDrug"][0]["sDrugName"], "1. 华法林 和 水杨酸类");
    EXPECT_EQ(review["drugFood"][0]["sDrugName"], "1. 华法林 和 葡萄柚汁");

    const Outcome strict = run({ "--data", data, "single", "--code", "1", "--name", "W", "--doc-level", "5" });
    ASSERT_EQ(strict.exitCode, 0) << strict.err;
    review = strict.review();
    EXPECT_EQ(review["iDDCount"], 0);
    EXPECT_EQ(review["drugFood"][0]["sParam1"], "W");
    EXPECT_EQ(review["docLevelName"], "确定，已充分证实");

    const Outcome history = run({ "--data", data, "single", "--code", "2" });
    ASSERT_EQ(history.exitCode, 0) << history.err;
    EXPECT_FALSE(history.review()["reactions"][0].contains("sParDrugName"));
}

TEST_F(ScreenCommandTest, BatchWritesOneResultPerLineInInputOrder)
{
    FixtureDatabase fixture;
    fill(fixture);
    fixture.reactionClass(3, 5).reactionClass(8, 6);
    // Drug 3 against history drug 8 meets a row whose symptom flag is not a number.
    fixture.reactionRaw(5, 6, { { "symptom1", data::textValue("?") } });
    fixture.name(3, "C", "丙").name(8, "C", "丁");
    fixture.open();
    const std::string data = std::filesystem::path(fixture.path()).parent_path().string();
    std::string input;
    for (int i = 0; i < 300; ++i) {
        input += "{\"prescription\": [{\"drugcode1\": 1}, {\"drugcode1\": 2}]}\n";
    }
    input += "not json\n";
    input += "{\"prescription\": [{\"drugcode1\": 3}], \"history\": [{\"drugcode1\": 8}]}\n";
    input += "{\"prescription\": [{\"drugcode1\": 77}]}\n";
    const Outcome outcome = run({ "--data", data, "batch" }, input);
    EXPECT_EQ(outcome.exitCode, kExitReviewFailed);
    EXPECT_THAT(outcome.err, HasSubstr("303 reviews"));

    std::istringstream lines(outcome.out);
    std::string line;
    std::vector<json> results;
    while (std::getline(lines, line)) {
        results.push_back(json::parse(line));
    }
    ASSERT_EQ(results.size(), 303u);
    for (std::size_t i = 0; i < 300; ++i) {
        ASSERT_EQ(results[i]["line"], i + 1);
        ASSERT_EQ(results[i]["drugDrug"][0]["sDrugName"], "1. 华法林 和 阿司匹林");
    }
    EXPECT_THAT(results[300]["error"].get<std::string>(), HasSubstr("not valid JSON"));
    EXPECT_EQ(results[300]["line"], 301);
    EXPECT_THAT(results[301]["error"].get<std::string>(), HasSubstr("parmain.symptom1 of the row (5, 6)"));
    EXPECT_THAT(results[302]["error"].get<std::string>(), HasSubstr("drug code 77 has no name"));
    EXPECT_THAT(logContent(), HasSubstr("GroupCheck(): iRcNum = 1 , iParNum = 1,parmain.symptom1"));
}

TEST_F(ScreenCommandTest, BatchOutputFileAppearsWhole)
{
    FixtureDatabase fixture;
    fill(fixture);
    fixture.open();
    const std::string data = std::filesystem::path(fixture.path()).parent_path().string();
    const std::string inputPath = m_directory.file("in.jsonl");
    const std::string outputPath = m_directory.file("out.jsonl");
    std::ofstream(inputPath) << "{\"prescription\": [{\"drugcode1\": 1}]}\n"
                             << "{\"prescription\": [{\"drugcode1\": 2}], \"docLevel\": 9}\n";
    const Outcome outcome = run({ "--data", data, "batch", "--input", inputPath, "--output", outputPath });
    EXPECT_EQ(outcome.exitCode, kExitBadInput);
    EXPECT_EQ(outcome.out, "");
    std::ifstream output(outputPath);
    std::string first;
    std::string second;
    std::getline(output, first);
    std::getline(output, second);
    EXPECT_EQ(json::parse(first)["iDFCount"], 1);
    EXPECT_THAT(json::parse(second)["error"].get<std::string>(), HasSubstr("docLevel must be 1 ... 5"));
    EXPECT_FALSE(std::filesystem::exists(outputPath + ".partial"));
}

TEST_F(ScreenCommandTest, UsageErrorsExitWithTwo)
{
    FixtureDatabase fixture;
    fill(fixture);
    fixture.open();
    const std::string data = std::filesystem::path(fixture.path()).parent_path().string();
    const std::vector<std::vector<std::string>> cases = {
        {},
        { "single" },
        { "single", "--code", "abc" },
        { "--data", data, "single", "--code", "1", "--doc-level", "0" },
        { "--data", data, "single", "--code", "77" }, // no Chinese name to show
        { "frobnicate" },
    };
    for (const auto& args : cases) {
        const Outcome outcome = run(args);
        EXPECT_EQ(outcome.exitCode, kExitBadInput) << outcome.err;
        EXPECT_FALSE(outcome.err.empty());
    }
    EXPECT_EQ(run({ "--help" }).exitCode, 0);
}

} // namespace
} // namespace pylo::screen

namespace pylo::screen {
namespace {

// Name searches on a small dictionary: five English names in search-key order.
class SearchCommandTest : public ScreenCommandTest
{
protected:
    Outcome search(std::vector<std::string> args)
    {
        for (const auto& [code, name] : std::vector<std::pair<int, std::string>> {
                 { 1, "Aspirin" }, { 2, "Aspro" }, { 3, "Brufen" }, { 4, "Captopril" }, { 5, "Digoxin" } }) {
            std::string key = " ";
            for (const char c : name) {
                key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            m_fixture.row("C_nametokdc",
                          { { "drugcode1", data::integerValue(code) },
                            { "needkind", data::textValue("E") },
                            { "drugname", data::textValue(name) },
                            { "searchname", data::textValue(key) } });
        }
        m_fixture.name(6, "C", "阿司匹林");
        m_fixture.open();
        args.insert(args.begin(),
                    { "--data", std::filesystem::path(m_fixture.path()).parent_path().string(), "search" });
        return run(args);
    }

    static std::vector<std::string> names(const json& result)
    {
        std::vector<std::string> list;
        for (const auto& row : result["rows"]) {
            list.push_back(row["drugname"].get<std::string>());
        }
        return list;
    }

    FixtureDatabase m_fixture;
};

TEST_F(SearchCommandTest, PrefixListsFromTheMatchOnwardUpToTheLimit)
{
    const Outcome outcome = search({ "--kind", "english", "--limit", "3", "asp" });
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const json result = outcome.review();
    EXPECT_TRUE(result["found"].get<bool>());
    EXPECT_TRUE(result["notice"].is_null());
    EXPECT_EQ(result["index"], "i_searchname");
    EXPECT_EQ(names(result), (std::vector<std::string> { "Aspirin", "Aspro", "Brufen" }));
    EXPECT_EQ(result["rows"][1]["drugcode1"], 2);
}

TEST_F(SearchCommandTest, ContainsListsOnlyTheMatchingRows)
{
    const Outcome outcome = search({ "--kind", "english", "--mode", "contains", "r%f" });
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const json result = outcome.review();
    EXPECT_TRUE(result["index"].is_null());
    EXPECT_EQ(names(result), (std::vector<std::string> { "Brufen" }));
}

TEST_F(SearchCommandTest, RefusalsAndMissesAreResultsWithTheirNotice)
{
    const Outcome tooLong = search({ "--kind", "chinese", std::string(51, 'x') });
    ASSERT_EQ(tooLong.exitCode, 0) << tooLong.err;
    EXPECT_FALSE(tooLong.review()["found"].get<bool>());
    EXPECT_EQ(tooLong.review()["notice"], "不能大于25个汉字或者50个字符");
    EXPECT_TRUE(tooLong.review()["rows"].empty());

    const Outcome miss = run({ "--data", std::filesystem::path(m_fixture.path()).parent_path().string(), "search",
                               "--kind", "english", "zzz" });
    ASSERT_EQ(miss.exitCode, 0) << miss.err;
    EXPECT_FALSE(miss.review()["found"].get<bool>());
    EXPECT_EQ(miss.review()["index"], "i_drugname");
}

TEST_F(SearchCommandTest, BadKindIsBadUsage)
{
    const Outcome outcome = search({ "--kind", "latin", "asp" });
    EXPECT_EQ(outcome.exitCode, kExitBadInput);
    EXPECT_THAT(outcome.err, HasSubstr("--kind"));
}

} // namespace
} // namespace pylo::screen
