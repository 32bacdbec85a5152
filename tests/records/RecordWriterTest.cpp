// Writing records behind the answers: a store that fails and comes back, a full queue, the last writes at exit.
#include "RecordWriter.h"

#include "PrivateMounts.h"
#include "RecordBackends.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace pylo::serve::test {
namespace {

using namespace std::chrono_literals;

ReviewRecord recordNumber(int number)
{
    ReviewRecord record;
    record.id = newUuid();
    record.at = recordTime();
    record.route = "/v1/reviews/group";
    record.caller = "anonymous";
    record.input = "{\"n\":" + std::to_string(number) + "}";
    record.findings = { { "drug-drug", "1-2", "A 和 B", "严重", "critical", "", "" } };
    return record;
}

// The writer's notes, kept for the test.
struct Notes
{
    std::mutex mutex;
    std::vector<std::string> lines;
    std::function<void(const std::string&)> sink()
    {
        return [this](const std::string& line) {
            const std::lock_guard lock(mutex);
            lines.push_back(line);
        };
    }
    bool mention(const std::string& text)
    {
        const std::lock_guard lock(mutex);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
};

bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = 60s)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::size_t storedCount(const std::string& url)
{
    RecordFilter filter;
    filter.limit = 500;
    return openRecordStore(url)->list(filter).records.size();
}

// PostgreSQL stopped while records flow, then started again: every record
// within the queue's bound is written, and the writer said what happened.
TEST(RecordWriterTest, recordsWaitForAStoppedServerAndAreWrittenWhenItIsBack)
{
    PYLO_SKIP_WITHOUT_BACKEND(Backend::Postgres);
    pylo::test::PostgresServer& server = sharedPostgres();
    StoreMaker maker(Backend::Postgres);
    const std::string url = maker.newUrl();
    Notes notes;
    WriterSettings settings;
    settings.queueLimit = 1000;
    settings.retryFirst = 20ms;
    settings.retryMost = 200ms;
    settings.warn = notes.sink();
    RecordWriter writer([url] { return openRecordStore(url); }, settings);

    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(writer.submit(recordNumber(i), true));
    }
    ASSERT_TRUE(writer.waitDrained(60s));
    server.stop();
    for (int i = 50; i < 300; ++i) {
        ASSERT_TRUE(writer.submit(recordNumber(i), true));
    }
    ASSERT_TRUE(eventually([&] { return !writer.counts().storeAvailable; }));
    EXPECT_GT(writer.counts().queued, 0u);
    EXPECT_TRUE(notes.mention("the record store failed"));
    server.start();
    ASSERT_TRUE(writer.waitDrained(60s)) << writer.counts().lastError;
    const WriterCounts counts = writer.counts();
    EXPECT_TRUE(counts.storeAvailable);
    EXPECT_EQ(counts.written, 300u);
    EXPECT_EQ(counts.lost, 0u);
    EXPECT_TRUE(notes.mention("available again"));
    EXPECT_EQ(storedCount(url), 300u);
}

// PostgreSQL out of reach when the writer starts: it keeps trying.
TEST(RecordWriterTest, startsWithTheServerDownAndWritesOnceItIsUp)
{
    PYLO_SKIP_WITHOUT_BACKEND(Backend::Postgres);
    pylo::test::PostgresServer server; // a server of its own, so that stopping it stops no other test
    const std::string url = server.createDatabase("late");
    server.stop();
    WriterSettings settings;
    settings.retryFirst = 20ms;
    settings.retryMost = 200ms;
    RecordWriter writer([url] { return openRecordStore(url); }, settings);
    ASSERT_TRUE(writer.submit(recordNumber(1), true));
    ASSERT_TRUE(eventually([&] { return !writer.counts().storeAvailable; }));
    server.start();
    ASSERT_TRUE(writer.waitDrained(60s));
    EXPECT_EQ(storedCount(url), 1u);
}

