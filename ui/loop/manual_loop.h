#pragma once

#include "event_loop.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace kavrel {

// A clock that moves only when told to.
class ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint{}) : m_now(start) {}

    TimePoint now() const override { return m_now; }
    void set(TimePoint time) { m_now = time; }
    void advance(std::chrono::milliseconds delta) { m_now += delta; }

private:
    TimePoint m_now;
};

// The loop of unit tests: time stands still until advance(), posted tasks run when the
// test says so. Tasks posted from other threads (a real transport) are picked up by
// runPending() and runUntil().
class ManualLoop final : public EventLoop {
public:
    explicit ManualLoop(Clock::TimePoint start = Clock::TimePoint{});
    ~ManualLoop() override;

    void post(Task task) override;
    TimerId startOneShot(std::chrono::milliseconds delay, Task task) override;
    TimerId startRepeating(std::chrono::milliseconds interval, Task task) override;
    void cancel(TimerId timer) override;
    const Clock& clock() const override { return m_clock; }

    // Runs posted tasks, including those they post, until none is left. Returns how many ran.
    std::size_t runPending();

    // Moves the clock forward by delta, firing every timer that falls due on the way in
    // the order of their due times (earlier start first on a tie), with the clock set to
    // each timer's due time while it runs. Posted tasks run before each timer and at the end.
    void advance(std::chrono::milliseconds delta);

    // Runs posted tasks until predicate() holds, waiting for tasks from other threads
    // for at most realTimeout of real time. Returns whether the predicate held.
    bool runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds realTimeout);

    std::size_t activeTimers() const { return m_timers.size(); }

private:
    struct Timer {
        Clock::TimePoint due;
        std::chrono::milliseconds interval; // zero for one-shot timers
        Task task;
    };

    TimerId addTimer(std::chrono::milliseconds delay, std::chrono::milliseconds interval, Task task);
    bool runOneTask();
    bool fireNextDue(Clock::TimePoint limit);

    ManualClock m_clock;
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<Task> m_tasks;
    std::map<TimerId, Timer> m_timers;
    TimerId m_nextTimer = 1;
};

} // namespace kavrel
