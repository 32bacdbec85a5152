// pylo-screen run as a program on the demo reference database.

#include "DamagedPages.h"
#include "FixtureDatabase.h"
#include "PrivateMounts.h"
#include "TempDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>

namespace pylo::screen {
namespace {

using nlohmann::json;

struct ProgramRun
{
    int exitCode = -1;
    std::string out;
};

ProgramRun runShell(const std::string& command)
{
    ProgramRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    std::array<char, 4096> buffer {};
    std::size_t read = 0;
    while ((read = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        run.out.append(buffer.data(), read);
    }
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

ProgramRun runProgram(const std::string& arguments)
{
    return runShell(std::string(PYLO_SCREEN_BINARY) + " " + arguments + " 2>/dev/null");
}

// Runs the program in a private mount namespace where `directory` is a tiny
// tmpfs with one free page, after `before` has run there. Prints the
// program's output, then "exit=N" and what the directory holds beside the
// filler, one name a line.
std::string runOnFullDisk(const std::string& directory, const std::string& arguments, const std::string& before = "")
{
    const std::string script = "{ " + (before.empty() ? std::string() : before + " && ") + "head -c 61440 /dev/zero > "
        + directory + "/filler; { " + PYLO_SCREEN_BINARY + " " + arguments + "; echo exit=$?; ls -A " + directory
        + " | grep -vx filler; }; } 2>/dev/null";
    return test::inPrivateMounts({ test::tmpfsMount(directory, 64 * 1024) }, [&] { return runShell(script).out; });
}

std::vector<std::string> field(const json& panels, const char* name)
{
    std::vector<std::string> values;
    for (const auto& panel : panels) {
        values.push_back(panel[name].get<std::string>());
    }
    return values;
}

TEST(ScreenProgram, SampleReviewOfTheDemoDatabaseReachesEveryFindingKind)
{
    // The program finds the demo database beside itself.
    const ProgramRun run = runProgram(std::string("group --input ") + PYLO_DEMO_SOURCE_DIR + "/sample-review.json");
    ASSERT_EQ(run.exitCode, 0);
    const json review = json::parse(run.out);
    EXPECT_EQ(review["status"], 0);
    EXPECT_THAT(field(review["drugDrug"], "sDrugName"),
                ::testing::ElementsAre("1. 华法林 和 氟康唑", "2. 华法林 和 氨酚伪麻"));
    EXPECT_EQ(review["drugDrug"][0]["sContent"], "    氟康唑可明显增强华法林的抗凝作用，增加出血危险。");
    EXPECT_EQ(review["drugDrug"][0]["sGrade"], "严重");
    EXPECT_EQ(review["drugDrug"][0]["sDoc"], "确证，已充分证实");
    EXPECT_GT(review["iDFCount"].get<int>(), 0);
    EXPECT_EQ(review["drugFood"][0]["sDrugName"], "1. 华法林 和 酒精/含乙醇饮料");
    // Reactions read highest number first: the class finding, then the shared ingredient.
    ASSERT_EQ(review["reactions"].size(), 2u);
    EXPECT_EQ(review["reactions"][0]["sDrugName"], "头孢呋辛");
    EXPECT_EQ(review["reactions"][0]["sParDrugName"], "青霉素");
    EXPECT_EQ(review["reactions"][1]["iParam1"], 0);
    EXPECT_EQ(review["reactions"][1]["sParDrugName"], "对乙酰氨基酚");
}

TEST(ScreenProgram, SingleReviewAndUsage)
{
    const ProgramRun single = runProgram("single --code 101 --doc-level 1");
    ASSERT_EQ(single.exitCode, 0);
    const json review = json::parse(single.out);
    EXPECT_EQ(review["review"], "single");
    EXPECT_GT(review["iDDCount"].get<int>(), 5);
    EXPECT_THAT(review["drugDrug"][0]["sDrugName"].get<std::string>(), ::testing::StartsWith("1. 华法林 和 "));

    EXPECT_EQ(runProgram("--help").exitCode, 0);
    EXPECT_EQ(runProgram("single --code").exitCode, 2);
    EXPECT_EQ(runProgram("--data /nonexistent single --code 101").exitCode, 3);
}

std::string pdfText(const std::string& path)
{
    return runShell("pdftotext -layout '" + path + "' - 2>/dev/null").out;
}

TEST(ScreenProgram, PdfOfTheSummaryReportBesideTheJson)
{
    test::TempDirectory directory;
    const std::string groupPdf = directory.file("group.pdf");
    const ProgramRun group
        = runProgram(std::string("group --input ") + PYLO_DEMO_SOURCE_DIR + "/sample-review.json --pdf " + groupPdf);
    ASSERT_EQ(group.exitCode, 0);
    EXPECT_EQ(json::parse(group.out)["iDDCount"], 2);
    const std::string groupText = pdfText(groupPdf);
    EXPECT_THAT(groupText, ::testing::ContainsRegex("组药审查"));
    EXPECT_THAT(groupText, ::testing::ContainsRegex("1\\. 华法林 和 氟康唑"));
    EXPECT_THAT(groupText,
                ::testing::ContainsRegex("条数: *" + std::to_string(json::parse(group.out)["iDFCount"].get<int>())));
    // Reactions stand as on screen: the highest number on top, each with its own number.
    const auto top = groupText.find("2. 头孢呋辛");
    const auto below = groupText.find("1. 氨酚伪麻");
    ASSERT_NE(top, std::string::npos);
    ASSERT_NE(below, std::string::npos);
    EXPECT_LT(top, below);
    EXPECT_THAT(groupText, ::testing::ContainsRegex("曾有不良反应药物： *青霉素"));

    const std::string singlePdf = directory.file("single.pdf");
    ASSERT_EQ(runProgram("single --code 101 --pdf " + singlePdf).exitCode, 0);
    const std::string singleText = pdfText(singlePdf);
    EXPECT_THAT(singleText, ::testing::ContainsRegex("单药审查"));
    EXPECT_THAT(singleText, ::testing::ContainsRegex("【药物不良反应警告信息】 *条数: *0"));
    EXPECT_THAT(singleText, ::testing::Not(::testing::ContainsRegex("组药审查")));

    // A drug with reaction findings only still gets its reaction section on paper.
    test::FixtureDatabase fixture;
    fixture.name(1, "C", "甲药").reactionClass(1, 4).reaction(4, 7, 48).reaction(4, 8, 1);
    fixture.reactionText(4, 7, "CN1", "甲类").reactionText(4, 7, "CN2", "乙类");
    fixture.open();
    const std::string fixtureData = std::filesystem::path(fixture.path()).parent_path().string();
    const std::string reactionsOnlyPdf = directory.file("reactions-only.pdf");
    ASSERT_EQ(runProgram("--data " + fixtureData + " single --code 1 --pdf " + reactionsOnlyPdf).exitCode, 0);
    const std::string reactionsOnly = pdfText(reactionsOnlyPdf);
    EXPECT_THAT(reactionsOnly, ::testing::ContainsRegex("【药物不良反应警告信息】 *条数: *2"));
    EXPECT_THAT(reactionsOnly, ::testing::ContainsRegex("1\\. 甲药\\(甲类\\)与乙类"));
    EXPECT_THAT(reactionsOnly, ::testing::ContainsRegex("症状： *药疹;休克;"));
    EXPECT_THAT(reactionsOnly, ::testing::ContainsRegex("【药物与药物相互作用警告信息】 *条数: *0"));

    // A file that cannot be written is refused, and nothing is left behind.
    const std::string unwritable = directory.file("missing/dir/x.pdf");
    EXPECT_EQ(runProgram("single --code 101 --pdf " + unwritable).exitCode, 2);
    EXPECT_FALSE(std::filesystem::exists(unwritable));
    EXPECT_EQ(runProgram("batch --pdf " + directory.file("batch.pdf")).exitCode, 2);
}

TEST(ScreenProgram, WritesThatFailAreReportedAndLeaveNothingBehind)
{
    if (!test::privateMountsAvailable()) {
        GTEST_SKIP() << test::kNeedsPrivateMounts;
    }
    test::TempDirectory directory;
    const std::string disk = directory.file("disk");
    std::filesystem::create_directory(disk);
    const std::string sample = std::string(PYLO_DEMO_SOURCE_DIR) + "/sample-review.json";

    const std::string pdf
        = runOnFullDisk(disk, "group --input " + sample + " --pdf " + disk + "/review.pdf >/dev/null");
    EXPECT_EQ(pdf, "exit=2\n");

    std::string lines;
    for (int i = 0; i < 200; ++i) {
        lines += R"({"prescription":[{"drugcode1":101},{"drugcode1":102}]})"
                 "\n";
    }
    const std::string batchInput = directory.file("batch.jsonl");
    std::FILE* input = std::fopen(batchInput.c_str(), "w");
    ASSERT_NE(input, nullptr);
    std::fputs(lines.c_str(), input);
    std::fclose(input);
    const std::string batch = runOnFullDisk(disk, "batch --input " + batchInput + " --output " + disk + "/out.jsonl");
    EXPECT_EQ(batch, "exit=2\n");
    // An output that held something before holds it still.
    const std::string kept = runOnFullDisk(disk,
                                           "batch --input " + batchInput + " --output " + disk
                                               + "/out.jsonl; s=$?; cat " + disk + "/out.jsonl; (exit $s)",
                                           "echo before > " + disk + "/out.jsonl");
    EXPECT_EQ(kept, "before\nexit=2\nout.jsonl\n");

    // Standard output on a full disk.
    EXPECT_EQ(runProgram("group --input " + sample + " >/dev/full").exitCode, 2);
    EXPECT_EQ(runProgram("batch --input " + batchInput + " >/dev/full").exitCode, 2);
    EXPECT_EQ(runProgram("single --code 101 >&-").exitCode, 2);
}

TEST(ScreenProgram, AnInterruptedBatchRemovesItsTemporaryFile)
{
    for (const char* signal : { "INT", "TERM" }) {
        SCOPED_TRACE(signal);
        test::TempDirectory directory;
        // The batch waits for input from a FIFO that the shell holds open for
        // writing, with its temporary file open; once that file is seen (the
        // listing before the kill shows it, or the test fails), the signal
        // comes. A job in the background starts with SIGINT ignored, so the
        // program is given the default back. The whole run has a deadline.
        const std::string script = std::string("cd ") + directory.path().string()
            + " && mkfifo in && exec 3<>in && { env --default-signal=INT " + PYLO_SCREEN_BINARY
            + " batch --output out.jsonl < in 2>/dev/null & p=$!;"
              " for i in $(seq 1200); do ls -A | grep -q pylo-screen && break; sleep 0.1; done;"
              " ls -A | grep -vx in; kill -"
            + signal + " $p; wait $p; echo exit=$?; exec 3>&-; ls -A | grep -vx in; }";
        const ProgramRun run = runShell("timeout -s KILL 240 sh -c '" + script + "' 2>/dev/null");
        EXPECT_THAT(run.out, ::testing::MatchesRegex("\\.out\\.jsonl\\.pylo-screen-......\nexit=1[34][03]\n"));
    }
}

// Every command meets the damaged pages of a text table as a failed review:
// status 4, the error in the JSON and in the log, and no report file.
TEST(ScreenProgram, DamagedTextPagesEndInTheFailedReviewPath)
{
    test::TempDirectory directory;
    test::FixtureDatabase fixture;
    fixture.name(1, "C", "华法林").name(2, "C", "阿司匹林").drugClass(1, 10).drugClass(2, 20);
    fixture.interaction({ .class1 = 10, .class2 = 20 });
    fixture.interactionTexts(10, 20, "香豆素类", "水杨酸类");
    fixture.open();
    ASSERT_GT(test::damageTablePages(fixture.path(), "interaction_text"), 0);
    const std::string review = R"({"prescription":[{"drugcode1":1},{"drugcode1":2}]})";
    const std::string data = std::filesystem::path(fixture.path()).parent_path().string();
    const struct
    {
        const char* command;
        const char* kind;
        int reviews; // lines of the error log it adds
    } cases[] = {
        { "group --pdf report.pdf", "group", 1 },
        { "single --code 1 --pdf report.pdf", "single", 1 },
        { "batch", "group", 2 },
    };
    std::string groupError;
    int logged = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string input = c.reviews == 2 ? review + "\\n" + review : review;
        const ProgramRun run = runShell("cd " + directory.path().string() + " && printf '" + input + "\\n' | "
                                        + PYLO_SCREEN_BINARY + " --data " + data + " " + c.command + " 2>/dev/null");
        ASSERT_EQ(run.exitCode, 4) << run.out;
        // A review prints one JSON object, a batch one a line.
        std::vector<json> results;
        if (std::string(c.command) == "batch") {
            std::istringstream lines(run.out);
            for (std::string line; std::getline(lines, line);) {
                results.push_back(json::parse(line));
            }
        } else {
            results.push_back(json::parse(run.out));
        }
        const int printed = static_cast<int>(results.size());
        for (const json& result : results) {
            const std::string error = result["error"].get<std::string>();
            EXPECT_THAT(error, ::testing::HasSubstr("malformed"));
            if (std::string(c.kind) == "group") {
                EXPECT_THAT(error, ::testing::HasSubstr("interaction_text row (10, "));
                // The batch holds its texts in memory, and fails with the same message.
                groupError = groupError.empty() ? error : groupError;
                EXPECT_EQ(error, groupError);
            }
            if (result.contains("review")) {
                EXPECT_EQ(result["review"], c.kind);
            }
        }
        EXPECT_EQ(printed, c.reviews);
        EXPECT_FALSE(std::filesystem::exists(directory.file("report.pdf")));
        logged += c.reviews;
        const ProgramRun log = runShell("cat " + directory.file("PyloLog.txt"));
        EXPECT_EQ(std::count(log.out.begin(), log.out.end(), '\n'), logged) << log.out;
    }
}

} // namespace
} // namespace pylo::screen
