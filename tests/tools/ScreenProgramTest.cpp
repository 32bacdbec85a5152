// pylo-screen run as a program on the demo reference database.

#include "DamagedPages.h"
#include "PrivateMounts.h"
#include "TempDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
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
// tmpfs with one free page. Prints the program's output, then "exit=N" and
// what the directory holds beside the filler, one name a line.
std::string runOnFullDisk(const std::string& directory, const std::string& arguments)
{
    const std::string script = "{ head -c 61440 /dev/zero > " + directory + "/filler && { " + PYLO_SCREEN_BINARY + " "
        + arguments + "; echo exit=$?; ls -A " + directory + " | grep -vx filler; }; } 2>/dev/null";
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
    EXPECT_EQ(review["iDFCount"], 6);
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
    EXPECT_THAT(groupText, ::testing::ContainsRegex("条数: *6"));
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
    const std::string reactionsOnlyPdf = directory.file("reactions-only.pdf");
    ASSERT_EQ(runProgram("single --code 176 --pdf " + reactionsOnlyPdf).exitCode, 0);
    const std::string reactionsOnly = pdfText(reactionsOnlyPdf);
    EXPECT_THAT(reactionsOnly, ::testing::ContainsRegex("【药物不良反应警告信息】 *条数: *2"));
    EXPECT_THAT(reactionsOnly, ::testing::ContainsRegex("2\\. 头孢呋辛\\(头孢菌素类\\)与头孢菌素类"));
    EXPECT_THAT(reactionsOnly, ::testing::ContainsRegex("症状： *药疹;休克;"));

    // A file that cannot be written is refused, and nothing is left behind.
    const std::string unwritable = directory.file("missing/dir/x.pdf");
    EXPECT_EQ(runProgram("single --code 101 --pdf " + unwritable).exitCode, 2);
    EXPECT_FALSE(std::filesystem::exists(unwritable));
    EXPECT_EQ(runProgram("batch --pdf " + directory.file("batch.pdf")).exitCode, 2);
}

TEST(ScreenProgram, WritesThatFailAreReportedAndLeaveNothingBehind)
{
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
        // The batch waits for input from a FIFO with its temporary file open;
        // once that is seen, the signal comes. A job in the background starts
        // with SIGINT ignored, so the program is given the default back.
        const std::string script = std::string("cd ") + directory.path().string()
            + " && mkfifo in && { sleep 30 > in & s=$!; env --default-signal=INT " + PYLO_SCREEN_BINARY
            + " batch --output out.jsonl < in 2>/dev/null & p=$!;"
              " for i in $(seq 400); do ls -A | grep -q pylo-screen && break; sleep 0.05; done;"
              " ls -A | grep -vx in; kill -"
            + signal + " $p; wait $p; echo exit=$?; kill $s; ls -A | grep -vx in; }";
        const ProgramRun run = runShell("sh -c '" + script + "' 2>/dev/null");
        EXPECT_THAT(run.out, ::testing::MatchesRegex("\\.out\\.jsonl\\.pylo-screen-......\nexit=1[34][03]\n"));
    }
}

TEST(ScreenProgram, DamagedTextPagesEndInTheFailedReviewPath)
{
    test::TempDirectory directory;
    std::filesystem::create_directory(directory.file("data"));
    const std::string database = directory.file("data/pylo.sqlite");
    std::filesystem::copy_file(std::string(PYLO_DEMO_DATA_DIR) + "/pylo.sqlite", database);
    ASSERT_GT(test::damageTablePages(database, "interaction_text"), 0);
    ASSERT_GT(test::damageTablePages(database, "partext"), 0);
    const std::string review = R"({"prescription":[{"drugcode1":101},{"drugcode1":102}]})";
    const std::string inDirectory
        = "cd " + directory.path().string() + " && echo '" + review + "' | " + PYLO_SCREEN_BINARY + " --data data ";

    const ProgramRun group = runShell(inDirectory + "group 2>/dev/null");
    ASSERT_EQ(group.exitCode, 4);
    EXPECT_THAT(json::parse(group.out)["error"].get<std::string>(), ::testing::HasSubstr("malformed"));
    const ProgramRun single = runShell(inDirectory + "single --code 101 2>/dev/null");
    ASSERT_EQ(single.exitCode, 4);
    EXPECT_THAT(json::parse(single.out)["error"].get<std::string>(), ::testing::HasSubstr("malformed"));
    const ProgramRun batch = runShell(inDirectory + "batch 2>/dev/null");
    ASSERT_EQ(batch.exitCode, 4);
    EXPECT_EQ(json::parse(batch.out)["error"], json::parse(group.out)["error"]);

    const ProgramRun log = runShell("cat " + directory.file("PyloLog.txt"));
    EXPECT_EQ(std::count(log.out.begin(), log.out.end(), '\n'), 3) << log.out;
}

} // namespace
} // namespace pylo::screen
