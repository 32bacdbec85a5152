#pragma once

#include <functional>
#include <iosfwd>
#include <string>

namespace pylo::screen {

class ScreeningSession;

struct BatchStreams
{
    std::istream& in;
    std::ostream& out;
    std::ostream& err; // progress
};

enum class BatchOutcome
{
    AllScreened,
    SomeLinesBad, // at least one line was not a review that could run
    SomeReviewsFailed, // at least one review failed on an error, which went to the log
    OutputFailed // a write failed: the batch stopped there
};

// Screens one review per input line (the group review's JSON) and writes one
// JSON result per line in input order: the review with its "line" number, or
// {"line": n, "error": "..."} for a line that could not be reviewed. Lines are
// screened on every core, each thread with a connection of its own sharing the
// session's tables. `logError` receives each review failure, in line order.
// A line longer than kMaxReviewInputBytes is skipped unread and answered with
// an error; memory stays bounded by that limit. When the output cannot be
// written (a full disk, a reader that has gone) the batch stops.
BatchOutcome runBatch(ScreeningSession& session, const std::string& databasePath, BatchStreams streams,
                      const std::function<void(const std::string&)>& logError);

} // namespace pylo::screen
