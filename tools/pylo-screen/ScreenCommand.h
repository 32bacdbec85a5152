#pragma once

#include <functional>
#include <iosfwd>
#include <string>

namespace pylo::engine {
struct Review;
}

namespace pylo::screen {

enum ExitCode : int
{
    kExitOk = 0,
    kExitBadInput = 2,
    kExitDatabaseUnavailable = 3,
    kExitReviewFailed = 4
};

struct ScreenStreams
{
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
};

// Where the command finds its files; the program passes the real places,
// tests their own.
struct ScreenPlaces
{
    std::string exeDirectory; // with a trailing '/'
    std::string errorLogPath;
    // Writes the summary report of a review as a PDF file: empty on success,
    // else the reason. Without one, --pdf is refused.
    std::function<std::string(const engine::Review&, const std::string& path)> writeSummaryPdf;
    // Told of the temporary output file while it exists (nullptr once it is
    // gone or renamed), so that an interrupted program can remove it.
    std::function<void(const char* path)> watchTemporaryFile;
};

ScreenPlaces defaultScreenPlaces();

// Runs `pylo-screen` with its command line (argv[0] is the program name).
int runScreenCommand(int argc, const char* const* argv, ScreenStreams streams, const ScreenPlaces& places);

} // namespace pylo::screen
