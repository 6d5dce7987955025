#pragma once

// A task run on a thread of its own, again and again at a fixed interval, until the object is
// destroyed. A run that throws is logged, once for a series of failures, and tried again at the
// next turn.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace kavrel::server {

class PeriodicTask {
public:
    // Runs `task` one interval from now and every interval after that. `name` says in the log what
    // failed.
    PeriodicTask(std::string name, std::chrono::milliseconds interval, std::function<void()> task);
    // Stops the thread; a run under way finishes first.
    ~PeriodicTask();

    PeriodicTask(const PeriodicTask&) = delete;
    PeriodicTask& operator=(const PeriodicTask&) = delete;

private:
    void loop(const std::stop_token& stop);

    std::string m_name;
    std::chrono::milliseconds m_interval;
    std::function<void()> m_task;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    // Last, so that the thread is stopped before what it uses goes.
    std::jthread m_thread;
};

} // namespace kavrel::server
