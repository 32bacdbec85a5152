#include "FileContent.h"
#include "FixtureDatabase.h"
#include "ScreenCommand.h"
#include "ScreenRun.h"
#include "ServeFixture.h"
#include "data/ReferenceWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pylo::serve::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

using Printed = pylo::test::ScreenRun;

// What `pylo-screen` prints for the same input, run in-process on the same database.
Printed screen(const std::string& databasePath, std::vector<std::string> args, const std::string& input = "")
{
    const pylo::test::TempDirectory directory;
    args.insert(args.begin(), { "--data", std::filesystem::path(databasePath).parent_path().string() });
    return pylo::test::runScreen(directory, std::move(args), input);
}

// The one-line message after the program's name.
std::string messageOf(const Printed& printed)
{
    const std::string prefix = "pylo-screen: ";
    std::string message = printed.err.starts_with(prefix) ? printed.err.substr(prefix.size()) : printed.err;
    if (message.ends_with('\n')) {
        message.pop_back();
    }
    return message;
}

class ServeEndpointsTest : public ::testing::Test
{
protected:
    RunningServer m_server { kDemoDatabase };
};

TEST_F(ServeEndpointsTest, GroupReviewsAreThoseOfTheScreenerByteForByte)
{
    const std::vector<std::string> reviews {
        pylo::test::readAll(std::string(PYLO_DEMO_SOURCE_DIR) + "/sample-review.json"),
        R"({"prescription": [{"drugcode1": 101}, {"drugcode1": 102}], "docLevel": 1})",
        R"({"prescription": [{"drugcode1": 101, "drugname": "华法林"}, {"drugcode1": 109, "iroute": 1},
            {"drugcode1": 108}], "history": [{"drugcode1": 178, "sParID": "110000"}]})",
        R"({"prescription": []})",
        R"({"prescription": [{"drugcode1": 176, "drugname": "头孢呋辛"}], "history": [{"drugcode1": 178,
            "drugname": "青霉素", "sParID": "000001", "sotherpar": "<b>皮疹</b> \"x\""}], "docLevel": 5})",
    };
    auto client = m_server.client();
    int withFindings = 0;
    for (const auto& review : reviews) {
        const Printed expected = screen(kDemoDatabase, { "group" }, review);
        ASSERT_EQ(expected.exitCode, 0) << expected.err;
        const auto answer = postJson(*client, "/v1/reviews/group", review);
        ASSERT_TRUE(answer) << httplib::to_string(answer.error());
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, expected.out) << review;
        EXPECT_THAT(answer->get_header_value("Content-Type"), HasSubstr("application/json"));
        withFindings += json::parse(answer->body)["printEnabled"].get<bool>() ? 1 : 0;
    }
    // The comparison means something only when reviews find something.
    EXPECT_GE(withFindings, 3);
}

TEST_F(ServeEndpointsTest, SingleReviewsAndSearchesAreThoseOfTheScreener)
{
    auto client = m_server.client();
    const struct
    {
        std::string body;
        std::vector<std::string> args;
    } singles[] = {
        { R"({"drugcode1": 101})", { "single", "--code", "101" } },
        { R"({"drugcode1": 102, "drugname": "拜阿司匹灵", "docLevel": 1})",
          { "single", "--code", "102", "--name", "拜阿司匹灵", "--doc-level", "1" } },
    };
    for (const auto& single : singles) {
        const Printed expected = screen(kDemoDatabase, single.args);
        ASSERT_EQ(expected.exitCode, 0) << expected.err;
        const auto answer = postJson(*client, "/v1/reviews/single", single.body);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, expected.out);
        EXPECT_TRUE(json::parse(answer->body)["printEnabled"].get<bool>());
    }

    const struct
    {
        std::string query;
        std::vector<std::string> args;
    } searches[] = {
        { "/v1/drugs?q=HUA", { "search", "HUA" } },
        { "/v1/drugs?q=%E5%8D%8E&kind=chinese&mode=contains&limit=3",
          { "search", "--kind", "chinese", "--mode", "contains", "--limit", "3", "华" } },
        { "/v1/drugs?q=asp&kind=english", { "search", "--kind", "english", "asp" } },
    };
    for (const auto& search : searches) {
        const Printed expected = screen(kDemoDatabase, search.args);
        const auto answer = client->Get(search.query.c_str());
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, expected.out) << search.query;
        EXPECT_TRUE(json::parse(answer->body)["found"].get<bool>()) << search.query;
    }
}

