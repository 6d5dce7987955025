/*
 * Recognises a full disk or an exhausted quota in an exception, by its error code where it carries
 * a system one and otherwise by its message.
 */
#include "server/common/storage_full.h"

#include <cerrno>
#include <string_view>
#include <system_error>

namespace kavrel::server {

bool isStorageFull(const std::exception& error) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        const auto& code = system->code();
        // In these two categories the code alone decides; a system_error of another category falls
        // through to the text search.
        if (code.category() == std::generic_category() || code.category() == std::system_category())
            return code.value() == ENOSPC || code.value() == EDQUOT;
    }
    // The database libraries report it as text only.
    const std::string_view message = error.what();
    for (const std::string_view full : {"database or disk is full", "No space left on device", "Disk quota exceeded"})
        if (message.find(full) != std::string_view::npos)
            return true;
    return false;
}

} // namespace kavrel::server
