// `pylo-serve user`: accounts made and changed from the command line, the password only ever from
// a file; and the service started with the workbench's options.
#include "UserCommand.h"

#include "ServeCommand.h"
#include "ServeCommandRun.h"
#include "TestCertificate.h"
#include "WorkbenchServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sstream>

namespace pylo::serve::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct UserRun
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

UserRun user(std::vector<std::string> args)
{
    args.insert(args.begin(), "user");
    std::vector<const char*> argv;
    for (const auto& arg : args) {
        argv.push_back(arg.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    const int code = runUserCommand(static_cast<int>(argv.size()), argv.data(), out, err);
    return { code, out.str(), err.str() };
}

class UserCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::ofstream(m_passwordFile) << kPassword << "\n";
        std::ofstream(m_newPasswordFile) << "another pass 2\r\n";
    }
    std::unique_ptr<RecordStore> store() { return openRecordStore(m_records); }

    pylo::test::TempDirectory m_directory;
    const std::string m_records = m_directory.file("records.sqlite");
    const std::string m_passwordFile = m_directory.file("password");
    const std::string m_newPasswordFile = m_directory.file("new-password");
};

// An account is added with an Argon2id hash of the file's password, listed, disabled (its
// sessions end), enabled again and given a new password.
TEST_F(UserCommandTest, accountsAreAddedListedDisabledAndGivenNewPasswords)
{
    const UserRun added
        = user({ "add", "王药师", "--role", "pharmacist", "--password-file", m_passwordFile, "--records", m_records });
    ASSERT_EQ(added.exitCode, 0) << added.err;
    auto account = AccountStore(store()->connection()).find("王药师");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->role, "pharmacist");
    EXPECT_TRUE(account->passwordHash.starts_with("$argon2id$"));
    EXPECT_THAT(account->passwordHash, ::testing::Not(HasSubstr(kPassword)));
    EXPECT_TRUE(passwordMatches(kPassword, account->passwordHash));
    EXPECT_FALSE(passwordMatches(kPassword + "x", account->passwordHash));

    const UserRun again
        = user({ "add", "王药师", "--role", "auditor", "--password-file", m_passwordFile, "--records", m_records });
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_THAT(again.err, HasSubstr("there is already an account 王药师"));

    AccountStore(store()->connection()).addSession("digest", "王药师", "csrf", recordTime(), "127.0.0.1");
    EXPECT_EQ(user({ "disable", "王药师", "--records", m_records }).exitCode, 0);
    EXPECT_THAT(user({ "list", "--records", m_records }).out, HasSubstr("disabled"));
    EXPECT_FALSE(AccountStore(store()->connection()).session("digest"));
    EXPECT_EQ(user({ "enable", "王药师", "--records", m_records }).exitCode, 0);
    const UserRun listed = user({ "list", "--records", m_records });
    EXPECT_THAT(listed.out, HasSubstr("王药师"));
    EXPECT_THAT(listed.out, HasSubstr("active"));

    // A new password ends the account's sessions too.
    AccountStore(store()->connection()).addSession("digest-2", "王药师", "csrf", recordTime(), "127.0.0.1");
    EXPECT_EQ(user({ "password", "王药师", "--password-file", m_newPasswordFile, "--records", m_records }).exitCode, 0);
    account = AccountStore(store()->connection()).find("王药师");
    EXPECT_TRUE(passwordMatches("another pass 2", account->passwordHash)); // the line end is not part of it
    EXPECT_FALSE(AccountStore(store()->connection()).session("digest-2"));
    EXPECT_EQ(user({ "disable", "无此人", "--records", m_records }).exitCode, 1);

    // Each change is in the audit trail, made from the command line; the failed ones are not.
    std::vector<std::string> kinds;
    for (const auto& event : AccountStore(store()->connection()).events(100)) {
        EXPECT_EQ(event.account, "王药师");
        EXPECT_EQ(event.client, "command line");
        kinds.insert(kinds.begin(), event.kind);
    }
    EXPECT_EQ(
        kinds,
        (std::vector<std::string> { "account-added", "account-disabled", "account-enabled", "password-changed" }));
}

// A password never comes from the command line, and a password file that cannot be read, or
// holds none, stops the command with a message: nothing is added.
TEST_F(UserCommandTest, aPasswordOnlyComesFromAReadableFile)
{
    std::ofstream(m_directory.file("empty"));
    std::ofstream(m_directory.file("short")) << "abc\n";
    std::ofstream(m_directory.file("blank-line")) << "\nsecond line password\n";
    const struct
    {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        { { "--password", kPassword }, "--password" },
        { { "--password-file", m_passwordFile, kPassword }, "not expected" },
        { { "--password-file", m_passwordFile, "--pasword", kPassword }, "not expected" },
        { { "--password-file", m_directory.file("missing") }, "cannot read the password file" },
        { { "--password-file", m_directory.path().string() }, "cannot read the password file" },
        { { "--password-file", m_directory.file("empty") }, "is empty" },
        { { "--password-file", m_directory.file("blank-line") }, "is empty" },
        { { "--password-file", m_directory.file("short") }, "shorter than 8" },
        { {}, "--password-file" },
    };
    for (const auto& example : cases) {
        std::vector<std::string> args = { "add", "王药师", "--role", "pharmacist", "--records", m_records };
        args.insert(args.end(), example.args.begin(), example.args.end());
        const UserRun run = user(args);
        EXPECT_EQ(run.exitCode, kServeBadUsage) << example.message;
        EXPECT_THAT(run.err, HasSubstr(example.message));
        EXPECT_THAT(run.err, Not(HasSubstr(kPassword))) << "a password typed on the command line was repeated";
    }
    EXPECT_EQ(user({ "add", "王药师", "--role", "chief", "--password-file", m_passwordFile, "--records", m_records })
                  .exitCode,
              kServeBadUsage);
    EXPECT_EQ(user({ "list", "--records", "none" }).exitCode, kServeRecordsUnavailable);
    EXPECT_TRUE(AccountStore(store()->connection()).list().empty());
}

