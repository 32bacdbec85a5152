/*
 * Takes review records from callers and stores them from a thread of its own, and makes the times
 * and ids such records carry. submit puts a record at the back of m_queue under m_mutex; run waits
 * for work, lets a batch gather and calls writeBatch, which takes records off the queue once the
 * store has accepted them. A failed write leaves them queued: run drops the connection, waits
 * longer after each failure and tries again. m_changed signals both ways, waking the writer for
 * new work and the callers of waitWritten and waitDrained after a batch.
 */
#include "RecordWriter.h"

#include "Secrets.h"

#include <array>
#include <cstdio>
#include <ctime>

namespace pylo::serve {

std::string recordTime(std::chrono::system_clock::time_point time)
{
    // Whole milliseconds are split into seconds and a remainder: 1700000000123 gives 1700000000
    // and 123, written as "2023-11-14T22:13:20.123Z". The fixed widths make such texts sort in
    // time order.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    std::tm parts {};
    gmtime_r(&seconds, &parts);
    std::array<char, 96> text {}; // room for any int, so that the compiler sees no truncation
    std::snprintf(text.data(), text.size(), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(millis % 1000));
    return text.data();
}

std::optional<std::chrono::system_clock::time_point> parseRecordTime(const std::string& text)
{
    std::tm parts {};
    int millis = 0;
    char zone = 0;
    // Eight fields must be read, the last being the character after the milliseconds. A text cut
    // short yields fewer, and one ending in "+08:00" puts '+' in zone; both give nullopt.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &millis, &zone)
            != 8
        || zone != 'Z') {
        return std::nullopt;
    }
    // tm counts years from 1900 and months from 0. timegm reads the parts as UTC, where mktime
    // would apply the machine's own zone.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return std::chrono::system_clock::from_time_t(timegm(&parts)) + std::chrono::milliseconds(millis);
}

std::string recordTime()
{
    return recordTime(std::chrono::system_clock::now());
}

std::string newUuid()
{
    std::array<unsigned char, 16> bytes {};
    // An id opens its record: the rest is from the system's generator, never a seeded engine
    // whose state a forked process or a few seen ids would give away.
    fillRandom(bytes.data(), bytes.size());
    // The first 48 bits are the time in milliseconds, so that new ids go to the end of
    // the indexes that hold them instead of to a random page of each.
    const auto millis = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    // Highest byte first, with shifts from 40 down to 0, so that comparing ids byte by byte
    // compares their times.
    for (std::size_t i = 0; i < 6; ++i) {
        bytes[i] = static_cast<unsigned char>(millis >> (8 * (5 - i)));
    }
    // The version and variant bits overwrite a few random ones and keep the rest: 0xAB becomes
    // 0x7B here, 0xFF becomes 0xBF in byte 8.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x70);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static const char* const kHex = "0123456789abcdef";
    std::string uuid;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            uuid += '-';
        }
        uuid += kHex[bytes[i] >> 4];
        uuid += kHex[bytes[i] & 0x0F];
    }
    return uuid;
}

RecordWriter::RecordWriter(std::function<std::unique_ptr<RecordStore>()> open, WriterSettings settings)
    : m_open(std::move(open))
    , m_settings(std::move(settings))
{
    // Started in the body, once the members that run uses at once are initialised.
    m_thread = std::thread([this] { run(); });
}

RecordWriter::~RecordWriter()
{
    stop(std::chrono::milliseconds(0));
}

// Calls the operator's function on whichever thread got here: the writer's, or that of a caller of
// submit or stop.
void RecordWriter::warn(const std::string& message)
{
    if (m_settings.warn) {
        m_settings.warn(message);
    }
}

bool RecordWriter::submit(ReviewRecord record, bool mayLose)
{
    std::unique_lock lock(m_mutex);
    if (m_queue.size() >= m_settings.queueLimit || m_stopping) {
        if (!mayLose) {
            ++m_refused;
            return false;
        }
        // Counted and copied under the lock, since the message goes out after unlocking and must
        // not hold up other callers.
        const std::uint64_t lost = ++m_lost;
        lock.unlock();
        warn("record " + record.id + " of " + record.route + " at " + record.at
             + " is lost: " + std::to_string(m_settings.queueLimit) + " records are waiting for the store ("
             + std::to_string(lost) + " lost so far)");
        return false;
    }
    // The id is copied before the next line moves the record away; waitWritten looks it up in this
    // set.
    m_queuedIds.insert(record.id);
    m_queue.push_back(std::move(record));
    // The writer sleeps until a first record comes, then gathers until a batch is full.
    const bool wakeWriter = m_queue.size() == 1 || m_queue.size() == m_settings.batchSize;
    lock.unlock();
    if (wakeWriter) {
        m_changed.notify_all();
    }
    return true;
}

// Raising m_waitingCallers and notifying ends the gathering in run, so the caller does not sit
// through gatherFor. True means that the id is not queued, which also holds for one never
// submitted.
bool RecordWriter::waitWritten(const std::string& id, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    ++m_waitingCallers;
    m_changed.notify_all();
    const bool written = m_changed.wait_for(lock, limit, [&] { return !m_queuedIds.contains(id); });
    --m_waitingCallers;
    return written;
}

bool RecordWriter::waitDrained(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    ++m_waitingCallers;
    m_changed.notify_all();
    const bool drained = m_changed.wait_for(lock, limit, [&] { return m_queue.empty(); });
    --m_waitingCallers;
    return drained;
}

WriterCounts RecordWriter::counts() const
{
    const std::lock_guard lock(m_mutex);
    return { m_queue.size(), m_written, m_lost, m_refused, m_available, m_lastError };
}

