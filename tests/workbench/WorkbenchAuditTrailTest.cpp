// The audit trail of the workbench: who signed in and out, from which client, and whom a proxy
// in front of the service says it forwarded for.
#include "WorkbenchServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pylo::serve::test {
namespace {

using ::testing::HasSubstr;

TEST(WorkbenchAuditTrailTest, signInAndSignOutNameTheClientAndWhomAProxyForwardedFor)
{
    const pylo::test::TempDirectory directory;
    WorkbenchServer server(directory.file("records.sqlite"));
    server.addAccount("王药师", "pharmacist");
    Browser browser(server.port());
    browser.setForwardedFor("203.0.113.7");
    const auto signedIn = browser.signIn("王药师");
    ASSERT_TRUE(signedIn);
    ASSERT_EQ(signedIn->status, 200) << signedIn->body;
    const auto signedOut = browser.remove("/v1/workbench/session");
    ASSERT_TRUE(signedOut);
    ASSERT_EQ(signedOut->status, 204) << signedOut->body;

    std::vector<std::string> kinds;
    for (const auto& event : server.accounts().events(100)) {
        EXPECT_EQ(event.account, "王药师");
        EXPECT_THAT(event.client, HasSubstr("127.0.0.1"));
        EXPECT_THAT(event.client, HasSubstr("203.0.113.7"));
        kinds.insert(kinds.begin(), event.kind);
    }
    EXPECT_EQ(kinds, (std::vector<std::string> { "sign-in", "sign-out" }));
}

} // namespace
} // namespace pylo::serve::test
