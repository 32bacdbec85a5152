// Who may use the workbench: sign-in, its slowing and locking, sessions that end, requests from
// other sites, roles, and the page's files that never leave their directory.
#include "RawClient.h"
#include "WorkbenchServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pylo::serve::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

class WorkbenchAccessTest : public ::testing::Test
{
protected:
    pylo::test::TempDirectory m_directory;
    std::string url() const { return m_directory.file("records.sqlite"); }
};

std::vector<std::string> eventKinds(WorkbenchServer& server, const std::string& account)
{
    std::vector<std::string> kinds;
    for (const auto& event : server.accounts().events(100)) {
        if (event.account == account) {
            kinds.insert(kinds.begin(), event.kind);
        }
    }
    return kinds;
}

// The right password opens a session whose cookie a script cannot read nor another site send;
// a wrong one, an unknown name and a disabled account get the same refusal. Each is recorded
// with the account and the client, and no password, cookie or token reaches a log or the store.
TEST_F(WorkbenchAccessTest, signInOpensASessionOnlyWithTheRightPasswordOfAnEnabledAccount)
{
    WorkbenchServer server(url());
    server.addAccount("王药师", "pharmacist");
    server.addAccount("停用药师", "pharmacist");
    server.accounts().setDisabled("停用药师", true);

    const struct
    {
        std::string name;
        std::string password;
        int status;
    } cases[] = { { "王药师", "wrong password", 401 },
                  { "无此人", kPassword, 401 },
                  { "停用药师", kPassword, 401 },
                  { "王药师", kPassword, 200 } };
    std::string cookie;
    for (const auto& example : cases) {
        Browser browser(server.port());
        const auto answer = browser.signIn(example.name, example.password);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, example.status) << example.name << ": " << answer->body;
        if (example.status == 401) {
            EXPECT_EQ(bodyOf(answer)["error"], "用户名或密码错误");
            EXPECT_FALSE(answer->has_header("Set-Cookie"));
            continue;
        }
        cookie = answer->get_header_value("Set-Cookie");
        EXPECT_THAT(cookie, HasSubstr("HttpOnly"));
        EXPECT_THAT(cookie, HasSubstr("SameSite=Strict"));
        EXPECT_THAT(cookie, HasSubstr("Path=/"));
        EXPECT_THAT(cookie, Not(HasSubstr("Secure"))); // plain HTTP: a Secure cookie would never come back
        const json session = bodyOf(answer);
        EXPECT_EQ(session["name"], "王药师");
        EXPECT_EQ(session["role"], "pharmacist");
        EXPECT_EQ(session["idleMinutes"], 30);
        EXPECT_EQ(bodyOf(browser.get("/v1/workbench/session"))["csrf"], session["csrf"]);
    }
    EXPECT_EQ(eventKinds(server, "王药师"), (std::vector<std::string> { "sign-in-failed", "sign-in" }));
    EXPECT_EQ(eventKinds(server, "停用药师"), (std::vector<std::string> { "sign-in-refused" }));
    EXPECT_EQ(eventKinds(server, ""), (std::vector<std::string> { "sign-in-failed" })); // the name is not kept
    for (const auto& event : server.accounts().events(100)) {
        EXPECT_EQ(event.client, "127.0.0.1");
    }
    // The store keeps a digest of the session id, never the id.
    const std::string id = cookie.substr(cookie.find('=') + 1, cookie.find(';') - cookie.find('=') - 1);
    EXPECT_FALSE(server.accounts().session(id));
    EXPECT_TRUE(server.accounts().session(tokenDigest(id)));
    for (const auto& line : server.accessLog()) {
        EXPECT_THAT(line, Not(HasSubstr(kPassword)));
        EXPECT_THAT(line, Not(HasSubstr(id)));
    }
}