// The service started from its command line: the workbench's page from --web-root, the threshold,
// the idle time and the hospital's return reasons, an account made by `pylo-serve user`.
TEST_F(UserCommandTest, theServiceTakesTheWorkbenchOptions)
{
    blockServeSignals(); // every thread of this test leaves the signal to the service
    ASSERT_EQ(
        user({ "add", "王药师", "--role", "pharmacist", "--password-file", m_passwordFile, "--records", m_records })
            .exitCode,
        0);
    const auto web = m_directory.path() / "web";
    std::filesystem::create_directories(web);
    std::ofstream(web / "index.html") << "<!doctype html><title>审方工作台</title>";
    const std::string reasons = m_directory.file("reasons.json");
    std::ofstream(reasons) << R"([{"code": "dose", "display": "剂量过大"}])";
    ServeCommandRun run({ "--data", std::filesystem::path(kDemoDatabase).parent_path().string(), "--listen",
                          "127.0.0.1:0", "--records", m_records, "--web-root", web.string(), "--review-threshold",
                          "严重", "--session-idle-minutes", "5", "--return-reasons", reasons });
    const int servicePort = run.port();
    ASSERT_GT(servicePort, 0);

    httplib::Client his("127.0.0.1", servicePort);
    const auto moderate = his.Post("/v1/reviews/group", moderateReview(), "application/json");
    ASSERT_TRUE(moderate);
    ASSERT_EQ(moderate->status, 200);
    Browser browser(servicePort);
    const auto session = browser.signIn("王药师");
    ASSERT_TRUE(session);
    ASSERT_EQ(session->status, 200) << session->body;
    EXPECT_EQ(bodyOf(session)["idleMinutes"], 5);
    EXPECT_THAT(browser.get("/workbench/")->body, HasSubstr("审方工作台"));
    EXPECT_EQ(bodyOf(browser.get("/v1/workbench/return-reasons"))[0]["display"], "剂量过大");
    const std::string id = moderate->get_header_value("Pylo-Record-Id");
    // A record still queued is answered 503 after a wait: asked again until it is written.
    auto outcome = his.Get("/v1/records/" + id);
    for (int i = 0; i < 100 && (!outcome || outcome->status == 503); ++i) {
        outcome = his.Get("/v1/records/" + id);
    }
    EXPECT_EQ(bodyOf(outcome)["status"], "system-passed"); // 中等 is below 严重

    ASSERT_TRUE(run.signal(SIGTERM));
    EXPECT_EQ(run.exitCode(), kServeOk) << run.err();

    const std::vector<std::string> bad = { "pylo-serve", "--records", m_records, "--review-threshold", "严重些" };
    std::vector<const char*> argv;
    for (const auto& arg : bad) {
        argv.push_back(arg.c_str());
    }
    std::ostringstream badErr;
    EXPECT_EQ(runServeCommand(static_cast<int>(argv.size()), argv.data(), badErr), kServeBadUsage);
}

// Pharmacists who reach the service over HTTPS, through its own TLS or a proxy named by
// --public-url, get a Secure cookie; a change is taken only from the origin they reach it at.
TEST_F(UserCommandTest, overHttpsTheCookieIsSecureAndTheOriginIsTheOneReached)
{
    blockServeSignals();
    ASSERT_EQ(
        user({ "add", "王药师", "--role", "pharmacist", "--password-file", m_passwordFile, "--records", m_records })
            .exitCode,
        0);
    const TestCertificate certificate;
    const struct
    {
        std::string name;
        std::vector<std::string> options;
        bool tls;
        std::string ownOrigin; // "" : https://127.0.0.1:PORT
    } cases[] = {
        { "behind a proxy",
          { "--public-url", "https://pylo.example.org:8443/pylo" },
          false,
          "https://pylo.example.org:8443" },
        { "its own TLS",
          { "--tls-cert", certificate.certificateFile(), "--tls-key", certificate.keyFile() },
          true,
          "" },
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        std::vector<std::string> args = { "--data",    std::filesystem::path(kDemoDatabase).parent_path().string(),
                                          "--listen",  "127.0.0.1:0",
                                          "--records", m_records };
        args.insert(args.end(), example.options.begin(), example.options.end());
        ServeCommandRun run(args);
        const int port = run.port();
        ASSERT_GT(port, 0);
        const std::string address = "127.0.0.1:" + std::to_string(port);
        httplib::Client client((example.tls ? "https://" : "http://") + address);
        client.set_ca_cert_path(certificate.certificateFile());
        client.set_read_timeout(std::chrono::seconds(60));
        const std::string own = example.ownOrigin.empty() ? "https://" + address : example.ownOrigin;
        const std::string body = R"({"name": "王药师", "password": ")" + kPassword + R"("})";
        // The address it listens on, as plain HTTP: not where the pharmacists are.
        const auto refused
            = client.Post("/v1/workbench/session", { { "Origin", "http://" + address } }, body, "application/json");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 403) << refused->body;
        const auto signedIn = client.Post("/v1/workbench/session", { { "Origin", own } }, body, "application/json");
        ASSERT_TRUE(signedIn);
        ASSERT_EQ(signedIn->status, 200) << signedIn->body;
        EXPECT_THAT(signedIn->get_header_value("Set-Cookie"), HasSubstr("; Secure"));
    }
}

} // namespace
} // namespace pylo::serve::test
