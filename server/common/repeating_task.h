#pragma once

// Work the running service repeats on a thread of its own: once at start, then every period, until
// stopped. The period is waited out on the system's steady clock; what the work decides by time it
// decides by its own Clock, which tests move instead.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kavrel::server {

class RepeatingTask {
public:
    // `name` names the task in the log when a round fails; a failed round is logged and the next
    // one runs a period later.
    RepeatingTask(std::string name, std::chrono::milliseconds period, std::function<void()> work);
    // Stops the task.
    ~RepeatingTask();

    RepeatingTask(const RepeatingTask&) = delete;
    RepeatingTask& operator=(const RepeatingTask&) = delete;

    // Starts the thread, which runs the first round at once. Does nothing once started or stopped.
    void start();
    // Lets a round under way finish, runs no further round and joins the thread. Safe to call more
    // than once and before start(), from the thread that started it or another (not from two at once).
    void stop();

private:
    void loop();

    std::string m_name;
    std::chrono::milliseconds m_period;
    std::function<void()> m_work;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace kavrel::server
