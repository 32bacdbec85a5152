#pragma once

#include "RecordStore.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>

namespace pylo::serve {

struct WriterSettings
{
    std::size_t queueLimit = 10000; // records waiting, the batch being written included
    std::size_t batchSize = 200; // records written in one transaction
    // How long the writer waits for a batch to fill before it writes a smaller one.
    // A transaction costs the same for one record as for many; nobody waits for them
    // (a caller that does, through waitWritten, has them written at once).
    std::chrono::milliseconds gatherFor { 50 };
    std::chrono::milliseconds retryFirst { 100 }; // the wait after a failure, doubled up to retryMost
    std::chrono::milliseconds retryMost { 2000 };
    std::optional<int> keepDays; // records older than this are removed, at start and then every removeOldEvery
    std::chrono::milliseconds removeOldEvery { std::chrono::hours(1) };
    std::function<void(const std::string&)> warn; // notes for the operator; from the writer's thread
};

// What the writer has done so far.
struct WriterCounts
{
    std::size_t queued = 0;
    std::uint64_t written = 0;
    std::uint64_t lost = 0; // the queue was full
    std::uint64_t refused = 0; // the queue was full and the review answered 503 instead
    bool storeAvailable = true;
    std::string lastError; // of the store, while it is unavailable
};

// Writes review records behind the answers: a bounded queue and a thread that
// writes it in batches, one transaction each. When the store fails, the
// records wait and the batch is tried again until the store is back; when the
// queue is full, a record is lost, counted and logged (or refused, when the
// caller must not lose one).
class RecordWriter
{
public:
    // `open` opens the store; it is called again after a failure. With the
    // store out of reach at start the writer starts anyway and keeps trying.
    RecordWriter(std::function<std::unique_ptr<RecordStore>()> open, WriterSettings settings);
    ~RecordWriter(); // as stop(0)
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Queues a record. False when the queue is full: with `mayLose`, the record
    // is then lost, counted and logged; without it, only counted as refused.
    bool submit(ReviewRecord record, bool mayLose);
    // Waits, up to `limit`, until the record is no longer waiting to be written.
    // False when it still is.
    bool waitWritten(const std::string& id, std::chrono::milliseconds limit);
    // Waits, up to `limit`, until nothing is queued. False when something still is.
    bool waitDrained(std::chrono::milliseconds limit);
    WriterCounts counts() const;
    // Writes what is queued, for at most `limit`, then ends the thread; what
    // is still queued then is lost, counted and logged. Returns how many were lost.
    std::size_t stop(std::chrono::milliseconds limit);

private:
    void run();
    bool writeBatch(std::unique_ptr<RecordStore>& store);
    void removeOld(RecordStore& store);
    void warn(const std::string& message);

    std::function<std::unique_ptr<RecordStore>()> m_open;
    WriterSettings m_settings;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<ReviewRecord> m_queue;
    std::unordered_set<std::string> m_queuedIds;
    std::size_t m_waitingCallers = 0; // in waitWritten or waitDrained: no gathering then
    std::uint64_t m_written = 0;
    std::uint64_t m_lost = 0;
    std::uint64_t m_refused = 0;
    bool m_available = true;
    std::string m_lastError;
    bool m_stopping = false;
    std::chrono::steady_clock::time_point m_stopBy;
    std::thread m_thread;
};

// The current time in UTC, ISO 8601 to the millisecond: "2026-12-15T21:17:48.123Z".
std::string recordTime();
std::string recordTime(std::chrono::system_clock::time_point time);
// A time as recordTime writes it; nullopt for another text.
std::optional<std::chrono::system_clock::time_point> parseRecordTime(const std::string& text);
// A new UUID of version 7: the time in milliseconds, then 74 random bits; ids made later sort later.
std::string newUuid();

} // namespace pylo::serve
