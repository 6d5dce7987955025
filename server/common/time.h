#pragma once

#include <cstdint>
#include <string>

namespace kavrel::server {

// Seconds since the Unix epoch; the service stores every time this way.
std::int64_t nowSeconds();

// "2024-05-01T12:00:00Z" for epoch seconds.
std::string formatIsoUtc(std::int64_t epochSeconds);

} // namespace kavrel::server