// After a failed sign-in the next try waits, longer after each; after five the account is locked
// for a while, the right password included, until an administrator enables it again.
TEST_F(WorkbenchAccessTest, failedSignInsAreSlowedAndThenLockTheAccount)
{
    WorkbenchSettings slowed = WorkbenchServer::quickSettings();
    slowed.signIn.firstWait = std::chrono::seconds(2);
    {
        WorkbenchServer server(m_directory.file("slowed.sqlite"), slowed);
        server.addAccount("王药师", "pharmacist");
        Browser browser(server.port());
        EXPECT_EQ(browser.signIn("王药师", "wrong password")->status, 401);
        const auto waiting = browser.signIn("王药师");
        ASSERT_TRUE(waiting);
        EXPECT_EQ(waiting->status, 429);
        EXPECT_GE(bodyOf(waiting)["retryAfter"].get<int>(), 1);
        EXPECT_EQ(slowed.signIn.waitAfter(2), std::chrono::seconds(4));
        EXPECT_EQ(slowed.signIn.waitAfter(20), slowed.signIn.longestWait);
    }

    WorkbenchServer server(url());
    server.addAccount("王药师", "pharmacist");
    Browser browser(server.port());
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(browser.signIn("王药师", "wrong password " + std::to_string(i))->status, 401);
    }
    const auto locking = browser.signIn("王药师", "wrong password 5");
    ASSERT_TRUE(locking);
    EXPECT_EQ(locking->status, 429);
    EXPECT_EQ(bodyOf(locking)["error"], "登录失败次数过多，账户已暂时锁定，请 15 分钟后再试");
    const auto locked = browser.signIn("王药师");
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->status, 429) << locked->body;
    EXPECT_GT(bodyOf(locked)["retryAfter"].get<int>(), 14 * 60);
    EXPECT_THAT(eventKinds(server, "王药师"), ::testing::Contains("locked"));

    server.accounts().setDisabled("王药师", false); // `pylo-serve user enable`
    EXPECT_EQ(browser.signIn("王药师")->status, 200);
}

// A session ends after its idle time, and when its account signs out or is disabled.
TEST_F(WorkbenchAccessTest, aSessionEndsWhenIdleSignedOutOrDisabled)
{
    WorkbenchSettings settings = WorkbenchServer::quickSettings();
    settings.sessionIdle = std::chrono::seconds(4);
    WorkbenchServer server(url(), settings);
    server.addAccount("王药师", "pharmacist");
    server.addAccount("李药师", "pharmacist");
    server.addAccount("张药师", "pharmacist");

    Browser idle(server.port());
    ASSERT_EQ(idle.signIn("王药师")->status, 200);
    // In use, it lasts beyond its idle time; each pause leaves a busy machine seconds to spare.
    auto lastUsed = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_EQ(idle.get("/v1/workbench/queue")->status, 200);
        lastUsed = std::chrono::steady_clock::now();
    }
    std::this_thread::sleep_until(lastUsed + std::chrono::milliseconds(4200));
    const auto expired = idle.get("/v1/workbench/queue");
    EXPECT_EQ(expired->status, 401);
    EXPECT_EQ(bodyOf(expired)["error"], "未登录或会话已过期");

    Browser leaving(server.port());
    ASSERT_EQ(leaving.signIn("李药师")->status, 200);
    const auto out = leaving.remove("/v1/workbench/session");
    EXPECT_EQ(out->status, 204);
    EXPECT_THAT(out->get_header_value("Set-Cookie"), HasSubstr("Max-Age=0"));
    EXPECT_EQ(leaving.get("/v1/workbench/session")->status, 401);

    Browser disabled(server.port());
    ASSERT_EQ(disabled.signIn("张药师")->status, 200);
    server.accounts().setDisabled("张药师", true);
    EXPECT_EQ(disabled.get("/v1/workbench/session")->status, 401);
}

// Requests that change something need the session's CSRF token and, when the browser names the
// origin, this service's own; each route needs its role; nothing opens without a session.
TEST_F(WorkbenchAccessTest, forgedForeignAndWrongRoleRequestsAreRefused)
{
    WorkbenchServer server(url());
    server.addAccount("王药师", "pharmacist");
    server.addAccount("审计员", "auditor");
    const std::string id = server.review(severeReview());
    const std::string hold = "/v1/workbench/records/" + id + "/hold";

    Browser pharmacist(server.port());
    ASSERT_EQ(pharmacist.signIn("王药师")->status, 200);
    const std::string csrf = pharmacist.csrf();
    const struct
    {
        const char* what;
        std::string csrf;
        std::string origin;
        int status;
    } cases[] = { { "no CSRF token", "", "", 403 },
                  { "a wrong CSRF token", std::string(csrf.size(), '0'), "", 403 },
                  { "another site", csrf, "https://evil.example", 403 },
                  { "another port", csrf, "http://127.0.0.1:1", 403 },
                  { "the page itself", csrf, "http://127.0.0.1:" + std::to_string(server.port()), 200 },
                  { "no Origin (not a browser's cross-site request)", csrf, "", 200 } };
    for (const auto& example : cases) {
        pharmacist.setCsrf(example.csrf);
        pharmacist.setOrigin(example.origin);
        const auto answer = pharmacist.post(hold);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, example.status) << example.what << ": " << answer->body;
    }

    Browser foreign(server.port());
    foreign.setOrigin("https://evil.example");
    EXPECT_EQ(foreign.signIn("王药师")->status, 403);

    Browser nobody(server.port());
    for (const char* path :
         { "/v1/workbench/session", "/v1/workbench/queue", "/v1/workbench/stats", "/v1/workbench/return-reasons" }) {
        EXPECT_EQ(nobody.get(path)->status, 401) << path;
    }
    nobody.setCookie("pylo_session=" + std::string(64, 'a'));
    EXPECT_EQ(nobody.get("/v1/workbench/queue")->status, 401);
    // The review token opens the reviews, not the workbench.
    EXPECT_EQ(server.his()->Get("/v1/workbench/queue")->status, 401);

    Browser auditor(server.port());
    ASSERT_EQ(auditor.signIn("审计员")->status, 200);
    EXPECT_EQ(auditor.get("/v1/workbench/queue")->status, 403);
    EXPECT_EQ(auditor.post(hold)->status, 403);
    EXPECT_EQ(auditor.get("/v1/workbench/stats")->status, 200);
    pharmacist.setOrigin("");
    pharmacist.setCsrf(csrf);
    EXPECT_EQ(pharmacist.get("/v1/workbench/stats")->status, 403);
}

