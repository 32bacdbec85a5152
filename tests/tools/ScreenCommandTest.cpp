/*
 * Runs the screening command in-process through test::runScreen and checks its exit code, the JSON
 * it prints and its error text. A test fills a fixture database, opens it and passes its directory
 * with --data; the request comes as text on standard input or as a file. Group, single and batch
 * reviews share the rows of fill(), to which a test adds drugs of its own. The name searches at
 * the end use a small dictionary or the demo data. Rows are put in before the fixture is opened,
 * and a printed review is parsed after the exit code has been checked.
 */
#include "ScreenCommand.h"

#include "FileContent.h"
#include "FixtureDatabase.h"
#include "ReviewRequest.h"
#include "ScreenRun.h"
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

// Adds the parsed output to the result of a run, so the exit code and the raw texts stay at hand
// beside it.
struct Outcome : test::ScreenRun
{
    // Parses the whole output at each call and throws if it is not exactly one JSON document. It
    // does not suit batch output, which has one document on each line, nor a run that printed
    // nothing.
    json review() const { return json::parse(out); }
};

// Runs the command in-process, the error log kept in a directory of the test.
class ScreenCommandTest : public ::testing::Test
{
protected:
    Outcome run(std::vector<std::string> args, const std::string& input = "")
    {
        // The braces initialise the base part of Outcome, which has no members of its own.
        return { test::runScreen(m_directory, std::move(args), input) };
    }

    // Runs with the given standard output, which the outcome does not hold.
    Outcome runWriting(std::ostream& out, std::vector<std::string> args, const std::string& input = "")
    {
        return { test::runScreen(m_directory, std::move(args), input, out) };
    }

    // A group review on the fixture: drugs 1 and 2 interact and share food; 9 is in the history.
    Outcome group(FixtureDatabase& fixture, const std::string& input)
    {
        // Opening is left to this point so that a test can still add rows after fill().
        fixture.open();
        // --data wants the directory, while path() gives the database file in it.
        return run({ "--data", std::filesystem::path(fixture.path()).parent_path().string(), "group" }, input);
    }

    // The log lies in the same directory as the files a test makes, so it would also turn up in a
    // listing of that directory.
    std::string logPath() const { return m_directory.file("PyloLog.txt"); }

    std::string logContent() const { return test::readAll(logPath()); }

    // Drug 1 is in class 10 and drug 2 in class 20. The pair 10 20 is documented at level 3 and
    // the food pair 10 901 at level 5, so a stricter level separates them; the food pair belongs
    // to drug 1 alone. Drug 2 and the history drug 9 meet in the reaction row 4 7, which carries
    // the symptom bits 32 and 16.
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

// One request that yields a finding of each of the three kinds, with the fields of each compared.
// Drug 2 comes with a name and a route of its own, drug 9 with a symptom set.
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
    // The request gives no level, so this is the default; the pair documented at 3 still counts,
    // which makes the limit inclusive.
    EXPECT_EQ(review["docLevel"], 3);
    // This name and the sDoc text of the finding below differ in one character, 确定 here and 确证
    // there. Both are expected as they stand, so one must not be replaced by the other.
    EXPECT_EQ(review["docLevelName"], "基本确定，未充分证实");
    EXPECT_EQ(review["iDDCount"], 1);
    EXPECT_EQ(review["iDFCount"], 1);
    EXPECT_EQ(review["iParCount"], 1);
    EXPECT_EQ(review["printEnabled"], true);
    // The caption is compared with its padding: three spaces in front, two before the number and
    // one at the end.
    EXPECT_EQ(review["captions"]["TabSheet2"], "   药物与食物:  1 条 ");

    const json& drugDrug = review["drugDrug"][0];
    EXPECT_EQ(drugDrug["name"], "npld1");
    // The name given in the request wins over the one in the database, where drug 2 is 阿司匹林; drug
    // 1 came without a name and gets the Chinese one, though it has an English one too.
    EXPECT_EQ(drugDrug["sDrugName"], "1. 华法林 和 拜阿司匹灵");
    EXPECT_EQ(drugDrug["sContent"], "    WAR of 华法林 and 拜阿司匹灵");
    EXPECT_EQ(drugDrug["sDoc"], "基本确证，未充分证实");
    EXPECT_FALSE(drugDrug.contains("sNumber"));
    EXPECT_EQ(review["drugFood"][0]["sDrugName"], "1. 华法林 和 葡萄柚汁");