TEST_F(ServeEndpointsTest, HealthAndInfoDescribeTheServedDatabase)
{
    auto client = m_server.client();
    const auto health = client->Get("/v1/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(json::parse(health->body)["status"], "ready");

    const auto info = client->Get("/v1/info");
    ASSERT_TRUE(info);
    ASSERT_EQ(info->status, 200);
    const json facts = json::parse(info->body);
    EXPECT_EQ(facts["database"], std::filesystem::absolute(kDemoDatabase).string());
    EXPECT_EQ(facts["size"], std::filesystem::file_size(kDemoDatabase));
    EXPECT_THAT(facts["modified"].get<std::string>(), ::testing::MatchesRegex("20[0-9-]+T[0-9:]+Z"));
    EXPECT_THAT(facts["loadedAt"].get<std::string>(), ::testing::MatchesRegex("20[0-9-]+T[0-9:]+Z"));
    EXPECT_EQ(facts["version"], "test");
    EXPECT_EQ(facts["lastReload"], nullptr);
    EXPECT_GT(facts["rowCounts"]["C_nametokdc"].get<int>(), 100);
    EXPECT_GT(facts["rowCounts"]["interactions"].get<int>(), 10);
    EXPECT_EQ(facts["rowCounts"].size(), 11u);
}

// Each wrong request gets its status and a JSON answer saying what is wrong.
TEST_F(ServeEndpointsTest, WrongRequestsGetTheirStatusAndAJsonReason)
{
    std::string tooMany = R"({"prescription": [)";
    for (int i = 0; i < 2500; ++i) {
        tooMany += std::string(i ? "," : "") + R"({"drugcode1": 101, "drugname": "x"})";
    }
    tooMany += "]}";
    std::string tooManyHistory = R"({"prescription": [], "history": [)";
    for (int i = 0; i < 2000; ++i) {
        tooManyHistory += std::string(i ? "," : "") + R"({"drugcode1": 101, "drugname": "x"})";
    }
    tooManyHistory += "]}";
    // The service's own limit (200 drugs by default) is far below the desktop program's.
    std::string justEnough = R"({"prescription": [)";
    for (int i = 0; i < 200; ++i) {
        justEnough += std::string(i ? "," : "") + R"({"drugcode1": 101, "drugname": "x"})";
    }
    justEnough += "]}";

    const struct
    {
        std::string name;
        std::string method;
        std::string path;
        std::string body;
        std::string contentType;
        int status;
        std::string reason;
    } cases[] = {
        { "not JSON", "POST", "/v1/reviews/group", "{\"prescription\": [\n  {\"drugcode1\": 1,}]}", "application/json",
          400, "the input is not valid JSON: parse error at line 2, column 19" },
        { "wrong key", "POST", "/v1/reviews/group", R"({"prescription": [{"drugcode1": 1, "iRoute": 1}]})",
          "application/json", 400, "unknown key \"iRoute\"" },
        { "single not JSON", "POST", "/v1/reviews/single", "drugcode1=101", "application/json", 400,
          "the input is not valid JSON" },
        { "single wrong type", "POST", "/v1/reviews/single", R"({"drugcode1": "101"})", "application/json", 400,
          "drugcode1 must be an integer, not a string" },
        { "single level", "POST", "/v1/reviews/single", R"({"drugcode1": 101, "docLevel": 0})", "application/json", 400,
          "docLevel must be 1 ... 5" },
        { "single without a name", "POST", "/v1/reviews/single", R"({"drugcode1": 999999})", "application/json", 400,
          "has no name of kind C" },
        { "too many drugs", "POST", "/v1/reviews/group", tooMany, "application/json", 422, "实在太多药了！" },
        { "too many history drugs", "POST", "/v1/reviews/group", tooManyHistory, "application/json", 422,
          "实在太多药了！" },
        { "just enough drugs", "POST", "/v1/reviews/group", justEnough, "application/json", 200, "" },
        { "too large", "POST", "/v1/reviews/group", std::string(1024 * 1024 + 1, ' '), "application/json", 413,
          "larger than 1 MiB" },
        { "form body", "POST", "/v1/reviews/group", "{}", "application/x-www-form-urlencoded", 415,
          "application/json" },
        { "text body", "POST", "/cds-services/pylo-order-sign", "{}", "text/plain", 415, "application/json" },
        { "unknown path", "GET", "/v1/nothing", "", "", 404, "no such path" },
        { "unknown service", "POST", "/cds-services/other", "{}", "application/json", 404, "no CDS service" },
        { "get a review", "GET", "/v1/reviews/group", "", "", 405, "allowed: POST" },
        { "delete", "DELETE", "/v1/info", "", "", 405, "allowed: GET" },
        { "search without text", "GET", "/v1/drugs", "", "", 400, "q=TEXT" },
        { "search kind", "GET", "/v1/drugs?q=a&kind=latin", "", "", 400, "kind must be" },
        { "search limit", "GET", "/v1/drugs?q=a&limit=-1", "", "", 400, "limit must be" },
        { "search limit too large", "GET", "/v1/drugs?q=a&limit=99999999999999999999", "", "", 400, "limit must be" },
    };
    auto client = m_server.client();
    for (const auto& wrong : cases) {
        httplib::Result answer = wrong.method == "POST"
            ? client->Post(wrong.path.c_str(), wrong.body, wrong.contentType.c_str())
            : wrong.method == "DELETE" ? client->Delete(wrong.path.c_str())
                                       : client->Get(wrong.path.c_str());
        ASSERT_TRUE(answer) << wrong.name;
        EXPECT_EQ(answer->status, wrong.status) << wrong.name;
        const json body = json::parse(answer->body);
        if (wrong.status != 200) {
            EXPECT_THAT(body["error"].get<std::string>(), HasSubstr(wrong.reason)) << wrong.name;
        }
    }
}

TEST_F(ServeEndpointsTest, BadInputGetsTheScreenersOwnMessage)
{
    const std::string inputs[] = {
        "{\"prescription\": [\n  {\"drugcode1\": 1,}]}",
        R"({"prescription": [{"drugcode1": 4294967296}]})",
        R"({"prescription": [{"drugcode1": 101}], "history": [{"drugcode1": 1, "sParID": 111111}]})",
        R"({"prescription": [{"drugcode1": 999999}]})",
        R"({"prescription": [{"drugcode1": 108, "dose": 500}]})",
        R"({"prescription": [{"drugcode1": 108}], "patient": {"weightKg": 0.1}})",
    };
    auto client = m_server.client();
    for (const auto& input : inputs) {
        const Printed expected = screen(kDemoDatabase, { "group" }, input);
        ASSERT_EQ(expected.exitCode, screen::kExitBadInput);
        const auto answer = postJson(*client, "/v1/reviews/group", input);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 400);
        EXPECT_EQ(json::parse(answer->body)["error"], messageOf(expected)) << input;
    }
}

