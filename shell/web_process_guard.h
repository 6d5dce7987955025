#pragma once

#include <chrono>
#include <optional>

#include "ui/loop/clock.h"

namespace kavrel {

// What the window does when its web process ends: the first time it loads the page again; when the process ends
// again within `window` of that reload, it stops trying and shows the crash message.
class WebProcessGuard {
public:
    enum class Reaction { Reload, ShowMessage };

    static constexpr std::chrono::seconds kDefaultWindow{60};

    explicit WebProcessGuard(const Clock& clock, std::chrono::milliseconds window = kDefaultWindow)
        : m_clock(clock), m_window(window) {}

    Reaction processEnded();

private:
    const Clock& m_clock;
    std::chrono::milliseconds m_window;
    std::optional<Clock::TimePoint> m_lastReload;
    bool m_givenUp = false;
};

} // namespace kavrel