// A full queue: with losing allowed, each record over the bound is lost, counted and logged;
// without it, refused and counted, never lost. Stopping with the store down loses what is queued, and says so.
TEST(RecordWriterTest, aFullQueueLosesOrRefusesAndStoppingSaysWhatIsLeft)
{
    Notes notes;
    WriterSettings settings;
    settings.queueLimit = 5;
    settings.retryFirst = 20ms;
    settings.warn = notes.sink();
    // A store that cannot be opened: everything stays queued.
    RecordWriter writer([]() -> std::unique_ptr<RecordStore> { throw StoreError("the store is down"); }, settings);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(writer.submit(recordNumber(i), true));
    }
    EXPECT_FALSE(writer.submit(recordNumber(5), true));
    EXPECT_FALSE(writer.submit(recordNumber(6), false));
    WriterCounts counts = writer.counts();
    EXPECT_EQ(counts.queued, 5u);
    EXPECT_EQ(counts.lost, 1u);
    EXPECT_EQ(counts.refused, 1u);
    EXPECT_TRUE(notes.mention("is lost"));
    EXPECT_EQ(writer.stop(100ms), 5u);
    EXPECT_EQ(writer.counts().lost, 6u);
    EXPECT_TRUE(notes.mention("5 records were not written before the service stopped"));
}

// Stopping writes the whole queue when the store is there.
TEST(RecordWriterTest, stoppingWritesTheQueue)
{
    pylo::test::TempDirectory directory;
    const std::string url = directory.file("records.sqlite");
    WriterSettings settings;
    settings.queueLimit = 20000;
    auto writer = std::make_unique<RecordWriter>([url] { return openRecordStore(url); }, settings);
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(writer->submit(recordNumber(i), true));
    }
    EXPECT_EQ(writer->stop(60s), 0u);
    EXPECT_EQ(writer->counts().written, 2000u);
    RecordFilter filter;
    filter.limit = 500;
    std::size_t stored = 0;
    auto store = openRecordStore(url);
    for (;;) {
        const RecordPage page = store->list(filter);
        stored += page.records.size();
        if (!page.nextCursor) {
            break;
        }
        filter.afterCursor = page.nextCursor;
    }
    EXPECT_EQ(stored, 2000u);
}

// The writer gathers records into batches, but a caller waiting for one record,
// or for the queue to drain, has it written at once.
TEST(RecordWriterTest, aWaitingCallerDoesNotWaitForABatchToFill)
{
    pylo::test::TempDirectory directory;
    const std::string url = directory.file("records.sqlite");
    WriterSettings settings;
    settings.gatherFor = std::chrono::hours(1);
    RecordWriter writer([url] { return openRecordStore(url); }, settings);
    const ReviewRecord first = recordNumber(1);
    ASSERT_TRUE(writer.submit(first, true));
    ASSERT_TRUE(writer.waitWritten(first.id, 30s));
    EXPECT_TRUE(openRecordStore(url)->find(first.id));
    ASSERT_TRUE(writer.submit(recordNumber(2), true));
    ASSERT_TRUE(writer.waitDrained(30s));
    EXPECT_EQ(storedCount(url), 2u);
}

// Record ids are UUIDs of version 7: a later one sorts after an earlier one.
TEST(RecordWriterTest, idsAreTimeOrderedUuids)
{
    const std::string earlier = newUuid();
    std::this_thread::sleep_for(2ms);
    const std::string later = newUuid();
    for (const std::string& id : { earlier, later }) {
        ASSERT_EQ(id.size(), 36u) << id;
        EXPECT_EQ(id[14], '7') << id;
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    }
    EXPECT_LT(earlier, later);
    EXPECT_NE(newUuid(), newUuid());
}

