#pragma once

#include <map>
#include <memory>

#include "ui/loop/event_loop.h"

namespace kavrel {

struct GlibLoopTimers;

// The UI loop over GLib's default main context, shared by the window and the browser host.
// post() may be called from any thread; everything else on the main thread.
class GlibLoop final : public EventLoop {
public:
    GlibLoop();
    ~GlibLoop() override;

    void post(Task task) override;
    TimerId startOneShot(std::chrono::milliseconds delay, Task task) override;
    TimerId startRepeating(std::chrono::milliseconds interval, Task task) override;
    void cancel(TimerId timer) override;
    const Clock& clock() const override { return m_clock; }

private:
    TimerId startTimer(std::chrono::milliseconds delay, Task task, bool repeating);

    SystemClock m_clock;
    std::shared_ptr<GlibLoopTimers> m_state;
};

}
