// Who may use the workbench: sign-in, its slowing and locking, sessions that end, requests from
// other sites, roles, and the page's files that never leave their directory.
#include "RawClient.h"
#include "WorkbenchServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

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

// Runs its function when it goes.
struct OnExit
{
    std::function<void()> run;
    ~OnExit() { run(); }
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

// After a failed sign-in the name's next try waits, longer after each, from whichever address;
// after five failures from one address the name is locked there for a while, the right password
// included, until an administrator enables the account. The pharmacist at another address still
// signs in: nobody can lock a pharmacist out from elsewhere.
TEST_F(WorkbenchAccessTest, failedSignInsAreSlowedAndThenLockTheNameAtThatAddressOnly)
{
    const SignInRules documented; // 1 s after the first failure, doubled after each further one up to 16 s
    const struct
    {
        long long failures;
        long long seconds;
    } waits[] = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 4, 8 }, { 5, 16 }, { 20, 16 } };
    for (const auto& wait : waits) {
        EXPECT_EQ(documented.waitAfter(wait.failures), std::chrono::seconds(wait.seconds)) << wait.failures;
    }

    WorkbenchSettings slowed = WorkbenchServer::quickSettings();
    slowed.signIn.firstWait = std::chrono::seconds(30);
    slowed.signIn.longestWait = std::chrono::seconds(30);
    {
        WorkbenchServer server(m_directory.file("slowed.sqlite"), slowed);
        server.addAccount("王药师", "pharmacist");
        Browser browser(server.port());
        EXPECT_EQ(browser.signIn("王药师", "wrong password")->status, 401);
        for (const std::string from : { "127.0.0.1", "127.0.0.2" }) {
            const auto waiting = Browser(server.port(), from).signIn("王药师");
            ASSERT_TRUE(waiting);
            EXPECT_EQ(waiting->status, 429) << from;
            EXPECT_GE(bodyOf(waiting)["retryAfter"].get<int>(), 29) << from;
        }
    }

    WorkbenchServer server(url());
    server.addAccount("王药师", "pharmacist");
    Browser attacker(server.port(), "127.0.0.2");
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(attacker.signIn("王药师", "wrong password " + std::to_string(i))->status, 401);
    }
    const auto locking = attacker.signIn("王药师", "wrong password 5");
    ASSERT_TRUE(locking);
    EXPECT_EQ(locking->status, 429);
    EXPECT_EQ(bodyOf(locking)["error"], "登录失败次数过多，账户已暂时锁定，请 15 分钟后再试");
    const auto locked = attacker.signIn("王药师");
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->status, 429) << locked->body;
    EXPECT_GT(bodyOf(locked)["retryAfter"].get<int>(), 14 * 60);
    const auto events = server.accounts().events(100);
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const AccountEvent& event) {
        return event.kind == "locked" && event.client == "127.0.0.2";
    }));

    Browser pharmacist(server.port());
    EXPECT_EQ(pharmacist.signIn("王药师")->status, 200);
    EXPECT_EQ(attacker.signIn("王药师")->status, 429); // her sign-in lifts no other address's lock
    server.accounts().setDisabled("王药师", false); // `pylo-serve user enable`
    EXPECT_EQ(attacker.signIn("王药师")->status, 200);
}

