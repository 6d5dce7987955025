#pragma once

#include <chrono>

namespace kavrel {

// The wall clock the interface reads (countdowns, dates). Tests use the loop's fake clock.
class Clock {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::system_clock::now(); }
};

} // namespace kavrel