TEST_F(ServeEndpointsTest, TheAccessLogHasOneLineAndNoBodyPerRequest)
{
    auto client = m_server.client();
    ASSERT_TRUE(
        postJson(*client, "/v1/reviews/group", R"({"prescription": [{"drugcode1": 101, "drugname": "秘密甲"}]})"));
    ASSERT_TRUE(client->Get("/v1/nothing"));
    // The logger runs after the answer is sent; the client may see the answer first.
    std::vector<std::string> log;
    for (int attempt = 0; attempt < 600 && log.size() < 2; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        log = m_server.accessLog();
    }
    ASSERT_EQ(log.size(), 2u);
    const json first = json::parse(log[0]);
    EXPECT_EQ(first["method"], "POST");
    EXPECT_EQ(first["path"], "/v1/reviews/group");
    EXPECT_EQ(first["status"], 200);
    EXPECT_GT(first["bytes"].get<int>(), 100);
    EXPECT_GE(first["us"].get<std::int64_t>(), 0);
    EXPECT_THAT(first["time"].get<std::string>(), ::testing::MatchesRegex("20[0-9-]+T[0-9:]+Z"));
    EXPECT_EQ(log[0].find("秘密甲"), std::string::npos);
    EXPECT_EQ(json::parse(log[1])["status"], 404);
}

