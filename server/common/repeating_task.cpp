/*
 * Runs work on a thread that begins with a round and then waits out the period. m_stopping,
 * guarded by m_mutex, carries the stop to the loop and is not reset, so a stopped task stays
 * stopped.
 */
#include "server/common/repeating_task.h"

#include "server/common/log.h"

#include <exception>
#include <utility>

namespace kavrel::server {

RepeatingTask::RepeatingTask(std::string name, std::chrono::milliseconds period, std::function<void()> work)
    : m_name(std::move(name)), m_period(period), m_work(std::move(work)) {}

RepeatingTask::~RepeatingTask() {
    stop();
}

void RepeatingTask::start() {
    std::lock_guard lock(m_mutex);
    if (m_thread.joinable() || m_stopping)
        return;
    m_thread = std::thread([this] { loop(); });
}

void RepeatingTask::stop() {
    {
        // Setting the flag under the lock keeps it from slipping in between the loop's check and
        // its wait, where the notify would be lost.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // Work that calls stop itself skips the join, since a thread cannot join itself.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void RepeatingTask::loop() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // Unlocked during the work so that stop can set the flag meanwhile; the wait below then
        // ends at once.
        lock.unlock();
        try {
            m_work();
        } catch (const std::exception& error) {
            logLine(m_name + ": \"" + escapeForLog(error.what()) + "\"");
        } catch (...) {
            logLine(m_name + ": failed");
        }
        lock.lock();
        m_wake.wait_for(lock, m_period, [this] { return m_stopping; });
    }
}

} // namespace kavrel::server
