#pragma once

// Changes staff make directly, outside the review of submissions: a user's role, a title's
// classification and a title's deletion. Each is one transaction together with its record in the
// audit table (who, when, what changed), so the record exists exactly when the change does.

#include "server/common/ids.h"
#include "server/common/time.h"
#include "server/common/user_role.h"
#include "server/media/media_store.h"
#include "server/users/user_store.h"

#include <cstdint>
#include <optional>
#include <variant>

namespace kavrel::server {

class Database;

// Why a role change is refused.
enum class RoleRefusal {
    // Only ADMIN and HEADADMIN change roles.
    NotAdministrator,
    UserNotFound,
    OwnRole,
    // HEADADMIN is set only in the database, never given or taken here.
    HeadAdminTarget,
    HeadAdminWanted,
    // Only a HEADADMIN appoints or demotes an ADMIN.
    AdminTarget,
    AdminWanted,
};

// The role policy. An administrator acts only below their own rank: they change the role of a user
// whose current role ranks below theirs, to a role that ranks below theirs. So an ADMIN moves users
// between USER and MODERATOR but neither appoints nor demotes an ADMIN (not even another one: a single
// ADMIN account in the wrong hands could otherwise strip all others); a HEADADMIN also appoints and
// demotes ADMINs. No role ranks above HEADADMIN, so HEADADMIN is never given or taken through the
// service. No one changes their own role, and users and moderators change no roles at all.
// None when the change is allowed.
std::optional<RoleRefusal> roleChangeRefusal(
    const AuthenticatedUser& actor, UserId target, UserRole current, UserRole wanted);

// The audit actions.
inline constexpr const char* kAuditRoleChanged = "ROLE_CHANGED";
inline constexpr const char* kAuditTitleTypeChanged = "TITLE_TYPE_CHANGED";
inline constexpr const char* kAuditTitleDeleted = "TITLE_DELETED";

struct Reclassified {
    TitleClassification before;
    std::int64_t seasonsRemoved = 0;
};

class AdminActions {
public:
    // The clock must outlive the actions.
    AdminActions(Database& database, const Clock& clock) : m_database(database), m_clock(clock) {}

    // Gives the user the role when the policy allows it, at once for their next request; answers the
    // user as they are afterwards. Setting the role a user already has changes and records nothing.
    std::variant<ManagedUser, RoleRefusal> changeRole(const AuthenticatedUser& actor, UserId target, UserRole wanted);
    // Sets the title's classification (an anime format only for "ANIME"); a classification without
    // seasons deletes the title's seasons and episodes. None when there is no such title.
    std::optional<Reclassified> reclassifyTitle(UserId actor, TitleId id, const TitleClassification& classification);
    // Deletes the title with everything that refers to it (deleteTitle); answers how many library
    // entries went with it, none when there is no such title.
    std::optional<std::int64_t> removeTitle(UserId actor, TitleId id);

private:
    Database& m_database;
    const Clock& m_clock;
};

} // namespace kavrel::server
