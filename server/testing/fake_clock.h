#pragma once

#include "server/common/time.h"

#include <atomic>
#include <cstdint>

namespace kavrel::server::testing {

// A clock that stands still until the test moves it. It starts at the real time, so that the times
// it stamps read as today next to those of the system clock.
class FakeClock final : public Clock {
public:
    std::int64_t nowSeconds() const override { return m_now; }
    void advance(std::int64_t seconds) { m_now += seconds; }

private:
    std::atomic<std::int64_t> m_now{kavrel::server::nowSeconds()};
};

} // namespace kavrel::server::testing