    const json& reaction = review["reactions"][0];
    EXPECT_EQ(reaction["name"], "nplp0");
    EXPECT_EQ(reaction["sParDrugName"], "青霉素");
    EXPECT_EQ(reaction["sSymptom"], "休克;");
    // The row has 32 + 16 = 48 and the history asks for "010000", which is 16; what is left is 48
    // & 16 = 16.
    EXPECT_EQ(reaction["iParam3"], 16);
    // The text of sotherpar comes back unchanged in this field.
    EXPECT_EQ(reaction["sParam3"], "x");
    EXPECT_FALSE(reaction.contains("sRate"));
}

// Leaves out iroute, sParID and docLevel to see what the command puts in their place.
TEST_F(ScreenCommandTest, DefaultsAreAllRoutesAllSymptomsAndLevelThree)
{
    FixtureDatabase fixture;
    fill(fixture);
    fixture.interaction({ .class1 = 20, .class2 = 30, .side1 = 4 }); // systemic only: met by route 7
    fixture.drugClass(3, 30).name(3, "C", "丙");
    // Drug 2 has no iroute. The pair asks for bit 4 on its side, which the full set 7 = 1 + 2 + 4
    // contains; a default of 1 would find nothing.
    const Outcome outcome
        = group(fixture, R"({"prescription": [{"drugcode1": 2}, {"drugcode1": 3}], "history": [{"drugcode1": 9}]})");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const json review = outcome.review();
    EXPECT_EQ(review["drugDrug"][0]["sDrugName"], "1. 阿司匹林 和 丙");
    // Without sParID no symptom is masked out, so both bits of the row remain: 32 + 16.
    EXPECT_EQ(review["reactions"][0]["iParam3"], 48);
    EXPECT_EQ(review["reactions"][0]["sParDrugName"], "青霉素");
    EXPECT_EQ(review["docLevel"], 3);
}

// A review of nothing is still an answer: the command ends with 0 and the negative status stands
// in the JSON. The fixture stays without rows, as no drug is looked up.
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

// No database is prepared and --data is not given. The status for bad input therefore also shows
// that the request is judged before a database is opened.
TEST_F(ScreenCommandTest, BadInputIsRefusedWithAOneLineMessage)
{
    // Positions count from the text given. In "not JSON" the second line has its closing brace at
    // column 19, right after the comma in column 18. {"prescription": []} is 20 bytes long,
    // offsets 0 to 19, so a NUL behind it is at offset 20. 4294967296 is 2 to the power of 32 and
    // would become 0 if it were cut to 32 bits.
    const struct
    {
        const char* name;
        // A std::string because two inputs contain a NUL byte, at which a plain C string would
        // end.
        std::string input;
        const char* message;
    } cases[] = {
        { "not JSON", "{\"prescription\": [\n  {\"drugcode1\": 1,}]}", "line 2, column 19" },
        { "wrong type", R"({"prescription": [{"drugcode1": "101"}]})",
          "prescription[0].drugcode1 must be an integer, not a string" },
        { "fraction", R"({"prescription": [{"drugcode1": 1.5}]})", "must be an integer, not a fractional number" },
        { "out of range", R"({"prescription": [{"drugcode1": 4294967296}]})", "out of range" },
        { "unknown key", R"({"prescription": [{"drugcode1": 1, "iRoute": 1}]})", "unknown key \"iRoute\"" },
        { "no prescription", R"({"history": []})", "no \"prescription\" array" },
        { "history not objects", R"({"prescription": [], "history": [3]})", "history[0] must be an object" },
        { "level", R"({"prescription": [], "docLevel": 6})", "docLevel must be 1 ... 5" },
        { "sParID", R"({"prescription": [], "history": [{"drugcode1": 1, "sParID": 111111}]})",
          "history[0].sParID must be a string" },
        { "not an array", R"({"prescription": {}})", "\"prescription\" must be an array, not an object" },
        { "number beyond a double", R"({"prescription": [{"drugcode1": 1e400}]})", "number overflow" },
        { "route none", R"({"prescription": [{"drugcode1": 1, "iroute": 0}]})",
          "prescription[0].iroute must be a route set 1 ... 7" },
        { "route bit beyond systemic", R"({"prescription": [{"drugcode1": 1, "iroute": 8}]})", "not 8" },
        { "route far beyond", R"({"prescription": [{"drugcode1": 1, "iroute": 1024}]})", "not 1024" },
        { "symptoms empty", R"({"prescription": [], "history": [{"drugcode1": 1, "sParID": ""}]})",
          "history[0].sParID must be six characters of 0 and 1, not \"\"" },
        { "symptoms a word", R"({"prescription": [], "history": [{"drugcode1": 1, "sParID": "yes"}]})", "not \"yes\"" },
        { "symptoms too long", R"({"prescription": [], "history": [{"drugcode1": 1, "sParID": "1111110"}]})",
          "six characters" },
        { "symptoms short", R"({"prescription": [], "history": [{"drugcode1": 1, "sParID": "11111"}]})",
          "six characters" },
        { "NUL after the review", std::string(R"({"prescription": []})") + '\0' + "junk", "NUL byte at offset 20" },
        { "NUL alone after the review", std::string(R"({"prescription": []})") + '\0', "NUL byte at offset 20" },
        { "control characters in a key", R"({"prescription": [], "\u0001x\n": 1})", R"(unknown key "\x01x\n")" },
        { "raw bytes in the text", "{\"prescription\": [\"\xFF\"]}", "last read: '\"\\xFF'" },
        { "larger than the limit",
          R"({"prescription": [{"drugcode1": 1, "drugname": ")" + std::string(kMaxReviewInputBytes, 'x') + "\"}]}",
          "the review is larger than 16 MiB (16777216 bytes)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = run({ "group" }, c.input);
        EXPECT_EQ(outcome.exitCode, kExitBadInput);
        EXPECT_THAT(outcome.err, HasSubstr(c.message));
        // One newline in total: control characters and line breaks from the input must be written
        // in escaped form in the message.
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1);
        // The byte 0xFF is shown as the four characters \xFF; written raw it would make the error
        // text malformed UTF-8.
        EXPECT_EQ(outcome.err.find('\xFF'), std::string::npos);
        EXPECT_EQ(outcome.out, "");
    }
}