// The page's files are served with the headers that keep scripts to the service's own, and only
// from the web root: no request leaves it, however it is spelt.
TEST_F(WorkbenchAccessTest, thePageIsServedFromItsRootAndNothingBeyond)
{
    const auto root = m_directory.path() / "web";
    std::filesystem::create_directories(root / "vendor");
    std::ofstream(root / "index.html") << "<!doctype html><title>审方工作台</title>";
    std::ofstream(root / "vendor" / "chart.min.js") << "/* chart */";
    std::ofstream(root / "notes.exe") << "MZ";
    std::ofstream(m_directory.path() / "secret.txt") << "patient data";
    std::filesystem::create_symlink(m_directory.path() / "secret.txt", root / "outside.txt");
    std::filesystem::create_symlink(root / "index.html", root / "inside.html");
    WorkbenchSettings settings = WorkbenchServer::quickSettings();
    settings.webRoot = root.string();
    WorkbenchServer server(url(), settings);

    const auto fetch = [&](const std::string& target) {
        RawClient client(server.port());
        client.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        return client.receiveAll();
    };
    const std::string page = fetch("/workbench/");
    EXPECT_THAT(page, HasSubstr("HTTP/1.1 200"));
    EXPECT_THAT(page, HasSubstr("Content-Type: text/html; charset=utf-8"));
    EXPECT_THAT(page, HasSubstr("Cache-Control: no-cache"));
    EXPECT_THAT(page, HasSubstr("Content-Security-Policy: default-src 'self'; script-src 'self'; style-src 'self'"));
    EXPECT_THAT(page, HasSubstr("frame-ancestors 'none'"));
    EXPECT_THAT(page, HasSubstr("X-Content-Type-Options: nosniff"));
    EXPECT_THAT(page, HasSubstr("X-Frame-Options: DENY"));
    EXPECT_THAT(page, HasSubstr("Referrer-Policy: no-referrer"));
    EXPECT_THAT(page, HasSubstr("审方工作台"));
    EXPECT_THAT(fetch("/workbench/vendor/chart.min.js"), HasSubstr("Content-Type: text/javascript"));
    EXPECT_THAT(fetch("/workbench/inside.html"), HasSubstr("HTTP/1.1 200"));
    EXPECT_THAT(fetch("/workbench"), HasSubstr("Location: workbench/"));

    for (const std::string& target : std::vector<std::string> {
             "/workbench/../secret.txt", "/workbench/%2e%2e/secret.txt", "/workbench/%2E%2E%2Fsecret.txt",
             "/workbench/vendor/../../secret.txt", "/workbench/vendor/%2e%2e/%2e%2e/secret.txt",
             "/workbench//" + (m_directory.path() / "secret.txt").string(),
             "/workbench/%2F" + (m_directory.path() / "secret.txt").string().substr(1), "/workbench/outside.txt",
             "/workbench/.%2e/secret.txt", "/workbench/notes.exe", "/workbench/missing.js", "/workbench/vendor" }) {
        const std::string answer = fetch(target);
        EXPECT_THAT(answer, HasSubstr("HTTP/1.1 404")) << target;
        EXPECT_THAT(answer, Not(HasSubstr("patient data"))) << target;
        EXPECT_THAT(answer, HasSubstr("Content-Security-Policy:")) << target;
    }
    EXPECT_THAT(fetch("/v1/workbench/queue"), HasSubstr("X-Frame-Options: DENY")); // a refusal carries them too
}

} // namespace
} // namespace pylo::serve::test
