/*
 * Checks the manual loop's promises about order, time and cancellation, mostly on the fake clock.
 * The last two tests use real time, because runUntil() waits on the steady clock for work from
 * other threads.
 */
#include "manual_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace kavrel {
namespace {

TEST(ManualLoopTest, PostedTasksRunOnlyWhenAskedAndInOrder) {
    ManualLoop loop;
    std::vector<int> order;
    // The nested post joins the back of the queue, behind the task already waiting, so 3 comes
    // after 2 and one runPending() runs all three.
    loop.post([&] {
        order.push_back(1);
        loop.post([&] { order.push_back(3); });
    });
    loop.post([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(loop.runPending(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(ManualLoopTest, AdvanceFiresDueTimersInDueOrderWithTheClockAtEachDueTime) {
    ManualLoop loop;
    auto start = loop.clock().now();
    std::vector<std::string> fired;
    auto record = [&](std::string name) {
        return [&, name] {
            auto at = std::chrono::duration_cast<std::chrono::milliseconds>(loop.clock().now() - start);
            fired.push_back(name + "@" + std::to_string(at.count()));
        };
    };
    loop.startOneShot(300ms, record("late"));
    loop.startOneShot(100ms, record("first"));
    loop.startOneShot(100ms, record("second"));
    loop.startOneShot(500ms, record("beyond"));

    // 99 ms stops just short of the first due time. Another 201 ms reaches exactly 300, and a
    // timer due at the limit still fires, leaving only the one at 500.
    loop.advance(99ms);
    EXPECT_TRUE(fired.empty());
    loop.advance(201ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"first@100", "second@100", "late@300"}));
    EXPECT_EQ(loop.clock().now() - start, 300ms);
    EXPECT_EQ(loop.activeTimers(), 1u);
}

TEST(ManualLoopTest, RepeatingTimerFiresEveryIntervalUntilCancelled) {
    ManualLoop loop;
    int count = 0;
    TimerId poll = loop.startRepeating(60000ms, [&] { ++count; });
    loop.advance(180000ms);
    EXPECT_EQ(count, 3);
    loop.cancel(poll);
    loop.advance(600000ms);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(loop.activeTimers(), 0u);
}

TEST(ManualLoopTest, TimerMayCancelItselfAndOthersAndStartNewOnes) {
    ManualLoop loop;
    std::vector<std::string> fired;
    TimerId other = 0;
    TimerId self = 0;
    // The id is assigned before the task can run, since starting a timer never runs it. At 10 ms
    // it cancels the timer due at 12 and starts one due at 15, which the same advance() still
    // reaches.
    self = loop.startRepeating(10ms, [&] {
        fired.push_back("self");
        loop.cancel(self);
        loop.cancel(other);
        loop.startOneShot(5ms, [&] { fired.push_back("new"); });
    });
    other = loop.startOneShot(12ms, [&] { fired.push_back("other"); });
    loop.advance(100ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"self", "new"}));
}

TEST(ManualLoopTest, RunUntilWaitsForTasksPostedFromOtherThreads) {
    ManualLoop loop;
    bool done = false;
    std::thread worker([&] {
        std::this_thread::sleep_for(20ms);
        loop.post([&] { done = true; });
    });
    // The posted task runs inside runUntil() on this thread, so the flag needs no lock.
    EXPECT_TRUE(loop.runUntil([&] { return done; }, 5000ms));
    worker.join();
}

TEST(ManualLoopTest, RunUntilGivesUpAfterTheRealTimeout) {
    ManualLoop loop;
    EXPECT_FALSE(loop.runUntil([] { return false; }, 30ms));
}

} // namespace
} // namespace kavrel
