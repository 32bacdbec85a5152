/*
 * Runs a batch as a pipeline: while the threads screen the current chunk of lines, the calling
 * thread writes the results of the chunk before it and reads the next one. The two sides work on
 * separate vectors, so these need no lock; they meet once per chunk at screening.get(), after
 * which the vectors are swapped. A line passes from readLine through screenLine to a LineResult,
 * whose place in the vector fixes its place in the output. Bad lines and failed reviews still give
 * a JSON line each and raise the outcome, while a failed write ends the loop.
 */
#include "BatchCommand.h"

#include "JsonWriter.h"
#include "ReviewJson.h"
#include "ReviewRequest.h"
#include "ScreeningSession.h"
#include "data/DataError.h"
#include "engine/ReviewBuilder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <iomanip>
#include <istream>
#include <ostream>
#include <thread>

namespace pylo::screen {

namespace {

using Clock = std::chrono::steady_clock;

// Lines are read and written in chunks; the threads share each chunk. A chunk
// of long lines ends early, so that the two chunks in flight stay small.
constexpr std::size_t kChunkLines = 1024;
// The total is tested before each read, so a chunk can pass this mark by one line; it stays below
// five times kMaxReviewInputBytes.
constexpr std::size_t kChunkBytes = 4 * kMaxReviewInputBytes;

// A line as read: its text, or the mark that it was too long to hold.
struct InputLine
{
    std::string text;
    bool tooLong = false;
};

// Reads one line without its line feed. The part of a line beyond `limit`
// is skipped, not held. False at the end of the input.
bool readLine(std::istream& in, InputLine& line, std::size_t limit)
{
    line.text.clear();
    line.tooLong = false;
    std::streambuf& buffer = *in.rdbuf();
    bool any = false;
    for (;;) {
        const auto c = buffer.sbumpc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            // A last line without a line feed still counts: "a\nb" gives two lines, "a\n" gives
            // one.
            return any;
        }
        any = true;
        if (c == '\n') {
            return true;
        }
        if (line.tooLong) {
            continue;
        }
        // Tested before the byte is added, so a line of exactly `limit` bytes is kept and one more
        // byte makes it too long.
        if (line.text.size() == limit) {
            line.tooLong = true;
            // Swapping with an empty string gives the memory back, which clear() need not do.
            std::string().swap(line.text);
            continue;
        }
        line.text.push_back(static_cast<char>(c));
    }
}

struct LineResult
{
    std::string json;
    BatchOutcome outcome = BatchOutcome::AllScreened;
    std::string logMessage; // set when a review failed on an error
};

// The message goes into the JSON in either case; it is copied to logMessage only for
// SomeReviewsFailed, so a malformed line does not reach logError.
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

// Stops at the first check that fails. The item limits are tested before the session is used, so a
// line refused up to there never reaches it.
LineResult screenLine(ScreeningSession& session, std::size_t lineNumber, const InputLine& line)
{
    if (line.tooLong) {
        return errorLine(lineNumber, tooLargeMessage("the review"), BatchOutcome::SomeLinesBad);
    }
    std::string problem;
    auto request = parseGroupRequest(line.text, problem);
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
        // A review that ends with an error of its own is still written whole, unlike a thrown
        // exception, which leaves just an error line.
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
        // m_lastShown begins at the start time, so a batch shorter than a second shows only its
        // final figure, which skips this limit.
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
    // Starts at 1 because the caller's session serves one thread itself: 8 cores give 7 helpers.
    for (unsigned t = 1; t < threadCount; ++t) {
        helpers.push_back(std::make_unique<ScreeningSession>(databasePath, session.tables()));
    }
    // Every thread takes the next unscreened line of the chunk; results keep their places.
    const auto screenChunk
        = [&](const std::vector<InputLine>& lines, std::size_t firstLine, std::vector<LineResult>& results) {
              results.assign(lines.size(), {});
              std::atomic<std::size_t> next { 0 };
              const auto work = [&](ScreeningSession& own) {
                  // next++ hands each index to one thread, so no two write the same result. Line
                  // numbers count from 1: with firstLine 1024 and i 0 the number is 1025.
                  for (std::size_t i = next++; i < lines.size(); i = next++) {
                      results[i] = screenLine(own, firstLine + i + 1, lines[i]);
                  }
              };
              std::vector<std::jthread> threads;
              for (auto& helper : helpers) {
                  threads.emplace_back(work, std::ref(*helper));
              }
              // The calling thread takes lines too. Leaving the scope joins the jthreads, so the
              // chunk is complete when screenChunk returns.
              work(session);
          };
    const auto readChunk = [&](std::vector<InputLine>& lines) {
        lines.clear();
        std::size_t bytes = 0;
        InputLine line;
        while (lines.size() < kChunkLines && bytes < kChunkBytes && readLine(streams.in, line, kMaxReviewInputBytes)) {
            bytes += line.text.size();
            lines.push_back(std::move(line));
        }
        return !lines.empty();
    };

    BatchOutcome outcome = BatchOutcome::AllScreened;
    Progress progress(streams.err);
    std::size_t linesDone = 0;
    bool outputFailed = false;
    // Returns false once the output cannot be written.
    const auto writeChunk = [&](const std::vector<LineResult>& results) {
        for (const auto& result : results) {
            streams.out << result.json << '\n';
            if (!result.logMessage.empty()) {
                logError(result.logMessage);
            }
            // Relies on the order of the BatchOutcome values: a failed review outranks a bad line,
            // and a later good line lowers nothing.
            outcome = std::max(outcome, result.outcome);
        }
        streams.out.flush();
        outputFailed = outputFailed || !streams.out;
        linesDone += results.size();
        progress.update(linesDone, false);
        return !outputFailed;
    };

    // One chunk is screened while the one before is written and the next is read.
    std::vector<InputLine> lines;
    std::vector<InputLine> nextLines;
    std::vector<LineResult> results;
    std::vector<LineResult> written;
    bool more = readChunk(lines);
    std::size_t firstLine = 0;
    while (more) {
        std::future<void> screening
            = std::async(std::launch::async, [&, first = firstLine] { screenChunk(lines, first, results); });
        // In the first round `written` is empty, so this call only flushes and updates the
        // progress.
        const bool writing = writeChunk(written);
        const bool nextMore = writing && readChunk(nextLines);
        // Waits for the threads before `lines` and `results` are touched again.
        screening.get();
        firstLine += lines.size();
        std::swap(written, results);
        std::swap(lines, nextLines);
        more = nextMore;
    }
    // The loop ends with the last chunk screened but not yet written.
    if (!outputFailed) {
        writeChunk(written);
    }
    progress.update(linesDone, true);
    return outputFailed ? BatchOutcome::OutputFailed : outcome;
}

} // namespace pylo::screen
