// pylo-screen ended by a signal while it writes a report leaves no file behind.

#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace pylo::screen {
namespace {

// Another name than the report's own holding "review.pdf": a temporary file.
std::string temporaryFile(const std::filesystem::path& directory)
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
        const std::string name = entry.path().filename().string();
        if (name != "review.pdf" && name.find("review.pdf") != std::string::npos) {
            return name;
        }
    }
    return {};
}

pid_t startReport(const std::filesystem::path& directory)
{
    const std::string sample = std::string(PYLO_DEMO_SOURCE_DIR) + "/sample-review.json";
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        if (::chdir(directory.c_str()) == 0) {
            ::execl(PYLO_SCREEN_BINARY, PYLO_SCREEN_BINARY, "group", "--input", sample.c_str(), "--pdf", "review.pdf",
                    static_cast<char*>(nullptr));
        }
        ::_exit(127);
    }
    return child;
}

TEST(ScreenReportSignal, AReportCutShortBySignalLeavesNoTemporaryFile)
{
    // The signal comes once the temporary file is seen; a run that ends
    // before it is seen proves nothing and is tried again.
    int interrupted = 0;
    for (int attempt = 0; attempt < 5 && interrupted == 0; ++attempt) {
        test::TempDirectory directory;
        const pid_t child = startReport(directory.path());
        ASSERT_GT(child, 0);
        int status = 0;
        bool ended = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            if (!temporaryFile(directory.path()).empty()) {
                ::kill(child, SIGTERM);
                break;
            }
            ended = ::waitpid(child, &status, WNOHANG) == child;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (!ended) {
            ::waitpid(child, &status, 0);
        }
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) {
            ++interrupted;
            EXPECT_EQ(temporaryFile(directory.path()), "");
        }
    }
    EXPECT_EQ(interrupted, 1) << "the report was never caught while it was written";
}

} // namespace
} // namespace pylo::screen
