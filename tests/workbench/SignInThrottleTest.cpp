// The pace of sign-ins kept in memory, on a clock the test gives: tries per address, the wait of
// a name after its failures, the lock of a name at one address; and the sign-ins' own threads.
#include "SignInThrottle.h"

#include "WorkerPool.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace pylo::serve::test {
namespace {

using namespace std::chrono_literals;
using Clock = SignInThrottle::Clock;

const Clock::time_point kStart = Clock::time_point(std::chrono::seconds(1800000000));

TEST(SignInThrottleTest, anAddressSpendsItsTriesAndGetsThemBackOverTime)
{
    SignInRules rules;
    rules.addressBurst = 2;
    rules.addressRefill = 10s;
    SignInThrottle throttle(rules);
    EXPECT_FALSE(throttle.takeAddressTry("10.0.0.1", kStart));
    EXPECT_FALSE(throttle.takeAddressTry("10.0.0.1", kStart));
    EXPECT_EQ(throttle.takeAddressTry("10.0.0.1", kStart), 10s);
    EXPECT_EQ(throttle.takeAddressTry("10.0.0.1", kStart + 4s), 6s); // a refused try takes nothing
    EXPECT_FALSE(throttle.takeAddressTry("10.0.0.2", kStart)); // each address has its own
    EXPECT_FALSE(throttle.takeAddressTry("10.0.0.1", kStart + 10s));
    EXPECT_TRUE(throttle.takeAddressTry("10.0.0.1", kStart + 10s));
}

TEST(SignInThrottleTest, failuresSlowTheNameEverywhereAndLockItOnlyWhereTheyCameFrom)
{
    SignInRules rules;
    rules.failuresBeforeLock = 3;
    SignInThrottle throttle(rules); // waits of 1, 2, 4 ... 16 s; a lock of 15 minutes
    auto now = kStart;
    EXPECT_FALSE(throttle.countFailure("王药师", "A", now));
    const auto waiting = throttle.refusal("王药师", "B", now);
    ASSERT_TRUE(waiting);
    EXPECT_FALSE(waiting->locked);
    EXPECT_EQ(waiting->left, 1s);
    EXPECT_FALSE(throttle.refusal("李药师", "A", now)); // another name is not slowed

    now += 1s;
    EXPECT_FALSE(throttle.refusal("王药师", "B", now));
    EXPECT_FALSE(throttle.countFailure("王药师", "A", now));
    now += 2s;
    EXPECT_TRUE(throttle.countFailure("王药师", "A", now));
    const auto locked = throttle.refusal("王药师", "A", now + 10s);
    ASSERT_TRUE(locked);
    EXPECT_TRUE(locked->locked);
    EXPECT_EQ(locked->left, 15min - 10s);
    const auto elsewhere = throttle.refusal("王药师", "B", now + 1s);
    ASSERT_TRUE(elsewhere);
    EXPECT_FALSE(elsewhere->locked); // B only waits the name's short wait
    EXPECT_FALSE(throttle.refusal("王药师", "B", now + 4s));

    throttle.signedIn("王药师", "B");
    EXPECT_TRUE(throttle.refusal("王药师", "A", now + 4s)); // a good sign-in elsewhere lifts no lock
    EXPECT_FALSE(throttle.refusal("王药师", "A", now + 15min));
    throttle.unlock("王药师", "A");
    EXPECT_FALSE(throttle.refusal("王药师", "A", now + 4s));
}

TEST(SignInThrottleTest, failuresAQuarterHourOldAreForgotten)
{
    SignInThrottle throttle(SignInRules {});
    for (int i = 0; i < 4; ++i) {
        throttle.countFailure("王药师", "A", kStart);
    }
    EXPECT_EQ(throttle.refusal("王药师", "B", kStart)->left, 8s);
    // Had the four been kept, a fifth failure would lock A and make the name wait 16 s.
    EXPECT_FALSE(throttle.countFailure("王药师", "A", kStart + 15min));
    EXPECT_EQ(throttle.refusal("王药师", "A", kStart + 15min)->left, 1s);
}

TEST(WorkerPoolTest, aFullQueueRefusesAndTheQueuedJobsRunBeforeItGoes)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool released = false;
    bool queuedRan = false;
    {
        WorkerPool pool(1, 1);
        ASSERT_TRUE(pool.post([&] {
            std::unique_lock lock(mutex);
            started = true;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
        }));
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return started; }));
        }
        EXPECT_TRUE(pool.post([&] { queuedRan = true; }));
        EXPECT_FALSE(pool.post([] {}));
        {
            const std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }
    EXPECT_TRUE(queuedRan);
}

} // namespace
} // namespace pylo::serve::test
