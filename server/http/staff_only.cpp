/*
 * Wraps a handler in a role check; the auth guard must run first, since user() dereferences an
 * optional it sets.
 */
#include "server/http/staff_only.h"

namespace kavrel::server {

Handler staffOnly(Handler inner) {
    return [inner = std::move(inner)](RequestContext& context) -> Answer {
        if (context.user().role < UserRole::Moderator)
            return ApiError::forbidden(kTextStaffOnly);
        return inner(context);
    };
}

} // namespace kavrel::server
