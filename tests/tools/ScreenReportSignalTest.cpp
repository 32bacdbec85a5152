// pylo-screen ended by a signal while it writes a report leaves no file behind.

#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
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

// Waits for a file whose name holds "review.pdf" but is not it to be
// created in the directory, up to the deadline; true when one was.
bool awaitTemporaryFile(int watch, const std::chrono::steady_clock::time_point deadline)
{
    alignas(inotify_event) char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready { watch, POLLIN, 0 };
        if (::poll(&ready, 1, 100) <= 0) {
            continue;
        }
        const auto length = ::read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            const std::string name = event->len > 0 ? event->name : "";
            if (name != "review.pdf" && name.find("review.pdf") != std::string::npos) {
                return true;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return false;
}

TEST(ScreenReportSignal, AReportCutShortBySignalLeavesNoTemporaryFile)
{
    // The signal comes as soon as the temporary file is created. A run where
    // it came too late to matter (the report was already renamed into place,
    // or the program had ended) proves nothing and is tried again.
    int interrupted = 0;
    for (int attempt = 0; attempt < 5 && interrupted == 0; ++attempt) {
        test::TempDirectory directory;
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, directory.path().c_str(), IN_CREATE), 0);
        const pid_t child = startReport(directory.path());
        ASSERT_GT(child, 0);
        const bool seen = awaitTemporaryFile(watch, std::chrono::steady_clock::now() + std::chrono::seconds(120));
        ::kill(child, SIGTERM);
        ::close(watch);
        int status = 0;
        ::waitpid(child, &status, 0);
        const bool cutShort = seen && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM
            && !std::filesystem::exists(directory.path() / "review.pdf");
        if (cutShort) {
            ++interrupted;
            EXPECT_EQ(temporaryFile(directory.path()), "");
        }
    }
    EXPECT_EQ(interrupted, 1) << "the report was never caught while it was written";
}

} // namespace
} // namespace pylo::screen
