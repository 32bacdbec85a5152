// pylo-screen run as a program on the demo reference database.

#include "TempDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

ProgramRun runProgram(const std::string& arguments)
{
    const std::string command = std::string(PYLO_SCREEN_BINARY) + " " + arguments + " 2>/dev/null";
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
    ProgramRun run;
    FILE* pipe = popen(("pdftotext -layout '" + path + "' - 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    std::array<char, 4096> buffer {};
    std::size_t read = 0;
    while ((read = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        run.out.append(buffer.data(), read);
    }
    pclose(pipe);
    return run.out;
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

} // namespace
} // namespace pylo::screen
