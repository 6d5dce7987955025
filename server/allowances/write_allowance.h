#pragma once

// How often each account may repeat a write of one kind (create a group, share into one, ask for a
// friendship, thank, change its library, upload an image) within that kind's window, counted in the
// database so that every instance on it shares one allowance. The window starts with the first write
// after the last window ran out. Comments and submissions count their own rows instead.

#include "server/common/ids.h"
#include "server/common/service_limits.h"
#include "server/common/time.h"
#include "server/http/answer.h"

#include <cstdint>
#include <optional>

namespace kavrel::server {

class Database;

inline constexpr const char* kTextUploadsPerHour =
    "Zu viele Uploads in der letzten Stunde. Bitte später erneut versuchen.";
inline constexpr const char* kTextGroupsPerDay =
    "Zu viele neue Gruppen in den letzten 24 Stunden. Bitte später erneut versuchen.";
inline constexpr const char* kTextGroupPostsPerHour =
    "Zu viele geteilte Titel in der letzten Stunde. Bitte später erneut versuchen.";
inline constexpr const char* kTextFriendRequestsPerDay =
    "Zu viele Freundschaftsanfragen in den letzten 24 Stunden. Bitte später erneut versuchen.";
inline constexpr const char* kTextThanksPerDay =
    "Zu viele Danksagungen in den letzten 24 Stunden. Bitte später erneut versuchen.";
inline constexpr const char* kTextLibraryWritesPerHour =
    "Zu viele Änderungen an der Bibliothek in der letzten Stunde. Bitte später erneut versuchen.";

enum class WriteKind {
    // POST /uploads/covers, /uploads/avatars and the cover fetch of the import tool.
    Upload,
    // POST /groups.
    GroupCreation,
    // POST /groups/{id}/posts.
    GroupPost,
    // POST /friends/request.
    FriendRequest,
    // POST /community/feed/{id}/thanks.
    Thanks,
    // PUT and DELETE /library/{id}.
    LibraryWrite,
};

// What one kind allows: its writes per window, the window, and the text of its refusal.
struct WriteLimit {
    int writes = 0;
    std::int64_t windowSeconds = 0;
    const char* refusalText = "";
};

WriteLimit writeLimitOf(const ServiceLimits& limits, WriteKind kind);

class WriteAllowance {
public:
    // The database and clock must outlive the allowance.
    WriteAllowance(Database& database, const ServiceLimits& limits, const Clock& clock)
        : m_database(database), m_limits(limits), m_clock(clock) {}

    // Counts one write of `kind` by the user now and answers nothing; answers the kind's 429 refusal,
    // counting nothing, when the user's window is used up. Called from any thread.
    std::optional<ApiError> take(UserId userId, WriteKind kind);

private:
    Database& m_database;
    ServiceLimits m_limits;
    const Clock& m_clock;
};

} // namespace kavrel::server
