/*
 * Runs a callback on its own thread, waiting out the interval before each run, the first included.
 * The wait begins when the previous run has ended, so a long run delays the next instead of
 * overlapping it. The failing flag belongs to the loop alone and reduces a series of failures to
 * one warning and one line on recovery.
 */
#include "server/common/periodic_task.h"

#include "server/common/log.h"

#include <exception>
#include <utility>

namespace kavrel::server {

PeriodicTask::PeriodicTask(std::string name, std::chrono::milliseconds interval, std::function<void()> task)
    : m_name(std::move(name))
    , m_interval(interval)
    , m_task(std::move(task))
    , m_thread([this](const std::stop_token& stop) { loop(stop); }) {}

PeriodicTask::~PeriodicTask() {
    // The stop request itself wakes the wait through the token, so no notify is needed.
    m_thread.request_stop();
    m_thread.join();
}

void PeriodicTask::loop(const std::stop_token& stop) {
    bool failing = false;
    while (true) {
        {
            std::unique_lock lock(m_mutex);
            // Nothing but a stop wakes it early.
            m_wake.wait_for(lock, stop, m_interval, [] { return false; });
            // Also catches a stop requested during a run, as the wait returns at once for a
            // stopped token.
            if (stop.stop_requested())
                return;
        }
        try {
            m_task();
            if (failing)
                logLine(m_name + " works again");
            failing = false;
        } catch (const std::exception& error) {
            if (!failing)
                logLine("warning: " + m_name + " failed: " + escapeForLog(error.what()));
            failing = true;
        }
    }
}

} // namespace kavrel::server