TEST(ServeTokenTest, EveryRouteButHealthAndCdsDiscoveryNeedsTheToken)
{
    ServerSettings settings;
    const std::string token = "s3cret-token-of-the-test";
    settings.token = token;
    RunningServer server(kDemoDatabase, settings);
    auto client = server.client();

    const auto health = client->Get("/v1/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);

    const struct
    {
        std::string name;
        httplib::Headers headers;
        int status;
    } cases[] = {
        { "no header", {}, 401 },
        { "wrong token", { { "Authorization", "Bearer s3cret-token-of-the-tesT" } }, 401 },
        { "prefix of the token", { { "Authorization", "Bearer s3cret" } }, 401 },
        { "token with more", { { "Authorization", "Bearer " + token + "x" } }, 401 },
        { "other scheme", { { "Authorization", "Basic " + token } }, 401 },
        { "right token", { { "Authorization", "Bearer " + token } }, 200 },
    };
    for (const auto& attempt : cases) {
        for (const std::string path : { "/v1/info", "/v1/drugs?q=HUA" }) {
            const auto answer = client->Get(path.c_str(), attempt.headers);
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status, attempt.status) << attempt.name << " " << path;
        }
        const auto review
            = client->Post("/v1/reviews/group", attempt.headers, R"({"prescription": []})", "application/json");
        ASSERT_TRUE(review);
        EXPECT_EQ(review->status, attempt.status) << attempt.name;
        const auto reload = client->Post("/v1/admin/reload", attempt.headers, "", "application/json");
        ASSERT_TRUE(reload);
        EXPECT_EQ(reload->status, attempt.status) << attempt.name;
    }
    for (const auto& line : server.accessLog()) {
        EXPECT_EQ(line.find("s3cret"), std::string::npos);
    }
}

TEST(ServeSecretTest, ComparesWholeTexts)
{
    EXPECT_TRUE(sameSecret("abc", "abc"));
    EXPECT_FALSE(sameSecret("abc", "abd"));
    EXPECT_FALSE(sameSecret("ab", "abc"));
    EXPECT_FALSE(sameSecret("abc", "ab"));
    EXPECT_FALSE(sameSecret("", "a"));
    EXPECT_FALSE(sameSecret(std::string("a\0b", 3), "a"));
}

TEST(ServeFailureTest, AReviewFailedOnTheReferenceDataAnswers500AndIsLogged)
{
    pylo::test::FixtureDatabase fixture;
    fixture.name(1, "C", "甲").name(9, "C", "乙").reactionClass(1, 4).reactionClass(9, 7);
    fixture.reactionWithUnreadableFlag(4, 7, 2, "?");
    fixture.open();
    const std::string input = R"({"prescription": [{"drugcode1": 1}], "history": [{"drugcode1": 9}]})";
    const Printed expected = screen(fixture.path(), { "group" }, input);
    ASSERT_EQ(expected.exitCode, screen::kExitReviewFailed);

    RunningServer server(fixture.path());
    auto client = server.client();
    const auto answer = postJson(*client, "/v1/reviews/group", input);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 500);
    EXPECT_EQ(answer->body, expected.out);
    const std::string error = json::parse(answer->body)["error"];
    EXPECT_THAT(error, HasSubstr("is not a valid integer value"));
    EXPECT_TRUE(server.errorLog().ends_with("  " + error + "\n"));
}

} // namespace
} // namespace pylo::serve::test