// The random part of an id is the system generator's at each call: processes forked from one
// that had made ids already, as a pre-forking server's workers are, still make ids of their own.
TEST(RecordWriterTest, processesForkedFromOneMakeDifferentIds)
{
    newUuid(); // the parent's generator, if it kept one, is set up before the fork
    std::vector<std::string> made;
    for (int child = 0; child < 2; ++child) {
        std::array<int, 2> pipe {};
        ASSERT_EQ(::pipe(pipe.data()), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipe[0]);
            const std::string id = newUuid();
            const bool written = ::write(pipe[1], id.data(), id.size()) == static_cast<ssize_t>(id.size());
            ::_exit(written ? 0 : 1);
        }
        ::close(pipe[1]); // a child that dies early then ends the read instead of leaving it waiting
        std::string id(36, '\0');
        std::size_t got = 0;
        while (got < id.size()) {
            const ssize_t n = ::read(pipe[0], id.data() + got, id.size() - got);
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        ::close(pipe[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_EQ(got, id.size());
        made.push_back(id);
    }
    // Past the time (the first 48 bits) and the version digit.
    EXPECT_NE(made[0].substr(15), made[1].substr(15));
}

// --keep-days: records older than that are removed when the writer starts.
TEST(RecordWriterTest, oldRecordsAreRemovedAtStart)
{
    pylo::test::TempDirectory directory;
    const std::string url = directory.file("records.sqlite");
    ReviewRecord old = recordNumber(1);
    old.at = recordTime(std::chrono::system_clock::now() - std::chrono::hours(24 * 31));
    ReviewRecord recent = recordNumber(2);
    recent.at = recordTime(std::chrono::system_clock::now() - std::chrono::hours(24 * 29));
    openRecordStore(url)->write({ old, recent });
    Notes notes;
    WriterSettings settings;
    settings.keepDays = 30;
    settings.warn = notes.sink();
    RecordWriter writer([url] { return openRecordStore(url); }, settings);
    ASSERT_TRUE(eventually([&] { return storedCount(url) == 1; }));
    EXPECT_TRUE(openRecordStore(url)->find(recent.id));
    EXPECT_TRUE(notes.mention("removed 1 records older than 30 days"));
}

// --keep-days goes on while the service runs: a record that grows too old is removed by the
// next sweep (hourly; here every 50 ms).
TEST(RecordWriterTest, oldRecordsAreRemovedWhileTheWriterRuns)
{
    pylo::test::TempDirectory directory;
    const std::string url = directory.file("records.sqlite");
    WriterSettings settings;
    settings.keepDays = 30;
    settings.removeOldEvery = 50ms;
    RecordWriter writer([url] { return openRecordStore(url); }, settings);
    ReviewRecord recent = recordNumber(1);
    recent.at = recordTime(std::chrono::system_clock::now() - std::chrono::hours(24 * 29));
    ASSERT_TRUE(writer.submit(recent, false));
    ASSERT_TRUE(writer.waitWritten(recent.id, 30s));
    // Written behind the writer's back, as a record of another instance that is now past its time.
    ReviewRecord old = recordNumber(2);
    old.at = recordTime(std::chrono::system_clock::now() - std::chrono::hours(24 * 31));
    openRecordStore(url)->write({ old });
    EXPECT_TRUE(eventually([&] { return !openRecordStore(url)->find(old.id); }));
    EXPECT_TRUE(openRecordStore(url)->find(recent.id));
}

// A full disk under SQLite: the writer says the store failed and keeps the records queued.
TEST(RecordWriterTest, aFullDiskKeepsTheRecordsQueued)
{
    if (!pylo::test::privateMountsAvailable()) {
        GTEST_SKIP() << pylo::test::kNeedsPrivateMounts;
    }
    pylo::test::TempDirectory directory;
    const std::string result = pylo::test::inPrivateMounts(
        { pylo::test::tmpfsMount(directory.path().string(), 256 * 1024) }, [&]() -> std::string {
            const std::string url = directory.file("records.sqlite");
            WriterSettings settings;
            settings.queueLimit = 100000;
            settings.retryFirst = 20ms;
            RecordWriter writer([url] { return openRecordStore(url); }, settings);
            ReviewRecord large = recordNumber(0);
            large.input = std::string(8 * 1024, 'x');
            for (int i = 0; i < 200; ++i) {
                large.id = newUuid();
                writer.submit(large, true);
            }
            if (!eventually([&] { return !writer.counts().storeAvailable; })) {
                return "the store never failed on a full disk";
            }
            const WriterCounts counts = writer.counts();
            if (counts.queued == 0 || counts.lost != 0 || counts.lastError.empty()) {
                return "queued " + std::to_string(counts.queued) + ", lost " + std::to_string(counts.lost);
            }
            writer.stop(0ms);
            return "ok";
        });
    EXPECT_EQ(result, "ok");
}

} // namespace
} // namespace pylo::serve::test