// The counterpart of the size case above: 1 MiB, or 1048576 bytes, is a sixteenth of the limit,
// and the name must arrive in full in the finding.
TEST_F(ScreenCommandTest, ALargeDrugNameWithinTheLimitIsTaken)
{
    FixtureDatabase fixture;
    fill(fixture);
    const std::string name(1024 * 1024, 'x');
    const Outcome outcome
        = group(fixture, R"({"prescription": [{"drugcode1": 1, "drugname": ")" + name + R"("}, {"drugcode1": 2}]})");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.review()["drugDrug"][0]["sDrugName"], "1. " + name + " 和 阿司匹林");
}

// Walks through the seven route sets and five symptom sets. group() opens the fixture again on
// each turn, and no rows are added once the loops have begun.
TEST_F(ScreenCommandTest, EveryRouteSetAndSymptomSetIsTaken)
{
    FixtureDatabase fixture;
    fill(fixture);
    // Drug 3 meets drug 1 only on drug 1's topical route; drug 2 against
    // history drug 9 covers drug rash and shock.
    fixture.drugClass(3, 30).name(3, "C", "丙");
    fixture.interaction({ .class1 = 10, .class2 = 30, .side1 = 2 });
    fixture.interactionTexts(10, 30, "香豆素类", "丙类");
    // A finding is due exactly when the set has bit 2, the route of the pair on the side of drug
    // 1: 2, 3, 6 and 7 have it, 1, 4 and 5 do not.
    const struct
    {
        int route;
        int findings;
    } routes[] = { { 1, 0 }, { 2, 1 }, { 3, 1 }, { 4, 0 }, { 5, 0 }, { 6, 1 }, { 7, 1 } };
    for (const auto& c : routes) {
        SCOPED_TRACE(c.route);
        // Drug 3 is given without a route and so counts with the full set; the outcome depends on
        // drug 1 alone.
        const Outcome outcome = group(fixture,
                                      R"({"prescription": [{"drugcode1": 1, "iroute": )" + std::to_string(c.route)
                                          + R"(}, {"drugcode1": 3}]})");
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(outcome.review()["iDDCount"], c.findings);
        if (c.findings > 0) {
            EXPECT_EQ(outcome.review()["drugDrug"][0]["sDrugName"], "1. 华法林 和 丙");
        }
    }
    // The first character stands for 32 and the second for 16, the two bits of the row. "000001"
    // asks for a symptom the row lacks and finds nothing, "100001" keeps 32, and "111111" gives
    // 48.
    const struct
    {
        const char* sParID;
        int symptoms; // of the finding; 0: none
    } symptomSets[] = { { "000000", 0 }, { "000001", 0 }, { "010000", 16 }, { "100001", 32 }, { "111111", 48 } };
    for (const auto& c : symptomSets) {
        SCOPED_TRACE(c.sParID);
        const Outcome outcome
            = group(fixture,
                    std::string(R"({"prescription": [{"drugcode1": 2}], "history": [{"drugcode1": 9, "sParID": ")")
                        + c.sParID + "\"}]}");
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        const json review = outcome.review();
        // A row whose symptoms are masked out completely is no finding at all, rather than one
        // with an empty symptom list.
        EXPECT_EQ(review["iParCount"], c.symptoms == 0 ? 0 : 1);
        if (c.symptoms != 0) {
            EXPECT_EQ(review["reactions"][0]["iParam3"], c.symptoms);
        }
    }
}