// What a client learns from trying a name again and again: a known name, an unknown one and a
// disabled account get the same answers, the waits and the lock included. One client makes every
// try, so that the wait after a failure shows.
TEST_F(WorkbenchAccessTest, aKnownAnUnknownAndADisabledNameGetTheSameAnswersTryAfterTry)
{
    using Answer = std::pair<int, std::string>; // the status and the error text
    const auto answersTo = [](WorkbenchServer& server, const std::string& name, int tries) {
        Browser browser(server.port());
        std::vector<Answer> answers;
        for (int i = 0; i < tries; ++i) {
            const auto answer = browser.signIn(name, "wrong password");
            answers.emplace_back(answer ? answer->status : 0, answer ? bodyOf(answer).value("error", "") : "");
        }
        return answers;
    };
    const struct
    {
        const char* what;
        std::chrono::seconds firstWait;
        int tries;
        std::vector<int> statuses; // of the known name
    } cases[] = {
        { "tried again at once after a failure", std::chrono::seconds(30), 3, { 401, 429, 429 } },
        { "tried until locked", std::chrono::seconds(0), 6, { 401, 401, 401, 401, 429, 429 } },
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.what);
        WorkbenchSettings settings = WorkbenchServer::quickSettings();
        settings.signIn.firstWait = example.firstWait;
        settings.signIn.longestWait = std::max(example.firstWait, settings.signIn.longestWait);
        WorkbenchServer server(m_directory.file(std::to_string(example.tries) + ".sqlite"), settings);
        server.addAccount("王药师", "pharmacist");
        server.addAccount("停用药师", "pharmacist");
        server.accounts().setDisabled("停用药师", true);

        const std::vector<Answer> known = answersTo(server, "王药师", example.tries);
        std::vector<int> statuses;
        for (const auto& answer : known) {
            statuses.push_back(answer.first);
        }
        EXPECT_EQ(statuses, example.statuses);
        EXPECT_EQ(answersTo(server, "无此人", example.tries), known);
        EXPECT_EQ(answersTo(server, "停用药师", example.tries), known);
    }
}

// A sign-in's password check runs on threads of its own: sign-ins that hold every one of them, and
// one more waiting, leave the review threads free for the reviews.
TEST_F(WorkbenchAccessTest, signInsNeverTakeTheReviewThreads)
{
    std::mutex mutex;
    std::condition_variable changed;
    int checking = 0;
    bool released = false;
    WorkbenchSettings settings = WorkbenchServer::quickSettings();
    settings.signIn.threads = 2; // as many as the review threads of the test's server
    settings.beforePasswordCheck = [&] {
        std::unique_lock lock(mutex);
        ++checking;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(120), [&] { return released; });
    };
    WorkbenchServer server(url(), settings);
    server.addAccount("王药师", "pharmacist");
    const auto release = [&] {
        {
            const std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    };
    std::vector<std::future<int>> signIns;
    // Declared after the sign-ins, so released before they are waited for, whichever assertion fails.
    const OnExit releaseOnEveryPath { release };
    for (int i = 0; i < 3; ++i) {
        signIns.push_back(std::async(std::launch::async, [&] {
            const auto answer = Browser(server.port()).signIn("王药师");
            return answer ? answer->status : 0;
        }));
    }
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return checking == 2; }));
    }
    auto his = server.his();
    his->set_read_timeout(std::chrono::seconds(20));
    const auto review = his->Post("/v1/reviews/group", severeReview(), "application/json");
    ASSERT_TRUE(review) << "no review was answered while sign-ins were being checked";
    EXPECT_EQ(review->status, 200);
    release();
    for (auto& signIn : signIns) {
        EXPECT_EQ(signIn.get(), 200);
    }
}

// One client address may send only so many sign-ins, whatever the names, before it waits; the
// password of one past them is never checked. Another address has sign-ins of its own.
TEST_F(WorkbenchAccessTest, oneAddressMaySendOnlySoManySignInsWhateverTheNames)
{
    std::atomic<int> checks = 0;
    WorkbenchSettings settings = WorkbenchServer::quickSettings();
    settings.signIn.addressBurst = 3;
    settings.signIn.addressRefill = std::chrono::hours(1);
    settings.beforePasswordCheck = [&] {
        ++checks;
    };
    WorkbenchServer server(url(), settings);
    server.addAccount("王药师", "pharmacist");

    for (const std::string name : { "王药师", "无此人", "另一人" }) {
        EXPECT_EQ(Browser(server.port()).signIn(name, "wrong password")->status, 401) << name;
    }
    const auto paced = Browser(server.port()).signIn("王药师"); // the right password, past the pace
    ASSERT_TRUE(paced);
    EXPECT_EQ(paced->status, 429) << paced->body;
    const std::string retryAfter = paced->get_header_value("Retry-After");
    ASSERT_FALSE(retryAfter.empty());
    EXPECT_GE(std::stoi(retryAfter), 3500);
    EXPECT_EQ(bodyOf(paced)["retryAfter"], std::stoi(retryAfter));
    EXPECT_EQ(checks, 3);
    EXPECT_EQ(Browser(server.port(), "127.0.0.2").signIn("王药师")->status, 200);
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