// Sets the deadline together with m_stopping, as run reads both under the lock, then joins without
// the lock, which run needs in order to finish. A second call, such as the destructor's after an
// explicit stop, finds no joinable thread and returns 0. The limit is checked between batches; a
// write under way is not interrupted.
std::size_t RecordWriter::stop(std::chrono::milliseconds limit)
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_thread.joinable()) {
            return 0;
        }
        m_stopping = true;
        m_stopBy = std::chrono::steady_clock::now() + limit;
    }
    m_changed.notify_all();
    m_thread.join();
    const std::lock_guard lock(m_mutex);
    const std::size_t left = m_queue.size();
    if (left > 0) {
        m_lost += left;
        warn(std::to_string(left) + " records were not written before the service stopped: the store "
             + (m_available ? "was too slow" : "was unavailable (" + m_lastError + ")") + "; they are lost");
        m_queue.clear();
        m_queuedIds.clear();
    }
    return left;
}

void RecordWriter::removeOld(RecordStore& store)
{
    if (!m_settings.keepDays) {
        return;
    }
    // With keepDays at 30 the cutoff lies 720 hours back from now, not at a midnight.
    const auto cutoff = std::chrono::system_clock::now() - std::chrono::hours(24) * *m_settings.keepDays;
    const std::int64_t removed = store.removeBefore(recordTime(cutoff));
    if (removed > 0) {
        warn("removed " + std::to_string(removed) + " records older than " + std::to_string(*m_settings.keepDays)
             + " days");
    }
}

// Writes the front of the queue; false when the store failed (the records stay queued).
bool RecordWriter::writeBatch(std::unique_ptr<RecordStore>& store)
{
    // Only this thread removes records, and adding at the back moves none: the front
    // records stay where they are while they are written, without a copy and without the lock.
    std::vector<const ReviewRecord*> batch;
    {
        const std::lock_guard lock(m_mutex);
        // With 450 records queued and a batchSize of 200, successive calls take 200, 200 and 50.
        const std::size_t count = std::min(m_queue.size(), m_settings.batchSize);
        for (std::size_t i = 0; i < count; ++i) {
            batch.push_back(&m_queue[i]);
        }
    }
    if (batch.empty()) {
        return true;
    }
    if (!store) {
        store = m_open();
    }
    // A failure leaves here as an exception that run catches, so the removal below is skipped and
    // the same records are sent again. Repeating is harmless for records already stored, which
    // write leaves as they are.
    store->write(batch);
    std::vector<ReviewRecord> written; // freed after the lock: callers queue meanwhile
    written.reserve(batch.size());
    {
        const std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            m_queuedIds.erase(m_queue.front().id);
            written.push_back(std::move(m_queue.front()));
            m_queue.pop_front();
        }
        m_written += batch.size();
    }
    m_changed.notify_all();
    return true;
}

void RecordWriter::run()
{
    std::unique_ptr<RecordStore> store;
    auto retryWait = m_settings.retryFirst;
    // Due at once, so the first pass opens the store and removes old records even with nothing
    // queued.
    auto nextRetention = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait_until(lock, nextRetention, [&] { return m_stopping || !m_queue.empty(); });
            // The gathering pause ends early for a stop, a waiting caller or a full batch, and
            // also for an empty queue, when the pass is there for removeOld alone.
            m_changed.wait_for(lock, m_settings.gatherFor, [&] {
                return m_stopping || m_waitingCallers > 0 || m_queue.empty() || m_queue.size() >= m_settings.batchSize;
            });
            if (m_stopping && (m_queue.empty() || std::chrono::steady_clock::now() >= m_stopBy)) {
                return;
            }
        }
        try {
            if (!store) {
                store = m_open();
            }
            if (std::chrono::steady_clock::now() >= nextRetention) {
                removeOld(*store);
                // Moved on after removeOld has returned, so a removal that threw is due again at
                // the next try.
                nextRetention = std::chrono::steady_clock::now() + m_settings.removeOldEvery;
            }
            writeBatch(store);
            bool cameBack = false;
            {
                const std::lock_guard lock(m_mutex);
                // The old value is read before it is overwritten: the operator hears of the change
                // back, not of each good batch.
                cameBack = !m_available;
                m_available = true;
                m_lastError.clear();
            }
            if (cameBack) {
                warn("the record store " + store->describe() + " is available again; writing the queued records");
            }
            retryWait = m_settings.retryFirst;
        } catch (const std::exception& e) {
            bool wasAvailable = false;
            std::size_t queued = 0;
            {
                const std::lock_guard lock(m_mutex);
                wasAvailable = m_available;
                m_available = false;
                m_lastError = e.what();
                queued = m_queue.size();
            }
            if (wasAvailable) {
                warn(std::string("the record store failed, records wait in the queue (") + std::to_string(queued)
                     + " now): " + e.what());
            }
            store.reset(); // opened again at the next try: a lost connection is not used again
            std::unique_lock lock(m_mutex);
            if (m_stopping && std::chrono::steady_clock::now() >= m_stopBy) {
                return;
            }
            // While stopping, the wait is cut at m_stopBy so that stop does not sit out a full
            // retry pause. New records do not shorten it.
            const auto wakeAt = m_stopping ? std::min(m_stopBy, std::chrono::steady_clock::now() + retryWait)
                                           : std::chrono::steady_clock::now() + retryWait;
            m_changed.wait_until(lock, wakeAt,
                                 [&] { return m_stopping && std::chrono::steady_clock::now() >= m_stopBy; });
            // With the default settings the waits run 100, 200, 400, 800, 1600 and then 2000 ms,
            // until a success resets them.
            retryWait = std::min(retryWait * 2, m_settings.retryMost);
        }
    }
}

} // namespace pylo::serve
