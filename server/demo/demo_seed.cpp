#include "server/demo/demo_seed.h"

#include "server/auth/password.h"
#include "server/common/crypto.h"
#include "server/common/time.h"
#include "server/db/database.h"
#include "server/db/soci.h"
#include "server/notifications/notification_store.h"
#include "server/users/user_store.h"

#include <optional>
#include <stdexcept>

namespace kavrel::server {

namespace {

struct DemoProfile {
    const char* email;
    const char* username;
    UserRole role;
    const char* language;
    const char* skin;
    const char* displayName;
    const char* bio;
    std::int64_t xp;
};

constexpr DemoProfile kDemoProfiles[] = {
    {"demo-user@example.com", "demo_user", UserRole::User, "de", "anime_glow", "Demo Nutzer",
        "Schaut am liebsten Fantasy-Anime.", 340},
    {"demo-moderator@example.com", "demo_moderator", UserRole::Moderator, "en", "blue_ice", "Demo Moderator",
        "Reviews submissions.", 1250},
    {"demo-admin@example.com", "demo_admin", UserRole::Admin, "fr", "red_samurai", "Demo Admin", "", 2100},
    {"demo-headadmin@example.com", "demo_headadmin", UserRole::HeadAdmin, "zh", "clean_light", "Demo Head Admin", "",
        5000},
};

struct DemoNotification {
    const char* message;
    std::optional<std::int64_t> mediaTitleId;
    bool isRead;
    // How long before the seed run the notification arrived.
    std::int64_t ageHours;
};

// Newest first. The title ids refer to the demo catalogue.
const DemoNotification kUserNotifications[] = {
    {"Neue Folge von „Frieren – Nach dem Ende der Reise“ verfügbar.", 1, false, 1},
    {"demo_moderator hat dir eine Freundschaftsanfrage geschickt.", std::nullopt, false, 3},
    {"Deine Einreichung „Solo Leveling“ wurde freigegeben.", 2, false, 6},
    {"Du hast Level 4 erreicht!", std::nullopt, false, 12},
    {"demo_admin hat sich für deinen Beitrag bedankt.", std::nullopt, false, 20},
    {"Für „Vinland Saga“ wurde eine neue Staffel angekündigt.", 3, false, 30},
    {"Du wurdest zur Gruppe „Filmabend“ hinzugefügt.", std::nullopt, false, 48},
    {"demo_moderator hat deine Freundschaftsanfrage angenommen.", std::nullopt, false, 72},
    {"Deine Korrektur wurde abgelehnt: Das Erscheinungsjahr stimmt bereits.", std::nullopt, false, 96},
    {"Dein Kommentar hat eine Antwort erhalten.", std::nullopt, false, 120},
    {"Willkommen bei Kavrel!", std::nullopt, true, 168},
};

const DemoNotification kStaffNotifications[] = {
    {"Es warten neue Einreichungen auf Prüfung.", std::nullopt, false, 2},
    {"Willkommen bei Kavrel!", std::nullopt, true, 168},
};

std::string newPassword() {
    // No characters that are easy to mistake for each other.
    return randomText(16, "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
}

void fillProfile(Database& database, std::int64_t userId, const DemoProfile& profile) {
    auto sql = database.session();
    const std::string displayName = profile.displayName;
    const std::string bio = profile.bio;
    *sql << "UPDATE users SET display_name = :name, bio = :bio, is_public = 1, xp = :xp WHERE id = :id",
        soci::use(displayName), soci::use(bio), soci::use(profile.xp), soci::use(userId);
}

template <std::size_t Count>
void addNotifications(Database& database, std::int64_t userId, const DemoNotification (&notifications)[Count]) {
    NotificationStore store(database);
    const auto now = nowSeconds();
    for (const auto& notification : notifications) {
        const auto id = store.add(userId, notification.message, notification.mediaTitleId,
            now - notification.ageHours * 3600);
        if (notification.isRead)
            store.markRead(userId, id);
    }
}

} // namespace

std::vector<DemoAccount> seedDemo(Database& database) {
    UserStore users(database);
    std::vector<DemoAccount> accounts;
    for (const auto& profile : kDemoProfiles) {
        DemoAccount account{profile.email, profile.username, std::string(roleName(profile.role)), newPassword()};
        if (const auto existing = users.findIdByEmail(emailKey(account.email))) {
            users.setPasswordHash(*existing, hashPassword(account.password));
            accounts.push_back(std::move(account));
            continue;
        }
        const NewUser user{account.email, account.username, account.password, profile.role, profile.language,
            profile.skin};
        const auto created = users.create(user);
        const auto* id = std::get_if<std::int64_t>(&created);
        if (!id)
            throw std::runtime_error("the demo username " + account.username + " is taken by another account");
        fillProfile(database, *id, profile);
        if (profile.role == UserRole::User)
            addNotifications(database, *id, kUserNotifications);
        else
            addNotifications(database, *id, kStaffNotifications);
        accounts.push_back(std::move(account));
    }
    return accounts;
}

} // namespace kavrel::server
