#pragma once

#include "clock.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace kavrel {

using Task = std::function<void()>;

// Identifies a loop timer; 0 is never a live timer.
using TimerId = std::uint64_t;

// The single-threaded loop the whole interface runs on. Everything except post()
// is called on the loop's own thread.
class EventLoop {
public:
    virtual ~EventLoop() = default;

    // Queues a task to run on the loop thread in a later turn. The only member
    // other threads may call.
    virtual void post(Task task) = 0;

    // Runs task once after delay. The task never runs inside this call.
    virtual TimerId startOneShot(std::chrono::milliseconds delay, Task task) = 0;

    // Runs task every interval until the timer is cancelled.
    virtual TimerId startRepeating(std::chrono::milliseconds interval, Task task) = 0;

    // Stops a timer; unknown or finished ids are ignored. A timer may cancel itself.
    virtual void cancel(TimerId timer) = 0;

    virtual const Clock& clock() const = 0;
};

} // namespace kavrel