TEST_F(ScreenCommandTest, TooManyDrugsAreRefusedAsTheWindowDoes)
{
    // Builds a list that repeats one drug, as only the number of entries matters here.
    const auto listOf = [](int count) {
        json items = json::array();
        for (int i = 0; i < count; ++i) {
            // The nested braces form one object with two keys, which push_back() appends to the
            // array as a single element.
            items.push_back({ { "drugcode1", 1 }, { "drugname", "x" } });
        }
        return items;
    };
    // One request is too long by its prescription, the other by its history beside a single
    // prescribed drug. The sizes show that both lists are limited; they do not mark the exact
    // bound.
    for (const json& review : { json { { "prescription", listOf(2500) } },
                                json { { "prescription", listOf(1) }, { "history", listOf(2000) } } }) {
        const Outcome outcome = run({ "group" }, review.dump());
        EXPECT_EQ(outcome.exitCode, kExitBadInput);
        EXPECT_EQ(outcome.err, "实在太多药了！\n");
    }
}

// Two ways to fail with the same status: a directory without the file, and a file that is no
// SQLite database.
TEST_F(ScreenCommandTest, AReferenceDatabaseThatCannotBeOpenedIsNamed)
{
    const Outcome missing = run({ "--data", m_directory.file("nowhere"), "single", "--code", "1" });
    EXPECT_EQ(missing.exitCode, kExitDatabaseUnavailable);
    // The message has to give the full path, file name included, so that a wrong --data can be
    // recognised from it.
    EXPECT_THAT(missing.err, HasSubstr(m_directory.file("nowhere") + "/pylo.sqlite does not exist"));

    std::filesystem::create_directory(m_directory.file("data"));
    // 200 bytes are more than the 100-byte header of a SQLite file, so SQLite reads a complete
    // header and finds it wrong.
    std::ofstream(m_directory.file("data/pylo.sqlite")) << std::string(200, 'x');
    // Without --data the directory beside the program is used.
    const Outcome garbled = run({ "group" }, R"({"prescription": [{"drugcode1": 1, "drugname": "a"}]})");
    EXPECT_EQ(garbled.exitCode, kExitDatabaseUnavailable);
    EXPECT_THAT(garbled.err, HasSubstr("not a database"));
}

// The row 4 7 has "?" where the second symptom flag should be a number, so the review breaks off
// while it runs. The error has to show up in three places: the exit code, the JSON and the log.
TEST_F(ScreenCommandTest, AFailedReviewIsPrintedLoggedAndEndsWithStatusFour)
{
    FixtureDatabase fixture;
    fixture.name(1, "C", "甲").name(9, "C", "乙").reactionClass(1, 4).reactionClass(9, 7);
    fixture.reactionWithUnreadableFlag(4, 7, 2, "?");
    const Outcome outcome = group(fixture, R"({"prescription": [{"drugcode1": 1}], "history": [{"drugcode1": 9}]})");
    EXPECT_EQ(outcome.exitCode, kExitReviewFailed);
    const json review = outcome.review();
    // The counts are those of the request, one prescribed drug and one in the history. The comma
    // before the table name has no space after it, and the text is compared as a whole.
    const std::string expected
        = "GroupCheck(): iRcNum = 1 , iParNum = 1,parmain.symptom2 of the row (4, 7): '?' is not a valid integer value";
    EXPECT_EQ(review["error"], expected);
    // Null and not a number: a failed review has no status, in contrast to the empty prescription
    // with its -1000.
    EXPECT_EQ(review["status"], nullptr);
    EXPECT_TRUE(review["reactions"].empty());
    const std::string log = logContent();
    // The start and the end of the entry are compared and what lies between is left open. The
    // message closes the log, so nothing may be written after it.
    EXPECT_THAT(log, StartsWith(" 20"));
    EXPECT_TRUE(log.ends_with("  " + expected + "\n"));
}

