/*
 * Runs RepeatingTask on real threads and judges it by the number of rounds counted. The counter is
 * declared before the task in each test, so the task's destructor joins the thread while the
 * counter still exists.
 */
#include "server/common/repeating_task.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace kavrel::server {
namespace {

// Counts rounds and lets the test wait for a number of them.
class RoundCounter {
public:
    void count() {
        std::lock_guard lock(m_mutex);
        ++m_rounds;
        m_counted.notify_all();
    }
    // False when `rounds` did not come within a generous time (the test then fails instead of hanging).
    bool waitFor(int rounds) {
        std::unique_lock lock(m_mutex);
        // Compares with >= because further rounds may pass before the waiting thread wakes.
        return m_counted.wait_for(lock, std::chrono::seconds(30), [&] { return m_rounds >= rounds; });
    }
    int rounds() {
        std::lock_guard lock(m_mutex);
        return m_rounds;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_counted;
    int m_rounds = 0;
};

TEST(RepeatingTaskTest, RunsAtOnceAndStopsWithoutWaitingOutThePeriod) {
    RoundCounter counter;
    // With a period of an hour, the test ends promptly only if stop interrupts the wait.
    RepeatingTask task("test", std::chrono::hours(1), [&] { counter.count(); });
    task.start();
    ASSERT_TRUE(counter.waitFor(1));
    task.stop();
    EXPECT_EQ(counter.rounds(), 1);
}

TEST(RepeatingTaskTest, AFailedRoundIsFollowedByTheNext) {
    RoundCounter counter;
    RepeatingTask task("test", std::chrono::seconds(0), [&] {
        // Reading and counting lock separately, which is enough because only the task's thread
        // counts. The round is counted before it throws, so waiting for 3 means two rounds
        // followed the failure.
        const bool isFirst = counter.rounds() == 0;
        counter.count();
        if (isFirst)
            throw std::runtime_error("database gone");
    });
    task.start();
    EXPECT_TRUE(counter.waitFor(3));
}

TEST(RepeatingTaskTest, NeverRunsOnceStopped) {
    RoundCounter counter;
    RepeatingTask task("test", std::chrono::seconds(0), [&] { counter.count(); });
    // There is no thread to join yet; this only sets the flag that makes the following start do
    // nothing.
    task.stop();
    task.start();
    task.stop();
    EXPECT_EQ(counter.rounds(), 0);
}

} // namespace
} // namespace kavrel::server
