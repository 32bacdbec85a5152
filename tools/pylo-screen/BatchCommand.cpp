#include "BatchCommand.h"

#include "JsonWriter.h"
#include "ReviewJson.h"
#include "ReviewRequest.h"
#include "ScreeningSession.h"
#include "data/DataError.h"
#include "engine/ReviewBuilder.h"

#include <algorithm>
#include <chrono>
#include <iomanip>
#include <istream>
#include <ostream>
#include <thread>

namespace pylo::screen {

namespace {

using Clock = std::chrono::steady_clock;

// Lines are read and written in chunks; the threads share each chunk.
constexpr std::size_t kChunkLines = 2048;

struct LineResult
{
    std::string json;
    BatchOutcome outcome = BatchOutcome::AllScreened;
    std::string logMessage; // set when a review failed on an error
};

LineResult errorLine(std::size_t lineNumber, const std::string& message, BatchOutcome outcome)
{
    JsonWriter writer(false);
    writer.beginObject();
    writer.key("line");
    writer.value(static_cast<std::int64_t>(lineNumber));
    writer.key("error");
    writer.value(message);
    writer.endObject();
    return { writer.text(), outcome, outcome == BatchOutcome::SomeReviewsFailed ? message : std::string() };
}

LineResult screenLine(ScreeningSession& session, std::size_t lineNumber, const std::string& line)
{
    std::string problem;
    auto request = parseGroupRequest(line, problem);
    if (!request) {
        return errorLine(lineNumber, problem, BatchOutcome::SomeLinesBad);
    }
    if (exceedsReviewLimits(*request)) {
        return errorLine(lineNumber, kTooManyDrugs, BatchOutcome::SomeLinesBad);
    }
    try {
        if (auto missing = session.fillMissingNames(*request)) {
            return errorLine(lineNumber, *missing, BatchOutcome::SomeLinesBad);
        }
        const engine::Review review = engine::GroupCheck(session.data(), request->input, request->docLevel);
        JsonWriter writer(false);
        writeReview(writer, review, lineNumber);
        LineResult result { writer.text(), BatchOutcome::AllScreened, {} };
        if (review.error) {
            result.outcome = BatchOutcome::SomeReviewsFailed;
            result.logMessage = *review.error;
        }
        return result;
    } catch (const std::exception& e) {
        // A failure of the reference data ends this review only; the batch goes on.
        return errorLine(lineNumber, e.what(), BatchOutcome::SomeReviewsFailed);
    }
}

class Progress
{
public:
    explicit Progress(std::ostream& err)
        : m_err(err)
        , m_start(Clock::now())
        , m_lastShown(m_start)
    {
    }

    void update(std::size_t done, bool last)
    {
        const auto now = Clock::now();
        if (!last && now - m_lastShown < std::chrono::seconds(1)) {
            return;
        }
        m_lastShown = now;
        const double seconds = std::chrono::duration<double>(now - m_start).count();
        const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
        m_err << "\rpylo-screen: " << done << " reviews, " << std::fixed << std::setprecision(0) << rate << " reviews/s"
              << (last ? "\n" : "") << std::flush;
    }

private:
    std::ostream& m_err;
    Clock::time_point m_start;
    Clock::time_point m_lastShown;
};

} // namespace

BatchOutcome runBatch(ScreeningSession& session, const std::string& databasePath, BatchStreams streams,
                      const std::function<void(const std::string&)>& logError)
{
    const unsigned threadCount = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::unique_ptr<ScreeningSession>> helpers;
    for (unsigned t = 1; t < threadCount; ++t) {
        helpers.push_back(std::make_unique<ScreeningSession>(databasePath, session.tables()));
    }

    BatchOutcome outcome = BatchOutcome::AllScreened;
    Progress progress(streams.err);
    std::size_t lineNumber = 0;
    std::vector<std::string> lines;
    std::vector<LineResult> results;
    while (streams.in) {
        lines.clear();
        std::string line;
        while (lines.size() < kChunkLines && std::getline(streams.in, line)) {
            lines.push_back(std::move(line));
        }
        if (lines.empty()) {
            break;
        }
        results.assign(lines.size(), {});
        // Thread t screens lines t, t + threadCount, ...; results keep their places.
        const auto screenShare = [&](ScreeningSession& own, unsigned t) {
            for (std::size_t i = t; i < lines.size(); i += threadCount) {
                results[i] = screenLine(own, lineNumber + i + 1, lines[i]);
            }
        };
        std::vector<std::jthread> threads;
        for (unsigned t = 1; t < threadCount; ++t) {
            threads.emplace_back(screenShare, std::ref(*helpers[t - 1]), t);
        }
        screenShare(session, 0);
        threads.clear(); // joins

        for (const auto& result : results) {
            streams.out << result.json << '\n';
            if (!result.logMessage.empty()) {
                logError(result.logMessage);
            }
            outcome = std::max(outcome, result.outcome);
        }
        lineNumber += lines.size();
        progress.update(lineNumber, false);
    }
    streams.out.flush();
    progress.update(lineNumber, true);
    return outcome;
}

} // namespace pylo::screen