// A single review takes one drug by its code and looks for partners in the whole database, so the
// other side is named by its class text and not by a drug.
TEST_F(ScreenCommandTest, SingleReviewTakesTheCodeNameAndLevel)
{
    FixtureDatabase fixture;
    fill(fixture);
    fixture.open();
    const std::string data = std::filesystem::path(fixture.path()).parent_path().string();

    // Without --name the Chinese name is taken from the database, and without --doc-level the pair
    // at level 3 is listed.
    const Outcome byDefault = run({ "--data", data, "single", "--code", "1" });
    ASSERT_EQ(byDefault.exitCode, 0) << byDefault.err;
    json review = byDefault.review();
    EXPECT_EQ(review["review"], "single");
    EXPECT_EQ(review["drugDrug"][0]["sDrugName"], "1. 华法林 和 水杨酸类");
    EXPECT_EQ(review["drugFood"][0]["sDrugName"], "1. 华法林 和 葡萄柚汁");

    // Level 5 drops the pair documented at 3 and keeps the food pair at 5. The given name "W" must
    // replace the one from the database in the finding.
    const Outcome strict = run({ "--data", data, "single", "--code", "1", "--name", "W", "--doc-level", "5" });
    ASSERT_EQ(strict.exitCode, 0) << strict.err;
    review = strict.review();
    EXPECT_EQ(review["iDDCount"], 0);
    EXPECT_EQ(review["drugFood"][0]["sParam1"], "W");
    EXPECT_EQ(review["docLevelName"], "确定，已充分证实");

    const Outcome history = run({ "--data", data, "single", "--code", "2" });
    ASSERT_EQ(history.exitCode, 0) << history.err;
    // With no history in a single review there is no drug to name on the other side of the
    // reaction, so the key is left out instead of being empty.
    EXPECT_FALSE(history.review()["reactions"][0].contains("sParDrugName"));
}

// A batch is one request for each input line. A bad line gets an entry with its error and does not
// end the run; the last line is a good one to prove it.
TEST_F(ScreenCommandTest, BatchAnswersEveryLineInInputOrderAndGoesOnAfterABadOne)
{
    FixtureDatabase fixture;
    fill(fixture);
    // Drug 3 against history drug 8 meets a row whose symptom flag is not a number.
    fixture.reactionClass(3, 5).reactionClass(8, 6).reactionWithUnreadableFlag(5, 6, 1, "?");
    fixture.name(3, "C", "丙").name(8, "C", "丁");
    fixture.open();
    const std::string data = std::filesystem::path(fixture.path()).parent_path().string();
    const std::string good = R"({"prescription": [{"drugcode1": 1}, {"drugcode1": 2}]})";
    const std::string failing = R"({"prescription": [{"drugcode1": 3}], "history": [{"drugcode1": 8}]})";
    // Kinds of bad line between two good ones. The failing review is the third and is the one that
    // sets the exit code of the first run.
    const struct
    {
        std::string line;
        const char* error; // null: reviewed
    } lines[] = {
        { good, nullptr },
        { "not json", "not valid JSON" },
        { failing, "parmain.symptom1 of the row (5, 6)" },
        { R"({"prescription": [{"drugcode1": 77}]})", "drug code 77 has no name" },
        { R"({"prescription": [{"drugcode1": 1e400}]})", "number overflow" },
        { R"({"prescription": [{"drugcode1": 1, "drugname": ")" + std::string(kMaxReviewInputBytes, 'x') + "\"}]}",
          "larger than 16 MiB" },
        { R"({"prescription": [{"drugcode1": 1, "iroute": 8}]})", "iroute must be a route set" },
        { R"({"prescription": [], "history": [{"drugcode1": 9, "sParID": "yes"}]})", "sParID must be six characters" },
        { R"({"prescription": [{"drugcode1": 2}], "docLevel": 9})", "docLevel must be 1 ... 5" },
        { good, nullptr },
    };
    // Many good lines first, so that the bad ones are met while reviews run on every core.
    constexpr std::size_t kGoodFirst = 300;
    std::string input;
    for (std::size_t i = 0; i < kGoodFirst; ++i) {
        input += good + "\n";
    }
    for (const auto& c : lines) {
        input += c.line + "\n";
    }
    const Outcome outcome = run({ "--data", data, "batch" }, input);
    // A review that failed on an error outweighs bad input.
    EXPECT_EQ(outcome.exitCode, kExitReviewFailed);
    EXPECT_THAT(outcome.err, HasSubstr(std::to_string(kGoodFirst + std::size(lines)) + " reviews"));
    std::istringstream printed(outcome.out);
    std::vector<json> results;
    for (std::string line; std::getline(printed, line);) {
        results.push_back(json::parse(line));
    }
    // Has to hold before the loop, which uses the index of a result to look up its line in the
    // table.
    ASSERT_EQ(results.size(), kGoodFirst + std::size(lines));
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i + 1);
        // Lines count from 1, so the entry at index 0 says 1. The order has to be that of the
        // input, whichever review is done first.
        ASSERT_EQ(results[i]["line"], i + 1);
        const char* error = i < kGoodFirst ? nullptr : lines[i - kGoodFirst].error;
        if (error == nullptr) {
            EXPECT_EQ(results[i]["drugDrug"][0]["sDrugName"], "1. 华法林 和 阿司匹林");
        } else {
            EXPECT_THAT(results[i]["error"].get<std::string>(), HasSubstr(error));
        }
    }
    // The failed review is logged as in the group command, and the other lines before and after it
    // do not prevent that.
    EXPECT_THAT(logContent(), HasSubstr("GroupCheck(): iRcNum = 1 , iParNum = 1,parmain.symptom1"));

    // Without the failed review, bad input gives status 2.
    std::string badInputOnly;
    for (const auto& c : lines) {
        // The failing line is left out together with its newline; an empty line in its place would
        // be a further line of input.
        badInputOnly += c.line == failing ? "" : c.line + "\n";
    }
    EXPECT_EQ(run({ "--data", data, "batch" }, badInputOnly).exitCode, kExitBadInput);
}

