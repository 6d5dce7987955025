#pragma once

#include <cstdint>
#include <string>

namespace kavrel::server {

// Seconds since the Unix epoch; the service stores every time this way.
std::int64_t nowSeconds();

// "2024-05-01T12:00:00Z" for epoch seconds.
std::string formatIsoUtc(std::int64_t epochSeconds);

// The wall clock of the stores whose rules depend on elapsed time (sign-in delays, refresh grace,
// posting allowances), so that their tests move time instead of waiting for it.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since the Unix epoch. Called from any thread.
    virtual std::int64_t nowSeconds() const = 0;
};

// The system's clock; lives as long as the program.
const Clock& systemClock();

} // namespace kavrel::server
