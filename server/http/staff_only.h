#pragma once

// The guard of the staff's routes under /admin/, behind the auth guard.

#include "server/http/router.h"

namespace kavrel::server {

inline constexpr const char* kTextStaffOnly = "Nur Moderatoren und Administratoren dürfen das";

// The handler runs only for a moderator or a role above; every other user gets 403.
Handler staffOnly(Handler inner);

} // namespace kavrel::server