// The input has a good line and one with a level out of range. The exit code reports the bad line,
// yet the file is written with an entry for both.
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
    // With --output the results go to the file and nothing is repeated on the standard output.
    EXPECT_EQ(outcome.out, "");
    std::ifstream output(outputPath);
    std::string first;
    std::string second;
    std::getline(output, first);
    std::getline(output, second);
    EXPECT_EQ(json::parse(first)["iDFCount"], 1);
    EXPECT_THAT(json::parse(second)["error"].get<std::string>(), HasSubstr("docLevel must be 1 ... 5"));
    // Nothing but the input and the output is left: the temporary file
    // (.out.jsonl.pylo-screen-XXXXXX) was renamed onto the output.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_directory.path())) {
        names.push_back(entry.path().filename().string());
    }
    // A directory lists its entries in no fixed order, so they are sorted before the comparison.
    // The log is not among them: a refused line is no failed review.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "in.jsonl", "out.jsonl" }));
}

// A directory can be opened for reading on some platforms, so it has to be recognised by its type
// and refused with a message of its own.
TEST_F(ScreenCommandTest, ADirectoryIsNoInputOrOutputFile)
{
    FixtureDatabase fixture;
    fill(fixture);
    fixture.open();
    const std::string data = std::filesystem::path(fixture.path()).parent_path().string();
    const std::string directory = m_directory.file("dir");
    std::filesystem::create_directory(directory);
    for (const auto& args : std::vector<std::vector<std::string>> {
             { "--data", data, "group", "--input", directory },
             { "--data", data, "batch", "--input", directory },
         }) {
        const Outcome outcome = run(args);
        EXPECT_EQ(outcome.exitCode, kExitBadInput);
        EXPECT_EQ(outcome.err, "pylo-screen: the input file " + directory + " is a directory\n");
        EXPECT_EQ(outcome.out, "");
    }
    const Outcome output = run({ "--data", data, "batch", "--output", directory }, "{\"prescription\": []}\n");
    EXPECT_EQ(output.exitCode, kExitBadInput);
    EXPECT_THAT(output.err, HasSubstr("the output file " + directory + " is a directory"));
    // The empty braces become the end iterator, so this counts the entries: the directory made
    // above and no temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_directory.path()), {}), 1);
}

