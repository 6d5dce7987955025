/*
 * Stores and reads user accounts in SQL and turns them into the JSON that the routes answer.
 * UserStore's methods open their own database session, while the free functions that take a
 * session run inside the caller's transaction. E-mail and username are kept twice, as typed for
 * display and as a lower-case key for matching, so lookups must be given the key. Creating an
 * account and updating a profile take several dependent steps and run in a WriteTransaction; a
 * return before commit abandons them. Role texts that cannot be parsed are read as UserRole::User.
 */
#include "server/users/user_store.h"

#include "server/common/password.h"
#include "server/common/time.h"
#include "server/db/bound_query.h"
#include "server/db/database.h"
#include "server/db/soci.h"
#include "server/media/search_text.h"
#include "server/users/user_settings.h"

#include <nlohmann/json.hpp>

namespace kavrel::server {

namespace {

// Compares plain byte ranges instead of using the locale, so the bytes of UTF-8 characters outside
// ASCII stay as they are and a key comes out the same on every machine.
std::string asciiLower(std::string_view text) {
    std::string lowered(text);
    for (auto& character : lowered)
        if (character >= 'A' && character <= 'Z')
            character = static_cast<char>(character - 'A' + 'a');
    return lowered;
}

// Admits ASCII only, so asciiLower covers every letter a valid username can hold.
bool isUsernameCharacter(char character) {
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z')
        || (character >= '0' && character <= '9') || character == '_' || character == '.' || character == '-';
}

// The select list that readManagedUsers reads, for users u.
std::string managedColumns() {
    return "u.email, u.role, " + PublicUserRow::columns("u");
}

// The users of a query whose select list is managedColumns().
std::vector<ManagedUser> readManagedUsers(soci::session& sql, BoundQuery& query) {
    // One set of variables serves all rows: each fetch overwrites them. The bindings go by
    // position, so e-mail, role and the public columns must be bound in the order in which
    // managedColumns() names them.
    ManagedUser row;
    std::string role;
    PublicUserRow publicUser;
    soci::statement statement(sql);
    query.exchangeInto(statement);
    statement.exchange(soci::into(row.email));
    statement.exchange(soci::into(role));
    publicUser.exchangeInto(statement);
    query.execute(statement);
    std::vector<ManagedUser> users;
    while (statement.fetch()) {
        row.user = publicUser.user();
        row.role = parseRole(role).value_or(UserRole::User);
        // Pushes a copy, because the next fetch writes into the same row again.
        users.push_back(row);
    }
    return users;
}

// Works on the caller's session, so inside updateProfile it sees the state of the open
// transaction. A path without a record belongs to Nobody.
AvatarOwner avatarOwnerOn(soci::session& sql, UserId id, const std::string& path) {
    UserId owner;
    sql << "SELECT user_id FROM avatar_uploads WHERE path = :path", soci::use(path), soci::into(owner);
    if (!sql.got_data())
        return AvatarOwner::Nobody;
    return owner == id ? AvatarOwner::ThisUser : AvatarOwner::AnotherUser;
}

} // namespace

std::string emailKey(std::string_view email) {
    return asciiLower(email);
}

std::string usernameKey(std::string_view username) {
    return asciiLower(username);
}

// Stops at the first rule that fails, so the caller learns one reason at a time.
std::optional<std::string> validateNewUser(const NewUser& user) {
    const auto at = user.email.find('@');
    // The cast matters where char is signed: the first byte of "ü" in UTF-8, 0xC3, would be -61
    // there and count as a control character.
    const bool emailHasSpaceOrControl = std::any_of(user.email.begin(), user.email.end(),
        [](char character) { return static_cast<unsigned char>(character) <= ' ' || character == 0x7f; });
    // An '@' needs something on both sides: "@example.com" fails with at == 0, and "rin@" fails
    // because at + 1 equals the size, 4.
    if (user.email.size() > 254 || at == std::string::npos || at == 0 || at + 1 == user.email.size()
        || emailHasSpaceOrControl)
        return "the e-mail address is not valid";
    if (user.username.size() < 3 || user.username.size() > 32
        || !std::all_of(user.username.begin(), user.username.end(), isUsernameCharacter))
        return "the username must be 3 to 32 characters of letters, digits, '_', '.' or '-'";
    if (user.password.size() < 8)
        return "the password must have at least 8 characters";
    if (user.password.size() > kMaxPasswordBytes)
        return "the password must have at most " + std::to_string(kMaxPasswordBytes) + " characters";
    if (!isLanguageCode(user.language))
        return "unknown language code";
    if (!isSkinId(user.skin))
        return "unknown skin id";
    return std::nullopt;
}

std::int64_t levelForXp(std::int64_t xp) {
    // Negative XP counts as 0, so the level never falls below 1: -250 gives 1, where the bare
    // division would give -1.
    return 1 + std::max<std::int64_t>(xp, 0) / 100;
}

void addXp(soci::session& sql, UserId userId, std::int64_t amount) {
    // The database does the addition, so two concurrent awards both count. Reading the value first
    // and writing back a sum could lose one of them.
    sql << "UPDATE users SET xp = xp + :amount WHERE id = :id", soci::use(amount), soci::use(userId);
}

nlohmann::json currentUserJson(const UserRecord& user) {
    return {
        {"id", user.id},
        {"username", user.username},
        {"email", user.email},
        {"role", roleName(user.role)},
        {"profile",
            {
                {"displayName", user.displayName},
                {"bio", user.bio},
                {"isPublic", user.isPublic},
                {"avatarUrl", user.avatarUrl},
                {"level", levelForXp(user.xp)},
                {"xp", user.xp},
            }},
        {"settings",
            {
                {"language", user.language},
                {"skin", user.skin},
            }},
    };
}

nlohmann::json managedUserJson(const ManagedUser& user) {
    auto json = publicUserJson(user.user);
    json["email"] = user.email;
    json["role"] = roleName(user.role);
    return json;
}

std::optional<ManagedUser> loadManagedUser(soci::session& sql, UserId id) {
    BoundQuery query;
    query << "SELECT " << managedColumns() << " FROM users u WHERE u.id = " << query.bind(id);
    auto users = readManagedUsers(sql, query);
    if (users.empty())
        return std::nullopt;
    // The vector is local and about to go, so its only row can be moved out.
    return std::move(users.front());
}

void setRole(soci::session& sql, UserId id, UserRole role) {
    const std::string name(roleName(role));
    sql << "UPDATE users SET role = :role WHERE id = :id", soci::use(name), soci::use(id);
}

// Must run before the caller reads what it wants to protect, since values read earlier may already
// be stale. An id without a user locks nothing and raises no error.
void lockUser(soci::session& sql, Backend backend, UserId userId) {
    if (backend != Backend::Postgresql)
        return;
    // Only receives the selected column; the row lock is what the query is for.
    UserId locked;
    sql << "SELECT id FROM users WHERE id = :id FOR NO KEY UPDATE", soci::use(userId), soci::into(locked);
}

std::variant<UserId, CreateUserConflict> UserStore::create(const NewUser& user) {
    // The hash is finished before createWithHash opens its session, so no transaction stays open
    // while it is computed.
    return createWithHash(user, hashPassword(user.password));
}

std::variant<UserId, CreateUserConflict> UserStore::createWithHash(
    const NewUser& user, const std::string& passwordHash) {
    const auto email = emailKey(user.email);
    const auto username = usernameKey(user.username);
    const std::string role(roleName(user.role));
    const auto now = nowSeconds();

    auto sql = m_database.session();
    // Opened before the two counts, so that checking the keys and inserting the row belong to one
    // transaction.
    WriteTransaction transaction(*sql, m_database.backend());
    int taken = 0;
    *sql << "SELECT COUNT(*) FROM users WHERE email_key = :email", soci::use(email), soci::into(taken);
    // The e-mail is checked first: when both e-mail and username are taken, the answer is
    // EmailTaken.
    if (taken > 0)
        return CreateUserConflict::EmailTaken;
    *sql << "SELECT COUNT(*) FROM users WHERE username_key = :username", soci::use(username), soci::into(taken);
    if (taken > 0)
        return CreateUserConflict::UsernameTaken;
    UserId id;
    *sql << "INSERT INTO users (email, email_key, username, username_key, password_hash, role, language, skin, "
            "created_at) VALUES (:email, :emailKey, :username, :usernameKey, :hash, :role, :language, :skin, :now) "
            "RETURNING id",
        soci::use(user.email), soci::use(email), soci::use(user.username), soci::use(username),
        soci::use(passwordHash), soci::use(role), soci::use(user.language), soci::use(user.skin), soci::use(now),
        soci::into(id);
    transaction.commit();
    return id;
}

std::optional<Credentials> UserStore::findCredentials(const std::string& key) {
    auto sql = m_database.session();
    Credentials credentials;
    *sql << "SELECT id, password_hash FROM users WHERE email_key = :email", soci::use(key),
        soci::into(credentials.id), soci::into(credentials.passwordHash);
    if (!sql->got_data())
        return std::nullopt;
    return credentials;
}

std::optional<UserId> UserStore::findIdByEmail(const std::string& key) {
    auto sql = m_database.session();
    UserId id;
    *sql << "SELECT id FROM users WHERE email_key = :email", soci::use(key), soci::into(id);
    if (!sql->got_data())
        return std::nullopt;
    return id;
}

std::optional<UserRecord> UserStore::find(UserId id) {
    auto sql = m_database.session();
    UserRecord user;
    std::string role;
    // The column holds a number, so it is read into an int and turned into a bool below.
    int isPublic = 0;
    *sql << "SELECT id, email, username, role, display_name, bio, is_public, avatar_url, xp, language, skin "
            "FROM users WHERE id = :id",
        soci::use(id), soci::into(user.id), soci::into(user.email), soci::into(user.username), soci::into(role),
        soci::into(user.displayName), soci::into(user.bio), soci::into(isPublic), soci::into(user.avatarUrl),
        soci::into(user.xp), soci::into(user.language), soci::into(user.skin);
    if (!sql->got_data())
        return std::nullopt;
    user.role = parseRole(role).value_or(UserRole::User);
    user.isPublic = isPublic != 0;
    return user;
}

std::optional<AuthenticatedUser> UserStore::findAuthenticated(UserId id) {
    auto sql = m_database.session();
    std::string role;
    *sql << "SELECT role FROM users WHERE id = :id", soci::use(id), soci::into(role);
    if (!sql->got_data())
        return std::nullopt;
    return AuthenticatedUser{id, parseRole(role).value_or(UserRole::User)};
}

// Ranks the matches with the CASE expression. For "rin", the username "rin" gets 0, "rina" gets 1
// and "marina" gets 2. An e-mail that merely starts with the text also gets 2, because only
// usernames are tested for the prefix.
std::vector<ManagedUser> UserStore::searchManaged(std::string_view text, std::size_t limit) {
    // The keys hold user name and e-mail with ASCII letters in lower case; so does the text.
    const auto key = asciiLower(text);
    BoundQuery query;
    // ESCAPE lets a backslash in a pattern turn % or _ into a plain character. Usernames may
    // contain _, which LIKE otherwise matches with any character.
    query << "SELECT " << managedColumns() << " FROM users u WHERE u.username_key LIKE "
          << query.bind(containsPattern(key)) << " ESCAPE '\\' OR u.email_key LIKE " << query.bind(containsPattern(key))
          << " ESCAPE '\\' ORDER BY CASE WHEN u.username_key = " << query.bind(key) << " OR u.email_key = "
          << query.bind(key) << " THEN 0 WHEN u.username_key LIKE " << query.bind(prefixPattern(key))
          << " ESCAPE '\\' THEN 1 ELSE 2 END, u.username_key, u.id LIMIT "
          << query.bind(static_cast<std::int64_t>(limit));
    auto sql = m_database.session();
    return readManagedUsers(*sql, query);
}

std::vector<PublicUser> UserStore::searchPublic(std::string_view text, std::size_t limit) {
    // User names are ASCII and username_key holds them in lower case; foldCase lowers the text alike.
    const auto key = foldCase(text);
    BoundQuery query;
    // The parentheses around the two LIKE conditions are essential: AND binds tighter than OR, so
    // without them a private user would be found by display name.
    query << "SELECT " << PublicUserRow::columns("u") << " FROM users u WHERE u.is_public = 1 AND (u.username_key LIKE "
          << query.bind(containsPattern(key)) << " ESCAPE '\\' OR LOWER(u.display_name) LIKE "
          << query.bind(containsPattern(key)) << " ESCAPE '\\') ORDER BY CASE WHEN u.username_key = " << query.bind(key)
          << " THEN 0 WHEN u.username_key LIKE " << query.bind(prefixPattern(key))
          << " ESCAPE '\\' THEN 1 WHEN LOWER(u.display_name) LIKE " << query.bind(prefixPattern(key))
          << " ESCAPE '\\' THEN 2 ELSE 3 END, u.username_key, u.id LIMIT "
          << query.bind(static_cast<std::int64_t>(limit));
    auto sql = m_database.session();
    // Bound once and overwritten by each fetch; row.user() makes the value that is kept.
    PublicUserRow row;
    soci::statement statement(*sql);
    query.exchangeInto(statement);
    row.exchangeInto(statement);
    query.execute(statement);
    std::vector<PublicUser> users;
    while (statement.fetch())
        users.push_back(row.user());
    return users;
}

// Visibility is part of the WHERE clause, so a private profile and an unknown id take the same
// path and cannot be told apart by the caller.
std::optional<PublicUser> UserStore::findPublic(UserId id) {
    BoundQuery query;
    query << "SELECT " << PublicUserRow::columns("u") << " FROM users u WHERE u.id = " << query.bind(id)
          << " AND u.is_public = 1";
    auto sql = m_database.session();
    PublicUserRow row;
    soci::statement statement(*sql);
    query.exchangeInto(statement);
    row.exchangeInto(statement);
    // With true, the execution also fetches the first row, so got_data can be asked directly
    // without a fetch loop.
    query.execute(statement, true);
    if (!statement.got_data())
        return std::nullopt;
    return row.user();
}

// Takes a finished hash, never a plain password. An unknown id matches no row and passes silently.
void UserStore::setPasswordHash(UserId id, const std::string& passwordHash) {
    auto sql = m_database.session();
    *sql << "UPDATE users SET password_hash = :hash WHERE id = :id", soci::use(passwordHash), soci::use(id);
}

// The record starts with checked_at equal to created_at, so a new upload counts as just looked at.
void UserStore::recordAvatarUpload(UserId id, const std::string& path, std::int64_t now) {
    auto sql = m_database.session();
    *sql << "INSERT INTO avatar_uploads (path, user_id, created_at, checked_at) VALUES (:path, :user, :now, :checked)",
        soci::use(path), soci::use(id), soci::use(now), soci::use(now);
}

AvatarOwner UserStore::avatarOwner(UserId id, const std::string& path) {
    auto sql = m_database.session();
    return avatarOwnerOn(*sql, id, path);
}

std::variant<ProfileUpdated, AvatarOwner> UserStore::updateProfile(
    UserId id, const ProfileChange& change, std::int64_t now) {
    auto sql = m_database.session();
    WriteTransaction transaction(*sql, m_database.backend());
    // Two changes of one profile take turns, so each sees the avatar the other left.
    lockUser(*sql, m_database.backend(), id);
    // Read only after the lock, since both the comparison below and the clean-up at the end depend
    // on it.
    std::string formerAvatar;
    *sql << "SELECT avatar_url FROM users WHERE id = :id", soci::use(id), soci::into(formerAvatar);
    // Sending the current avatar again is no change, so it needs no ownership check. A profile can
    // thus keep an avatar that has no upload record.
    const bool avatarChanges = change.avatarUrl && *change.avatarUrl != formerAvatar;
    if (avatarChanges && !change.avatarUrl->empty()) {
        // Holds the upload's record until the profile shows it: the sweep of unshown avatars
        // passes over a record that was looked at just now, and one it already removed is unknown.
        *sql << "UPDATE avatar_uploads SET checked_at = :now WHERE path = :path", soci::use(now),
            soci::use(*change.avatarUrl);
        const auto owner = avatarOwnerOn(*sql, id, *change.avatarUrl);
        // Decided before any column of the profile is written. Returning here skips the commit, so
        // the new checked_at is not kept either.
        if (owner != AvatarOwner::ThisUser)
            return owner;
    }

    // Each field has its own statement, so unset fields keep their value. An empty text is set,
    // and clears the column.
    if (change.displayName)
        *sql << "UPDATE users SET display_name = :name WHERE id = :id", soci::use(*change.displayName), soci::use(id);
    if (change.bio)
        *sql << "UPDATE users SET bio = :bio WHERE id = :id", soci::use(*change.bio), soci::use(id);
    if (change.isPublic) {
        const int isPublic = *change.isPublic ? 1 : 0;
        *sql << "UPDATE users SET is_public = :public WHERE id = :id", soci::use(isPublic), soci::use(id);
    }
    ProfileUpdated updated;
    if (avatarChanges) {
        *sql << "UPDATE users SET avatar_url = :avatar WHERE id = :id", soci::use(*change.avatarUrl), soci::use(id);
        // Only the user's own upload goes; an avatar set some other way stays on disk.
        if (!formerAvatar.empty() && avatarOwnerOn(*sql, id, formerAvatar) == AvatarOwner::ThisUser) {
            *sql << "DELETE FROM avatar_uploads WHERE path = :path", soci::use(formerAvatar);
            updated.formerAvatar = formerAvatar;
        }
    }
    // The caller learns of the former avatar only after this commit. If the commit throws, the
    // file is not deleted while the profile still shows it.
    transaction.commit();
    return updated;
}

// With neither value given, no statement runs. Nothing is checked here, so an unknown code would
// be stored as it is.
void UserStore::updateSettings(
    UserId id, const std::optional<std::string>& language, const std::optional<std::string>& skin) {
    auto sql = m_database.session();
    if (language)
        *sql << "UPDATE users SET language = :language WHERE id = :id", soci::use(*language), soci::use(id);
    if (skin)
        *sql << "UPDATE users SET skin = :skin WHERE id = :id", soci::use(*skin), soci::use(id);
}

} // namespace kavrel::server
