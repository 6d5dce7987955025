/*
 * Reads the system clock as whole epoch seconds, directly or through the Clock interface, and
 * formats such seconds as UTC text.
 */
#include "server/common/time.h"

#include <chrono>
#include <ctime>

namespace kavrel::server {

std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

namespace {

class SystemClock final : public Clock {
public:
    // Qualified, because the bare name would find this method itself and recurse without end.
    std::int64_t nowSeconds() const override { return kavrel::server::nowSeconds(); }
};

} // namespace

const Clock& systemClock() {
    static const SystemClock clock;
    return clock;
}

std::string formatIsoUtc(std::int64_t epochSeconds) {
    const auto seconds = static_cast<std::time_t>(epochSeconds);
    std::tm parts{};
    // Fails when the year does not fit into std::tm; the text is then empty.
    if (!gmtime_r(&seconds, &parts))
        return {};
    char text[32];
    const auto length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(text, length);
}

} // namespace kavrel::server
