#include "server/common/log.h"

#include <iostream>
#include <mutex>

namespace kavrel::server {

void logLine(std::string_view line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::cerr << line << '\n' << std::flush;
}

} // namespace kavrel::server
