#pragma once

// Accounts: creation, sign-in lookup, the signed-in user's record and settings.

#include "server/common/ids.h"
#include "server/common/user_role.h"
#include "server/users/public_user.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace soci {
class session;
}

namespace kavrel::server {

class Database;
enum class Backend;

struct UserRecord {
    UserId id;
    std::string email;
    std::string username;
    UserRole role = UserRole::User;
    std::string displayName;
    std::string bio;
    bool isPublic = false;
    std::string avatarUrl;
    std::int64_t xp = 0;
    std::string language;
    std::string skin;
};

struct NewUser {
    std::string email;
    std::string username;
    std::string password;
    UserRole role = UserRole::User;
    std::string language = "de";
    std::string skin = "dark_futuristic";
};

// A user as the administration of roles lists them.
struct ManagedUser {
    PublicUser user;
    std::string email;
    UserRole role = UserRole::User;
};

struct Credentials {
    UserId id;
    std::string passwordHash;
};

enum class CreateUserConflict { EmailTaken, UsernameTaken };

// The longest password an account takes, in bytes (the hash reads it whole).
inline constexpr std::size_t kMaxPasswordBytes = 1024;

// A change of a user's own profile: the fields that are set change, the others stay. The caller has
// trimmed and checked the texts.
struct ProfileChange {
    std::optional<std::string> displayName;
    std::optional<std::string> bio;
    std::optional<bool> isPublic;
    // Empty removes the avatar; otherwise a path recorded with recordAvatarUpload for this user.
    std::optional<std::string> avatarUrl;

    bool isEmpty() const { return !displayName && !bio && !isPublic && !avatarUrl; }
};

// Who uploaded the avatar image at a path, as seen from one user.
enum class AvatarOwner { ThisUser, AnotherUser, Nobody };

struct ProfileUpdated {
    // The user's previous avatar when the change replaced or removed one they uploaded: its record
    // is gone, and the caller removes the file.
    std::optional<std::string> formerAvatar;
};

// The e-mail as sign-in matches it: ASCII letters in lower case, everything else unchanged.
std::string emailKey(std::string_view email);
std::string usernameKey(std::string_view username);

// A reason (English, for the command line) why the new account cannot be created; none when valid.
std::optional<std::string> validateNewUser(const NewUser& user);

// The level the service shows for an amount of XP: 1 up to 99 XP, then one more per 100 XP
// (level = 1 + xp / 100). Only the XP is stored; the level follows from it wherever it is shown.
std::int64_t levelForXp(std::int64_t xp);

// Adds XP to the user's account on the caller's session, as one step of the caller's transaction.
void addXp(soci::session& sql, UserId userId, std::int64_t amount);

// The CurrentUser record of GET /users/me.
nlohmann::json currentUserJson(const UserRecord& user);

// Inside a write transaction: makes every other transaction that locks the same user wait until
// this one ends, so that counting what the user has done and adding to it is one step (their
// comments in the last minute, their drafts). On SQLite, write transactions take turns anyway; on
// PostgreSQL the user's row is locked, in a mode that still lets other rows refer to it.
void lockUser(soci::session& sql, Backend backend, UserId userId);

// {id, username, email, role, profile: {displayName, bio, avatarUrl, level, xp}}: the public user with
// e-mail address and role.
nlohmann::json managedUserJson(const ManagedUser& user);

// The user with this id on the caller's session; none when there is none.
std::optional<ManagedUser> loadManagedUser(soci::session& sql, UserId id);

// Sets the user's role on the caller's session, as one step of the caller's transaction. The
// auth guard reads it at the user's next request.
void setRole(soci::session& sql, UserId id, UserRole role);

class UserStore {
public:
    explicit UserStore(Database& database) : m_database(database) {}

    // Hashes the password and stores the account; the new id, or why it could not be created.
    // The caller has validated the fields.
    std::variant<UserId, CreateUserConflict> create(const NewUser& user);
    // The same with the hash of user.password computed before (tests make many accounts from one hash).
    std::variant<UserId, CreateUserConflict> createWithHash(const NewUser& user, const std::string& passwordHash);

    std::optional<Credentials> findCredentials(const std::string& key);
    std::optional<UserId> findIdByEmail(const std::string& key);
    std::optional<UserRecord> find(UserId id);
    // Id and role of an existing user; loaded on every guarded request so role changes and
    // deletions take effect at once.
    std::optional<AuthenticatedUser> findAuthenticated(UserId id);

    // Users whose user name or e-mail address contains `text`, ASCII letters in either case; an
    // exact match of either comes first, then names that start with the text, then by user name.
    // At most `limit` users.
    std::vector<ManagedUser> searchManaged(std::string_view text, std::size_t limit);

    // Users whose profile is public and whose user name or display name contains `text` (folded
    // with foldCase; display names are compared in lower case, which SQLite applies to ASCII letters
    // only). An exact user name comes first, then user names that start with the text, then display
    // names that do, then by user name. At most `limit` users.
    std::vector<PublicUser> searchPublic(std::string_view text, std::size_t limit);
    // The user when their profile is public; none for a private profile, as for no user.
    std::optional<PublicUser> findPublic(UserId id);

    void setPasswordHash(UserId id, const std::string& passwordHash);

    // Notes that `path` ("/uploads/avatars/<name>") is an avatar the user uploaded, so that their
    // profile may show it. Until a profile shows it, OrphanedUploads removes it after a day.
    void recordAvatarUpload(UserId id, const std::string& path, std::int64_t now);
    AvatarOwner avatarOwner(UserId id, const std::string& path);
    // Applies the change in one transaction. A new avatar must be an upload of this user (checked
    // again here, so that a concurrent change cannot slip one past the caller's check); otherwise
    // nothing changes and the answer says who owns it (AnotherUser or Nobody). `now` marks the new
    // avatar's record as looked at, so that the sweep of unshown avatars leaves it alone.
    std::variant<ProfileUpdated, AvatarOwner> updateProfile(UserId id, const ProfileChange& change, std::int64_t now);
    // Changes the given settings; the values are valid language codes and skin ids.
    void updateSettings(UserId id, const std::optional<std::string>& language,
        const std::optional<std::string>& skin);

private:
    Database& m_database;
};

} // namespace kavrel::server