// Writes fail as they do on a full disk or a closed descriptor.
class FailingBuffer : public std::streambuf
{
protected:
    // The buffer sets up no area to write into, so the first character already comes here.
    // Returning eof makes the stream set its badbit, which is how the command can notice the
    // failure.
    int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST_F(ScreenCommandTest, OutputThatCannotBeWrittenFailsTheCommand)
{
    FixtureDatabase fixture;
    fill(fixture);
    fixture.open();
    const std::string data = std::filesystem::path(fixture.path()).parent_path().string();
    std::string batch;
    // 3000 requests make the batch long enough to tell a run that stops early from one that goes
    // through to the end.
    for (int i = 0; i < 3000; ++i) {
        batch += "{\"prescription\": [{\"drugcode1\": 1}, {\"drugcode1\": 2}]}\n";
    }
    const struct
    {
        std::vector<std::string> args;
        std::string input;
    } cases[] = {
        { { "--data", data, "group" }, R"({"prescription": [{"drugcode1": 1}]})" },
        { { "--data", data, "single", "--code", "1" }, "" },
        { { "--data", data, "search", "a" }, "" },
        { { "--data", data, "batch" }, batch },
    };
    for (const auto& c : cases) {
        // Index 2 is the command, as --data and its value come first in each of the cases.
        SCOPED_TRACE(c.args[2]);
        // Made anew for each case, since a stream that has failed once keeps its error state and
        // would refuse the next output from the start.
        FailingBuffer failing;
        std::ostream out(&failing);
        const Outcome outcome = runWriting(out, c.args, c.input);
        EXPECT_EQ(outcome.exitCode, kExitBadInput);
        // A substring and not the whole text, because a batch may write further lines to the
        // standard error.
        EXPECT_THAT(outcome.err, HasSubstr("pylo-screen: cannot write the standard output\n"));
    }
    // The batch stopped at its first chunk rather than screening the rest.
    FailingBuffer failing;
    std::ostream out(&failing);
    const Outcome outcome = runWriting(out, { "--data", data, "batch" }, batch);
    EXPECT_THAT(outcome.err, ::testing::Not(HasSubstr("3000 reviews")));
}

// Some cases come without --data and some with it, so the same refusal is seen whether or not a
// database is at hand.
TEST_F(ScreenCommandTest, UsageErrorsExitWithTwo)
{
    FixtureDatabase fixture;
    fill(fixture);
    fixture.open();
    const std::string data = std::filesystem::path(fixture.path()).parent_path().string();
    // Builds the complete message, since these cases compare the whole standard error and not a
    // part of it.
    const auto wholeNumber = [](const std::string& code) {
        return "pylo-screen: --code must be a whole number from -2147483648 to 2147483647, not \"" + code + "\"\n";
    };
    // The codes are those a lenient conversion would let pass: it would skip the space in " 1",
    // stop at the x in "1x" and read 0 from "0x10". 2147483648 is one more than the largest 32-bit
    // integer.
    const struct
    {
        std::vector<std::string> args;
        std::string message; // the whole of standard error; empty: any one line
    } cases[] = {
        { {}, "" },
        { { "single" }, "" },
        { { "single", "--code", "abc" }, wholeNumber("abc") },
        { { "single", "--code", "" }, wholeNumber("") },
        { { "single", "--code", " 1" }, wholeNumber(" 1") },
        { { "single", "--code", "1x" }, wholeNumber("1x") },
        { { "single", "--code", "0x10" }, wholeNumber("0x10") },
        { { "single", "--code", "2147483648" }, wholeNumber("2147483648") },
        { { "single", "--code", "1", "--doc-level", "9" },
          "pylo-screen: --doc-level must be 1 ... 5 (5 the strictest), not 9\n" },
        { { "--data", data, "single", "--code", "1", "--doc-level", "0" },
          "pylo-screen: --doc-level must be 1 ... 5 (5 the strictest), not 0\n" },
        { { "--data", data, "single", "--code", "77" }, "" }, // no Chinese name to show
        { { "--data", data, "single", "--code", "" }, wholeNumber("") },
        { { "--data", data, "single", "--code", "1x" }, wholeNumber("1x") },
        { { "--data", data, "single", "--code", "2147483648" }, wholeNumber("2147483648") },
        { { "--data", data, "search", "--limit", "-1", "a" }, "" },
        { { "frobnicate" }, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Outcome outcome = run(c.args);
        EXPECT_EQ(outcome.exitCode, kExitBadInput) << outcome.err;
        EXPECT_EQ(outcome.out, "");
        if (c.message.empty()) {
            EXPECT_FALSE(outcome.err.empty());
        } else {
            EXPECT_EQ(outcome.err, c.message);
        }
    }
    // Asking for the help is no error and must not share the exit code of the cases above.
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
    // Fills the dictionary, opens it and searches. Meant for one call in a test: a second would
    // insert the rows again, so further searches go through run() with the same directory.
    Outcome search(std::vector<std::string> args)
    {
        for (const auto& [code, name] : std::vector<std::pair<int, std::string>> {
                 { 1, "Aspirin" }, { 2, "Aspro" }, { 3, "Brufen" }, { 4, "Captopril" }, { 5, "Digoxin" } }) {
            // Builds the key as the table stores it, a space and then the name in capitals:
            // "Aspro" becomes " ASPRO".
            std::string key = " ";
            for (const char c : name) {
                // toupper() is undefined for negative values, which a plain char can have; the
                // cast to unsigned char rules them out.
                key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            m_fixture.row("C_nametokdc",
                          { { "drugcode1", data::integerValue(code) },
                            { "needkind", data::textValue("E") },
                            { "drugname", data::textValue(name) },
                            { "searchname", data::textValue(key) } });
        }
        // A Chinese row beside the English ones, so that a search with --kind english has
        // something to leave out.
        m_fixture.name(6, "C", "阿司匹林");
        m_fixture.open();
        args.insert(args.begin(),
                    { "--data", std::filesystem::path(m_fixture.path()).parent_path().string(), "search" });
        return run(args);
    }

    // Collects the names in the order of the rows, so a comparison checks the order of the result
    // too.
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

// "asp" fits two names, yet three are expected: the list starts at the first match and runs on
// through the sorted names until the limit, which brings in Brufen.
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

// The percent sign works as a wildcard: "r%f" finds the r, u and f in Brufen, a name without a
// percent sign. In this mode no index is reported.
TEST_F(SearchCommandTest, ContainsListsOnlyTheMatchingRows)
{
    const Outcome outcome = search({ "--kind", "english", "--mode", "contains", "r%f" });
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const json result = outcome.review();
    EXPECT_TRUE(result["index"].is_null());
    EXPECT_EQ(names(result), (std::vector<std::string> { "Brufen" }));
}

// Neither an overlong text nor a miss is an error of the command. Both end with 0, and the result
// says found false; the overlong one adds a notice.
TEST_F(SearchCommandTest, RefusalsAndMissesAreResultsWithTheirNotice)
{
    // 51 characters are one more than the 50 the notice allows.
    const Outcome tooLong = search({ "--kind", "chinese", std::string(51, 'x') });
    ASSERT_EQ(tooLong.exitCode, 0) << tooLong.err;
    EXPECT_FALSE(tooLong.review()["found"].get<bool>());
    EXPECT_EQ(tooLong.review()["notice"], "不能大于25个汉字或者50个字符");
    EXPECT_TRUE(tooLong.review()["rows"].empty());

    // Goes through run() because the dictionary is already filled and open from the search above.
    const Outcome miss = run({ "--data", std::filesystem::path(m_fixture.path()).parent_path().string(), "search",
                               "--kind", "english", "zzz" });
    ASSERT_EQ(miss.exitCode, 0) << miss.err;
    EXPECT_FALSE(miss.review()["found"].get<bool>());
    EXPECT_EQ(miss.review()["index"], "i_drugname");
}

// Uses the demo data and not the dictionary of the fixture, so run() is called directly. The same
// drug is reached by its initials, by the start of its pinyin and by the whole of it.
TEST_F(SearchCommandTest, PinyinInitialsFindADemoNameInBothModes)
{
    const struct
    {
        std::vector<std::string> args;
        const char* index; // null in contains mode
    } cases[] = {
        { { "hfl" }, "pinyin_initials" },
        { { "HUAF" }, "i_drugname_p" },
        { { "HUAFALIN" }, "i_drugname_p" },
        { { "--mode", "contains", "hfl" }, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        // With a limit of 1 the result must be exactly the first row, so a name sorted before the
        // wanted one would show up here.
        std::vector<std::string> args { "--data", PYLO_DEMO_DATA_DIR, "search", "--limit", "1" };
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome outcome = run(args);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        const json result = outcome.review();
        EXPECT_TRUE(result["found"].get<bool>());
        EXPECT_EQ(names(result), (std::vector<std::string> { "华法林" }));
        // A null pointer cannot be compared as a string, so the cases in contains mode check for a
        // JSON null instead.
        if (c.index) {
            EXPECT_EQ(result["index"], c.index);
        } else {
            EXPECT_TRUE(result["index"].is_null());
        }
    }
}

// The kind is checked against the known ones and refused as bad usage, rather than giving an empty
// result; the message names the option.
TEST_F(SearchCommandTest, BadKindIsBadUsage)
{
    const Outcome outcome = search({ "--kind", "latin", "asp" });
    EXPECT_EQ(outcome.exitCode, kExitBadInput);
    EXPECT_THAT(outcome.err, HasSubstr("--kind"));
}

} // namespace
} // namespace pylo::screen
