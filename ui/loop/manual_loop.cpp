/*
 * Runs tasks and timers only when a test asks: posted tasks wait in a queue until runPending()
 * drains it, and timers wait in a map until advance() fires them. advance() moves the fake clock
 * to the next due time, runs that timer, then drains the queue before choosing another. The mutex
 * covers the queue alone, so timers and clock must stay on the loop's thread.
 */
#include "manual_loop.h"

#include <algorithm>
#include <utility>

namespace kavrel {

ManualLoop::ManualLoop(Clock::TimePoint start) : m_clock(start) {}

ManualLoop::~ManualLoop() = default;

void ManualLoop::post(Task task) {
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_posted.notify_all();
}

TimerId ManualLoop::startOneShot(std::chrono::milliseconds delay, Task task) {
    return addTimer(delay, std::chrono::milliseconds{0}, std::move(task));
}

TimerId ManualLoop::startRepeating(std::chrono::milliseconds interval, Task task) {
    // A zero interval would fire forever within one advance().
    auto period = std::max(interval, std::chrono::milliseconds{1});
    return addTimer(period, period, std::move(task));
}

TimerId ManualLoop::addTimer(std::chrono::milliseconds delay, std::chrono::milliseconds interval, Task task) {
    auto id = m_nextTimer++;
    // A negative delay counts as zero, so a due time never lies before the present.
    auto due = m_clock.now() + std::max(delay, std::chrono::milliseconds{0});
    m_timers.emplace(id, Timer{due, interval, std::move(task)});
    return id;
}

void ManualLoop::cancel(TimerId timer) {
    m_timers.erase(timer);
}

bool ManualLoop::runOneTask() {
    Task task;
    {
        // The task is moved out and the lock released before it runs, because it may call post(),
        // which takes the same non-recursive mutex.
        std::lock_guard lock(m_mutex);
        if (m_tasks.empty())
            return false;
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
    }
    // Calling an empty std::function would throw; an empty task is skipped but still counts as
    // run.
    if (task)
        task();
    return true;
}

std::size_t ManualLoop::runPending() {
    std::size_t count = 0;
    while (runOneTask())
        ++count;
    return count;
}

bool ManualLoop::fireNextDue(Clock::TimePoint limit) {
    auto next = m_timers.end();
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        // Ids grow with start order, so the first of equal due times started first.
        if (it->second.due <= limit && (next == m_timers.end() || it->second.due < next->second.due))
            next = it;
    }
    if (next == m_timers.end())
        return false;

    if (next->second.due > m_clock.now())
        m_clock.set(next->second.due);
    Task task;
    // Rescheduling or erasing comes before the run, since the task may cancel its own timer and
    // leave the iterator invalid.
    if (next->second.interval.count() > 0) {
        next->second.due += next->second.interval;
        task = next->second.task; // the timer keeps its task; this run may cancel it
    } else {
        task = std::move(next->second.task);
        m_timers.erase(next);
    }
    task();
    return true;
}

void ManualLoop::advance(std::chrono::milliseconds delta) {
    auto target = m_clock.now() + std::max(delta, std::chrono::milliseconds{0});
    runPending();
    while (fireNextDue(target))
        runPending();
    m_clock.set(target);
    runPending();
}

bool ManualLoop::runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds realTimeout) {
    auto deadline = std::chrono::steady_clock::now() + realTimeout;
    for (;;) {
        runPending();
        if (predicate())
            return true;
        std::unique_lock lock(m_mutex);
        // The condition is checked under the lock, so a task posted since runPending() is not
        // missed.
        if (!m_posted.wait_until(lock, deadline, [this] { return !m_tasks.empty(); })) {
            lock.unlock();
            runPending();
            return predicate();
        }
    }
}

} // namespace kavrel
