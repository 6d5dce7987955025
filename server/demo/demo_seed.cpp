/*
 * Fills a database with demo accounts and the activity around them; `seedDemo` at the bottom
 * drives it all. The constant tables name accounts by username and titles by original title, and
 * the helpers turn these names into ids through two maps: the one returned by the catalogue
 * seeding and the one of accounts whose library this run filled. That second map is what keeps
 * comments, feed, friendships, group and submissions from being added again on a later run. Ages
 * in the tables are hours before the run and become timestamps when the rows are written.
 */
#include "server/demo/demo_seed.h"

#include "server/comments/comment_store.h"
#include "server/common/crypto.h"
#include "server/common/password.h"
#include "server/common/time.h"
#include "server/db/database.h"
#include "server/db/soci.h"
#include "server/demo/demo_catalogue.h"
#include "server/media/media_store.h"
#include "server/notifications/notification_store.h"
#include "server/ongoing/ongoing_schedule.h"
#include "server/ongoing/ongoing_store.h"
#include "server/submissions/submission_data.h"
#include "server/submissions/submission_store.h"
#include "server/users/user_store.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>

namespace kavrel::server {

namespace {

// The email finds the account again on a later run. Language and skin are handed over when the
// account is created, while display name, bio and XP follow in a separate update by `fillProfile`.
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

// `seedDemo` walks this table in order and returns the accounts in the same order. One profile
// must have the Moderator role, because the ongoing seasons are activated in that account's name.
constexpr DemoProfile kDemoProfiles[] = {
    {"demo-user@example.com", "demo_user", UserRole::User, "de", "anime_glow", "Demo Nutzer",
        "Schaut am liebsten Fantasy-Anime.", 340},
    {"demo-moderator@example.com", "demo_moderator", UserRole::Moderator, "en", "blue_ice", "Demo Moderator",
        "Reviews submissions.", 1250},
    {"demo-admin@example.com", "demo_admin", UserRole::Admin, "fr", "red_samurai", "Demo Admin", "", 2100},
    {"demo-headadmin@example.com", "demo_headadmin", UserRole::HeadAdmin, "zh", "clean_light", "Demo Head Admin", "",
        5000},
};

// One row for `addNotifications`, which adds the row first and then marks it as read if asked to.
// A `mediaTitle` that the demo catalogue does not have stops the seeding with an exception.
struct DemoNotification {
    const char* message;
    // The original title of the demo title the notification is about, if any.
    const char* mediaTitle;
    bool isRead;
    // How long before the seed run the notification arrived.
    std::int64_t ageHours;
};

// Newest first.
const DemoNotification kUserNotifications[] = {
    {"Neue Folge von „Frieren – Nach dem Ende der Reise“ verfügbar.", "Sousou no Frieren", false, 1},
    {"demo_headadmin hat dir eine Freundschaftsanfrage geschickt.", nullptr, false, 3},
    {"Deine Einreichung „Solo Leveling“ wurde freigegeben.", "Ore dake Level Up na Ken", false, 6},
    {"Du hast Level 4 erreicht!", nullptr, false, 12},
    {"demo_admin hat sich für deinen Beitrag bedankt.", nullptr, false, 20},
    {"Für „Vinland Saga“ wurde eine neue Staffel angekündigt.", "Vinland Saga", false, 30},
    {"Du wurdest zur Gruppe „Filmabend“ hinzugefügt.", nullptr, false, 48},
    {"demo_moderator hat deine Freundschaftsanfrage angenommen.", nullptr, false, 72},
    {"Deine Korrektur wurde abgelehnt: Das Erscheinungsjahr stimmt bereits.", nullptr, false, 96},
    {"Dein Kommentar hat eine Antwort erhalten.", nullptr, false, 120},
    {"Willkommen bei Kavrel!", nullptr, true, 168},
};

// Given to every new account whose role is not User, so the moderator, the admin and the head
// admin receive the same two rows.
const DemoNotification kStaffNotifications[] = {
    {"Es warten neue Einreichungen auf Prüfung.", nullptr, false, 2},
    {"Willkommen bei Kavrel!", nullptr, true, 168},
};

// A library row with plain ints, where a marker value means unset; `addLibrary` turns the markers
// into NULL through `valueAbove`. The marker for the episode is -1 rather than 0, so that an
// episode number of 0 could still be stored.
struct DemoEntry {
    const char* originalTitle;
    const char* status;
    int season; // 0: no progress
    int episode; // -1: none
    int rating; // 0: unrated
    bool isFavorite;
    // How long before the seed run the entry last changed; the library lists the newest first.
    int ageHours;
};

// Sorted by age, the most recent change first. The first row is stored as season 1, episode 18,
// rating 10, changed two hours before the run; "Ousama Ranking" gets NULL as its rating, and the
// films get NULL for season and episode.
const DemoEntry kUserLibrary[] = {
    {"Sousou no Frieren", "WATCHING", 1, 18, 10, true, 2},
    {"Mushoku Tensei: Isekai Ittara Honki Dasu", "WATCHING", 1, 23, 7, false, 5},
    {"Ore dake Level Up na Ken", "WATCHING", 2, 5, 8, false, 8},
    {"Jujutsu Kaisen", "WATCHING", 2, 12, 8, false, 20},
    {"Breaking Bad", "WATCHING", 3, 4, 10, false, 26},
    {"Ousama Ranking", "WATCHING", 1, 2, 0, false, 30},
    {"Bocchi the Rock!", "REWATCHING", 1, 3, 9, true, 40},
    {"Vinland Saga", "WAITING_SEASON", 2, 24, 9, true, 50},
    {"Dungeon Meshi", "SEASON_ANNOUNCED", 1, 24, 8, false, 60},
    {"Arcane", "NEW_SEASON_AVAILABLE", 1, 9, 9, false, 70},
    {"Kimetsu no Yaiba", "PAUSED", 2, 10, 7, false, 80},
    {"Babylon Berlin", "PAUSED", 1, 5, 0, false, 90},
    {"Re:Zero kara Hajimeru Isekai Seikatsu", "DROPPED", 1, 10, 5, false, 100},
    {"Sherlock", "CANCELED", 4, 3, 8, false, 110},
    {"Made in Abyss", "NOT_INTERESTED", 0, -1, 0, false, 120},
    {"Shingeki no Kyojin", "COMPLETED", 4, 30, 9, false, 130},
    {"Hagane no Renkinjutsushi: Fullmetal Alchemist", "COMPLETED", 1, 64, 10, true, 140},
    {"Dark", "COMPLETED", 3, 8, 9, true, 150},
    {"Sen to Chihiro no Kamikakushi", "COMPLETED", 0, -1, 10, true, 160},
    {"Kimi no Na wa.", "COMPLETED", 0, -1, 9, false, 170},
    {"Inception", "COMPLETED", 0, -1, 8, false, 180},
    {"기생충", "COMPLETED", 0, -1, 9, false, 190},
    {"Der Schuh des Manitu", "COMPLETED", 0, -1, 6, false, 200},
    {"Spy x Family", "PLANNED", 0, -1, 0, false, 210},
    {"Akira", "PLANNED", 0, -1, 0, false, 220},
    {"Das Leben der Anderen", "PLANNED", 0, -1, 0, false, 230},
    {"Im Westen nichts Neues", "PLANNED", 0, -1, 0, false, 240},
};

// Shares titles with the other libraries, so those titles hold entries and ratings from several
// accounts. "Sousou no Frieren" is in all four, rated 10, 9, 8 and 9, which averages 9.
const DemoEntry kModeratorLibrary[] = {
    {"Sousou no Frieren", "COMPLETED", 1, 28, 9, true, 3},
    {"Shingeki no Kyojin", "COMPLETED", 4, 30, 10, true, 10},
    {"Vinland Saga", "WATCHING", 2, 11, 8, false, 12},
    {"Kusuriya no Hitorigoto", "WATCHING", 2, 4, 8, false, 14},
    {"Breaking Bad", "COMPLETED", 5, 16, 9, false, 30},
    {"Dark", "COMPLETED", 3, 8, 8, false, 40},
    {"Sen to Chihiro no Kamikakushi", "COMPLETED", 0, -1, 9, false, 50},
    {"Inception", "COMPLETED", 0, -1, 9, false, 60},
    {"Ousama Ranking", "DROPPED", 1, 4, 3, false, 70},
};

// The row for "Chainsaw Man" is planned only: season, episode and rating all hold their markers
// and are stored as NULL.
const DemoEntry kAdminLibrary[] = {
    {"Sousou no Frieren", "WATCHING", 1, 12, 8, false, 4},
    {"Sen to Chihiro no Kamikakushi", "COMPLETED", 0, -1, 10, true, 20},
    {"Kimi no Na wa.", "COMPLETED", 0, -1, 8, false, 30},
    {"기생충", "COMPLETED", 0, -1, 10, false, 40},
    {"Arcane", "COMPLETED", 2, 9, 8, false, 50},
    {"Chainsaw Man", "PLANNED", 0, -1, 0, false, 60},
};

// Every title here must exist in the demo catalogue under exactly this original title, as in the
// other libraries, or `titleId` throws.
const DemoEntry kHeadAdminLibrary[] = {
    {"Sousou no Frieren", "WATCHING", 1, 20, 9, false, 6},
    {"Ore dake Level Up na Ken", "DROPPED", 1, 6, 6, false, 16},
    {"Shingeki no Kyojin", "COMPLETED", 4, 30, 8, false, 26},
    {"Inception", "COMPLETED", 0, -1, 7, false, 36},
};

// A comment is written only if its author's library was filled in this run; otherwise the row is
// passed over.
struct DemoComment {
    const char* originalTitle;
    const char* author; // demo username
    const char* content;
    int ageHours;
};

// The rows of a title stand together with the oldest first, and `addComments` adds them in this
// order: 30, 20 and 5 hours old for "Sousou no Frieren".
const DemoComment kComments[] = {
    {"Sousou no Frieren", "demo_moderator", "Die ruhigste und zugleich traurigste Fantasy seit Jahren.", 30},
    {"Sousou no Frieren", "demo_admin", "Folge 10 hat mich komplett umgehauen.", 20},
    {"Sousou no Frieren", "demo_user", "Himmel ist der beste Held, den es nie im Bild gibt.", 5},
    {"Shingeki no Kyojin", "demo_headadmin", "Das Ende spaltet die Fans bis heute.", 48},
    {"Shingeki no Kyojin", "demo_user", "Staffel 3 Teil 2 ist Fernsehgeschichte.", 12},
    {"Ousama Ranking", "demo_moderator", "Sieht aus wie ein Kinderbuch und trifft einen doch mitten ins Herz.", 8},
    {"Sen to Chihiro no Kamikakushi", "demo_admin", "Jedes Jahr wieder ein Muss.", 72},
};

// Submissions awaiting review, so that the review queue has some of every kind.
struct DemoSubmission {
    // Looked up among the accounts filled in this run; the submission is left out if the author is
    // not one of them.
    const char* author; // demo username
    // Change suggestions and announcements: the original title of the demo title concerned.
    const char* target;
    // The draft fields; a change suggestion is the title's current fields with these put over them,
    // as the submission wizard prefills it.
    const char* data;
};

// The kind follows from two things. No target means a new title; a target with `isAnnouncement` in
// the data is an announcement; a target without it is a change suggestion. The announced dates are
// fixed calendar days, not offsets from the time of the run.
const DemoSubmission kOpenSubmissions[] = {
    {"demo_user", nullptr,
        R"({"type": "ANIME", "animeFormat": "SERIES", "originalTitle": "Kaijū 8-gō", "language": "de",
            "title": "Kaiju No. 8", "description": "Ein Kammerjäger wird selbst zum Monster, das er bekämpft.",
            "releaseYear": 2024, "studio": "Production I.G", "genres": ["action", "sci_fi"],
            "seasons": [{"number": 1, "episodeCount": 12}], "isAnonymous": false})"},
    {"demo_admin", nullptr,
        R"({"type": "SERIES", "originalTitle": "Das Boot", "language": "de", "title": "Das Boot",
            "description": "La Rochelle, 1942: eine U-Boot-Besatzung und der Widerstand an Land.",
            "releaseYear": 2018, "studio": "Bavaria Fiction", "genres": ["war", "drama", "historical"],
            "seasons": [{"number": 1, "episodeCount": 8}, {"number": 2, "episodeCount": 8}], "isAnonymous": true})"},
    {"demo_user", "Dark", R"({"studio": "Wiedemann & Berg Filmproduktion", "genres": ["sci_fi", "mystery", "drama"]})"},
    {"demo_headadmin", "Ousama Ranking",
        R"({"description": "Der taube Prinz Bojji will der größte König werden – mit einem Schatten als Freund."})"},
    {"demo_user", "Vinland Saga", R"({"isAnnouncement": true, "announcedDate": "2026-10-01"})"},
    {"demo_admin", "Dungeon Meshi", R"({"isAnnouncement": true, "announcedDate": "2026-07-09"})"},
};

std::string newPassword() {
    // No characters that are easy to mistake for each other.
    return randomText(16, "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
}

// Overwrites the profile columns without looking at their old values. `seedDemo` therefore calls
// it only for an account it has just created, and changes made later to an existing demo account
// survive another run.
void fillProfile(Database& database, UserId userId, const DemoProfile& profile) {
    auto sql = database.session();
    // Named strings that outlive the statement, since SOCI keeps references to bound values until
    // the statement runs.
    const std::string displayName = profile.displayName;
    const std::string bio = profile.bio;
    *sql << "UPDATE users SET display_name = :name, bio = :bio, is_public = 1, xp = :xp WHERE id = :id",
        soci::use(displayName), soci::use(bio), soci::use(profile.xp), soci::use(userId);
}

using TitleIds = std::map<std::string, TitleId>;

// A null name means that no title is concerned and gives an empty result. Any other name gives an
// id or throws, so callers whose names are never null may dereference the result without a check.
std::optional<TitleId> titleId(const TitleIds& titles, const char* originalTitle) {
    if (!originalTitle)
        return std::nullopt;
    const auto found = titles.find(originalTitle);
    // A misspelt title in one of the tables ends the run here instead of silently leaving out a
    // row.
    if (found == titles.end())
        throw std::logic_error(std::string("the demo catalogue lacks ") + originalTitle);
    return found->second;
}

// The time is passed in explicitly, so the rows look as if they had arrived over the past days
// although all are written at once. `now` is read once, which keeps the distances between them
// exact.
void addNotifications(
    Database& database, UserId userId, std::span<const DemoNotification> notifications, const TitleIds& titles) {
    NotificationStore store(database);
    const auto now = nowSeconds();
    for (const auto& notification : notifications) {
        // Hours become seconds: an age of 168 gives 604800 seconds, so the welcome message is
        // dated seven days before the run. The returned id is needed to mark that same row as
        // read.
        const auto id = store.add(userId, notification.message, titleId(titles, notification.mediaTitle),
            now - notification.ageHours * 3600);
        if (notification.isRead)
            store.markRead(userId, id);
    }
}

// The spans point into the constant tables, which live as long as the program, so the result can
// be kept without copying. A new role needs its own case here to get a library.
std::span<const DemoEntry> libraryFor(UserRole role) {
    switch (role) {
    case UserRole::User:
        return kUserLibrary;
    case UserRole::Moderator:
        return kModeratorLibrary;
    case UserRole::Admin:
        return kAdminLibrary;
    case UserRole::HeadAdmin:
        return kHeadAdminLibrary;
    }
    // Reached only for a value that no case names. `addLibrary` then has nothing to loop over and
    // adds no rows.
    return {};
}

// Decides whether an account takes part in this run's filling. A single entry of any status is
// enough to count as not empty, and the account then gets no library, comments, feed items,
// friendships, group or submissions.
bool libraryIsEmpty(Database& database, UserId userId) {
    auto sql = database.session();
    std::int64_t count = 0;
    *sql << "SELECT COUNT(*) FROM library_entries WHERE user_id = :user", soci::use(userId), soci::into(count);
    return count == 0;
}

// A field of the demo tables, none where the table marks it unset (`unset` or below).
std::optional<std::int64_t> valueAbove(int value, int unset) {
    // The marker itself counts as unset. With `unset` 0 a rating of 0 gives none and 8 gives 8;
    // with `unset` -1 an episode of 0 stays 0 and -1 gives none.
    if (value <= unset)
        return std::nullopt;
    return value;
}

// Inserts the entries one by one. A title the user already has in the library keeps its row, since
// a conflict on user and title is ignored rather than updated.
void addLibrary(Database& database, UserId userId, std::span<const DemoEntry> entries, const TitleIds& titles) {
    const auto now = nowSeconds();
    auto sql = database.session();
    for (const auto& entry : entries) {
        // The dereference holds because no library row has a null title, and `titleId` throws for
        // an unknown one.
        const auto title = *titleId(titles, entry.originalTitle);
        const std::string status = entry.status;
        // An empty optional is bound as NULL. These values are named variables because the
        // statement below refers to them until it has run.
        const auto season = valueAbove(entry.season, 0);
        const auto episode = valueAbove(entry.episode, -1);
        const auto rating = valueAbove(entry.rating, 0);
        const int isFavorite = entry.isFavorite ? 1 : 0;
        // Used for both `created_at` and `updated_at`. The age is widened to 64 bits before the
        // multiplication, so the product is not limited to the range of int. An age of 2 puts the
        // entry 7200 seconds back.
        const std::int64_t changed = now - std::int64_t{entry.ageHours} * 3600;
        *sql << "INSERT INTO library_entries (user_id, media_title_id, status, current_season, current_episode, rating, "
                "is_favorite, created_at, updated_at) VALUES (:user, :title, :status, :season, :episode, :rating, "
                ":favorite, :created, :updated) ON CONFLICT (user_id, media_title_id) DO NOTHING",
            soci::use(userId), soci::use(title), soci::use(status), soci::use(season), soci::use(episode),
            soci::use(rating), soci::use(isFavorite), soci::use(changed), soci::use(changed);
    }
}

// `authors` holds just the accounts filled in this run, so a repeated run does not post the same
// comments a second time.
void addComments(Database& database, const std::map<std::string, UserId>& authors, const TitleIds& titles) {
    CommentStore comments(database);
    const auto now = nowSeconds();
    for (const auto& comment : kComments) {
        const auto author = authors.find(comment.author);
        // An account that already had a library is missing from the map; its comments are skipped
        // and the others still go in.
        if (author == authors.end())
            continue;
        comments.add(*titleId(titles, comment.originalTitle), author->second, comment.content,
            now - std::int64_t{comment.ageHours} * 3600);
    }
}

// A contribution of the community feed, as the approval of a submission published it.
struct DemoFeedItem {
    // The feed item is skipped together with its thanks if this account was not filled in this
    // run.
    const char* contributor;
    const char* kind;
    const char* originalTitle;
    // Stored as a flag beside the contributor's id, so the row of an anonymous contribution still
    // records whose it is.
    bool isAnonymous;
    std::int64_t ageHours;
    // User names of those who thanked, none of them the contributor; unused places are null.
    const char* thankedBy[2];
};

// Ages should be more than one hour, because `addFeed` dates the thanks an hour after publication.
// The newest item is 6 hours old, so its thanks are 5 hours old.
const DemoFeedItem kFeedItems[] = {
    {"demo_user", kSubmissionKindNewTitle, "Ore dake Level Up na Ken", false, 6, {"demo_admin", "demo_moderator"}},
    {"demo_moderator", kSubmissionKindAnnouncement, "Vinland Saga", false, 30, {"demo_user", nullptr}},
    {"demo_user", kSubmissionKindNewTitle, "Bocchi the Rock!", true, 52, {"demo_headadmin", "demo_admin"}},
    {"demo_admin", kSubmissionKindNewTitle, "Babylon Berlin", false, 80, {"demo_user", nullptr}},
    {"demo_user", kSubmissionKindAnnouncement, "Dungeon Meshi", false, 100, {nullptr, nullptr}},
    {"demo_headadmin", kSubmissionKindNewTitle, "Das Leben der Anderen", false, 150, {"demo_moderator", "demo_user"}},
};

// Publishes the demo contributions of the given accounts to the feed, with the thanks of the given
// accounts. The demo profiles' XP already includes what the contributions and thanks earned.
void addFeed(Database& database, const std::map<std::string, UserId>& accounts, const TitleIds& titles) {
    // The feed items, the thanks and the counters are written in one transaction, so no reader
    // sees a counter that does not match its thanks. The session must exist before the transaction
    // that uses it.
    const auto now = nowSeconds();
    auto sql = database.session();
    WriteTransaction transaction(*sql, database.backend());
    for (const auto& demo : kFeedItems) {
        const auto contributor = accounts.find(demo.contributor);
        // An unknown title throws here, while an account missing from the map merely skips the
        // item.
        const auto title = titleId(titles, demo.originalTitle);
        if (contributor == accounts.end() || !title)
            continue;
        const std::string kind = demo.kind;
        const int anonymous = demo.isAnonymous ? 1 : 0;
        const std::int64_t published = now - demo.ageHours * 3600;
        // Filled by `RETURNING id` when the insert runs; the thanks below refer to it.
        std::int64_t itemId = 0;
        *sql << "INSERT INTO community_feed_items (kind, media_title_id, user_id, is_anonymous, created_at) "
                "VALUES (:kind, :title, :user, :anonymous, :at) RETURNING id",
            soci::use(kind), soci::use(*title), soci::use(contributor->second), soci::use(anonymous),
            soci::use(published), soci::into(itemId);
        // The counter goes up once for each thanks row inserted. Empty places and accounts outside
        // the map add neither: the item for "Ore dake Level Up na Ken" gains 2 when both accounts
        // were filled, and 1 when just one of them was.
        for (const auto* username : demo.thankedBy) {
            if (!username)
                continue;
            const auto thanking = accounts.find(username);
            if (thanking == accounts.end())
                continue;
            const std::int64_t thankedAt = published + 3600;
            *sql << "INSERT INTO community_feed_thanks (feed_item_id, user_id, created_at) VALUES (:item, :user, :at)",
                soci::use(itemId), soci::use(thanking->second), soci::use(thankedAt);
            *sql << "UPDATE community_feed_items SET thanks_count = thanks_count + 1 WHERE id = :id", soci::use(itemId);
        }
    }
    transaction.commit();
}

// Friendships among the demo accounts; the first asked, the second accepted. The demo user's
// notifications tell of the first.
struct DemoFriendship {
    const char* requester;
    const char* addressee;
    std::int64_t ageHours;
};

// Together with the open request below, these five rows cover each of the six possible pairs of
// the four accounts exactly once. A second row for a pair would be ignored, whichever side asked.
const DemoFriendship kFriendships[] = {
    {"demo_user", "demo_moderator", 72},
    {"demo_admin", "demo_user", 90},
    {"demo_moderator", "demo_admin", 200},
    {"demo_headadmin", "demo_moderator", 210},
    {"demo_admin", "demo_headadmin", 220},
};

// The open request that waits for the demo user (see the demo user's notifications).
const DemoFriendship kOpenFriendRequest = {"demo_headadmin", "demo_user", 3};

// The role is not part of the row: `addFriendsAndGroup` derives it from the position in the table.
struct DemoGroupMember {
    const char* username;
    std::int64_t joinedHoursAgo;
};

// The moderator's group, which the demo user was added to (see the demo user's notifications).
constexpr const char* kDemoGroupName = "Filmabend";
constexpr const char* kDemoGroupDescription = "Jeden Freitag ein Film – teilt hier eure Vorschläge.";
// The first entry becomes the owner, and its joining time is also the creation time of the group.
// It must therefore stay first and have the highest age, or members would have joined before the
// group existed.
const DemoGroupMember kDemoGroupMembers[] = {
    {"demo_moderator", 240},
    {"demo_admin", 100},
    {"demo_user", 48},
};

struct DemoGroupPost {
    const char* author;
    const char* originalTitle;
    const char* note; // may be null
    std::int64_t ageHours;
};

// Nothing checks the authors against the members, so the table has to keep them in step: each
// author is a member and posts after joining. The demo user, for one, joined 48 hours ago and
// posted 10 hours ago.
const DemoGroupPost kDemoGroupPosts[] = {
    {"demo_moderator", "Inception", "Freitag um 20 Uhr?", 44},
    {"demo_admin", "Sen to Chihiro no Kamikakushi", nullptr, 30},
    {"demo_user", "Kimi no Na wa.", "Unbedingt mit Taschentüchern!", 10},
};

// Writes through the caller's session, so the row belongs to the caller's transaction. Nothing is
// written unless both accounts were filled in this run.
void addFriendship(soci::session& sql, const std::map<std::string, UserId>& accounts, const DemoFriendship& demo,
    bool isAccepted, std::int64_t now) {
    const auto requester = accounts.find(demo.requester);
    const auto addressee = accounts.find(demo.addressee);
    if (requester == accounts.end() || addressee == accounts.end())
        return;
    // The ids are also stored in sorted order so that a pair has one key regardless of who asked.
    // A request from 7 to 3 and one from 3 to 7 both give low 3 and high 7, and the second insert
    // is ignored as a conflict.
    const auto low = std::min(requester->second, addressee->second);
    const auto high = std::max(requester->second, addressee->second);
    const std::string status = isAccepted ? "ACCEPTED" : "PENDING";
    const std::int64_t at = now - demo.ageHours * 3600;
    // An accepted friendship has the same time for request and acceptance; a pending one stores
    // NULL.
    const std::optional<std::int64_t> acceptedAt = isAccepted ? std::optional(at) : std::nullopt;
    sql << "INSERT INTO friendships (requester_id, addressee_id, user_low, user_high, status, created_at, accepted_at) "
           "VALUES (:requester, :addressee, :low, :high, :status, :created, :accepted) "
           "ON CONFLICT (user_low, user_high) DO NOTHING",
        soci::use(requester->second), soci::use(addressee->second), soci::use(low), soci::use(high), soci::use(status),
        soci::use(at), soci::use(acceptedAt);
}

// Makes the demo accounts of this run friends with each other, leaves one request open for the demo
// user, and starts the moderator's group with its members and shared titles. Their notifications are
// part of the demo notifications already.
void addFriendsAndGroup(Database& database, const std::map<std::string, UserId>& accounts, const TitleIds& titles) {
    // One time and one transaction serve the friendships and the group, so they are committed
    // together at the end or not at all.
    const auto now = nowSeconds();
    auto sql = database.session();
    WriteTransaction transaction(*sql, database.backend());
    for (const auto& friendship : kFriendships)
        addFriendship(*sql, accounts, friendship, true, now);
    addFriendship(*sql, accounts, kOpenFriendRequest, false, now);

    // Without the owner there is no group, and its members and posts are left out too. This also
    // keeps a later run from starting a second group once the moderator has a library.
    const auto owner = accounts.find(kDemoGroupMembers[0].username);
    if (owner != accounts.end()) {
        const std::string name = kDemoGroupName;
        const std::string description = kDemoGroupDescription;
        const std::int64_t createdAt = now - kDemoGroupMembers[0].joinedHoursAgo * 3600;
        // Set by the insert below, which has to run before the members and posts that refer to the
        // group.
        GroupId groupId;
        *sql << "INSERT INTO user_groups (name, description, created_at) VALUES (:name, :description, :at) RETURNING id",
            soci::use(name), soci::use(description), soci::use(createdAt), soci::into(groupId);
        for (const auto& member : kDemoGroupMembers) {
            const auto account = accounts.find(member.username);
            if (account == accounts.end())
                continue;
            // Compares iterators into the same map, so it is true only for the entry whose
            // username is that of the first member.
            const std::string role = account == owner ? "OWNER" : "MEMBER";
            const std::int64_t joinedAt = now - member.joinedHoursAgo * 3600;
            *sql << "INSERT INTO group_members (group_id, user_id, role, joined_at) VALUES (:group, :user, :role, :at)",
                soci::use(groupId), soci::use(account->second), soci::use(role), soci::use(joinedAt);
        }
        for (const auto& post : kDemoGroupPosts) {
            const auto author = accounts.find(post.author);
            if (author == accounts.end())
                continue;
            const auto title = *titleId(titles, post.originalTitle);
            // A missing note is stored as NULL, not as an empty text.
            const std::optional<std::string> note = post.note ? std::optional<std::string>(post.note) : std::nullopt;
            const std::int64_t postedAt = now - post.ageHours * 3600;
            *sql << "INSERT INTO group_posts (group_id, user_id, media_title_id, note, created_at) "
                    "VALUES (:group, :user, :title, :note, :at)",
                soci::use(groupId), soci::use(author->second), soci::use(title), soci::use(note), soci::use(postedAt);
        }
    }
    transaction.commit();
}

// The fields of a title as the submission wizard prefills a change suggestion from it.
nlohmann::json prefilledChange(MediaStore& media, TitleId id) {
    const auto title = media.find(id);
    // The id comes from the catalogue seeded at the start of the same run, so a missing title is
    // treated as a programming error and not skipped.
    if (!title)
        throw std::logic_error("a demo title vanished");
    const auto& summary = title->summary;
    // Starts with the fields that are set in any case. The optional ones below are added only if
    // the title has them, so an absent value leaves out its key instead of giving a JSON null.
    nlohmann::json data{{"type", summary.type}, {"originalTitle", summary.originalTitle}, {"language", "de"}};
    if (summary.animeFormat)
        data["animeFormat"] = *summary.animeFormat;
    // Takes the first German translation, matching the language set above. A title without one
    // yields a draft without `title` and `description`.
    for (const auto& translation : summary.translations) {
        if (translation.language != "de")
            continue;
        data["title"] = translation.title;
        if (translation.description)
            data["description"] = *translation.description;
        break;
    }
    if (summary.releaseYear)
        data["releaseYear"] = *summary.releaseYear;
    if (summary.studio)
        data["studio"] = *summary.studio;
    if (summary.coverUrl)
        data["coverUrl"] = *summary.coverUrl;
    // Made an array up front, so that a title without genres gives an empty list and not a null;
    // the same goes for the seasons.
    data["genres"] = nlohmann::json::array();
    for (const auto& genre : title->genres)
        data["genres"].push_back(genre.slug);
    data["seasons"] = nlohmann::json::array();
    // The two key-value pairs in braces become one JSON object per season. A season with 24
    // episode numbers gives {"number": 1, "episodeCount": 24}; the count is taken from the list of
    // episodes.
    for (const auto& season : title->seasons)
        data["seasons"].push_back({{"number", season.number},
            {"episodeCount", static_cast<std::int64_t>(season.episodeNumbers.size())}});
    return data;
}

// Hands in the open demo submissions of the given authors.
void addOpenSubmissions(Database& database, const std::map<std::string, UserId>& authors, const TitleIds& titles) {
    MediaStore media(database);
    SubmissionStore submissions(database);
    for (const auto& demo : kOpenSubmissions) {
        const auto author = authors.find(demo.author);
        if (author == authors.end())
            continue;
        // Empty for a new title, since its target is null.
        const auto target = titleId(titles, demo.target);
        auto body = nlohmann::json::parse(demo.data);
        // Only a change suggestion starts from the title's current fields. An announcement carries
        // just its own fields and the target.
        if (target && !body.contains("isAnnouncement")) {
            auto prefilled = prefilledChange(media, *target);
            // The draft's values win over the prefilled ones, key by key at the top level. Lists
            // are replaced whole: the genres given for "Dark" take the place of the current ones
            // and are not joined with them.
            prefilled.update(body);
            body = std::move(prefilled);
        }
        // Set after the merge, so it is present for both change suggestions and announcements.
        if (target)
            body["targetMediaTitleId"] = *target;
        // The table's JSON goes through the reader for submission data before it is stored. A
        // draft it turns down ends the run, with the text of the table row in the message.
        const auto data = readSubmissionData(body);
        if (!data)
            throw std::logic_error(std::string("a demo submission is not valid: ") + demo.data);
        // Handing in takes two steps: create the submission, then submit it by its id. `create`
        // may return something other than a `Submission`; the pointer is then null and the second
        // step is not tried.
        const auto created = submissions.create(author->second, submissionKind(*data), target, *data);
        const auto* submission = std::get_if<Submission>(&created);
        if (!submission || !submissions.submit(submission->id))
            throw std::runtime_error("a demo submission could not be handed in");
    }
}

// A clock that stands at one instant: activations that happened weeks before the seed run.
class FixedClock final : public Clock {
public:
    // Takes seconds on the same scale as `nowSeconds()`, which the callers use to compute an
    // instant in the past.
    explicit FixedClock(std::int64_t at) : m_at(at) {}
    std::int64_t nowSeconds() const override { return m_at; }

private:
    std::int64_t m_at;
};

constexpr std::int64_t kWeekSeconds = 7 * 86400;

// Puts three demo titles in ongoing mode, as moderators would have, unless they are already: a season running for
// three weeks with a break next week, a season only announced, and a season whose episodes are all out (the
// catalogue knows its episode count). Their followers get the notifications of the activation.
void addOngoingSeasons(Database& database, const TitleIds& titles, UserId moderator) {
    // `today` is a day number in this zone, so adding 2 or 24 to it moves by whole days. The same
    // zone goes to each store, which keeps weekdays and days consistent.
    const auto& zone = TimeZone::fallback();
    const auto now = nowSeconds();
    const auto today = zone.dayOf(now);
    // Guards each of the three blocks, because this function runs on every seeding and not only
    // for newly filled accounts. A title without a record also counts as not inactive and is left
    // alone.
    auto isInactive = [&](TitleId title) {
        OngoingStore store(database, systemClock(), zone);
        const auto record = store.find(title);
        return record && record->status == kOngoingInactive;
    };

    // Dungeon Meshi: five episodes of season 2 out, the next in two days at 18:00, none the week after.
    const auto running = *titleId(titles, "Dungeon Meshi");
    if (isInactive(running)) {
        // Declared before the store that uses it and so destroyed after it.
        const FixedClock threeWeeksAgo(now - 3 * kWeekSeconds);
        OngoingStore store(database, threeWeeksAgo, zone);
        // The weekday of the day after tomorrow, which makes the next release two days away.
        // Counted from an activation 21 days ago, that weekday fell 19, 12 and 5 days ago: three
        // weekly episodes on top of the two at the start give five.
        const int weekday = weekdayOf(today + 2);
        store.activate(running, {.episodesNow = 2, .releaseWeekday = weekday, .releaseMinute = 18 * 60}, moderator);
        // The pause is added through a second store on the real clock, as it concerns the present
        // and not the time of the activation.
        OngoingStore current(database, systemClock(), zone);
        // Nine days from today is the release day after the next one, so the episode in two days
        // is unaffected.
        current.addPause(running, today + 2 + 7);
    }

    // Vinland Saga: season 3 announced for three and a half weeks from now.
    const auto announced = *titleId(titles, "Vinland Saga");
    if (isInactive(announced)) {
        OngoingStore store(database, systemClock(), zone);
        // No weekday or time is given, just the day 24 days ahead, and no episode is out yet.
        store.activate(announced, {.episodesNow = 0, .announcedDay = today + 24}, moderator);
    }

    // Ousama Ranking: season 2 began ten weeks ago with four episodes; the catalogue has its twelve, all out now.
    const auto complete = *titleId(titles, "Ousama Ranking");
    if (isInactive(complete)) {
        const FixedClock tenWeeksAgo(now - 10 * kWeekSeconds);
        OngoingStore store(database, tenWeeksAgo, zone);
        // Four episodes at the start and one a week from then on reach twelve after eight weeks,
        // about two weeks before the run, so ten weeks leave room to spare.
        store.activate(complete, {.episodesNow = 4, .releaseWeekday = weekdayOf(today), .releaseMinute = 0}, moderator);
        auto sql = database.session();
        WriteTransaction transaction(*sql, database.backend());
        // Lists both seasons, the first with 23 episodes and the second with the 12 that the
        // ongoing season is measured against.
        updateTitle(*sql, complete, {.seasons = std::vector<NewSeason>{{1, 23}, {2, 12}}});
        transaction.commit();
    }
}

} // namespace

// Can be run again on the same database. Each run gives all the demo accounts new passwords, so
// those from an earlier run stop working, and returns the new ones in readable form for the caller
// to pass on.
std::vector<DemoAccount> seedDemo(Database& database, const std::filesystem::path& dataDir) {
    // Comes first because nearly everything after it looks up title ids in this map.
    const auto titles = seedDemoCatalogue(database, dataDir);
    UserStore users(database);
    std::vector<DemoAccount> accounts;
    // Accounts whose library this run filled, by username; only they get the demo comments.
    std::map<std::string, UserId> filledUsers;
    std::optional<UserId> moderator;
    for (const auto& profile : kDemoProfiles) {
        // Holds the new password in plain text for the caller, for new and existing accounts
        // alike.
        DemoAccount account{profile.email, profile.username, std::string(roleName(profile.role)), newPassword()};
        UserId id;
        // An existing account only gets the hash of the new password. Its profile and
        // notifications stay as they are, and its library is filled further down only if it is
        // empty.
        if (const auto existing = users.findIdByEmail(emailKey(account.email))) {
            users.setPasswordHash(*existing, hashPassword(account.password));
            id = *existing;
        } else {
            const NewUser user{account.email, account.username, account.password, profile.role, profile.language,
                profile.skin};
            const auto created = users.create(user);
            // The email was not found above, so a failed creation is reported as a username held
            // by another account, and the run stops.
            const auto* createdId = std::get_if<UserId>(&created);
            if (!createdId)
                throw std::runtime_error("the demo username " + account.username + " is taken by another account");
            id = *createdId;
            fillProfile(database, id, profile);
            // Both branches are turned into spans because the two tables are arrays of different
            // lengths and so of different types.
            addNotifications(database, id, profile.role == UserRole::User ? std::span<const DemoNotification>(kUserNotifications)
                                                                          : std::span<const DemoNotification>(kStaffNotifications),
                titles);
        }
        // An account from before the catalogue existed gets its library (and comments) now.
        if (libraryIsEmpty(database, id)) {
            // Registers the account for the steps after the loop, which act only for accounts in
            // this map.
            filledUsers[account.username] = id;
            addLibrary(database, id, libraryFor(profile.role), titles);
        }
        // Remembered for an existing moderator too, since the ongoing seasons need the id on every
        // run.
        if (profile.role == UserRole::Moderator)
            moderator = id;
        // Moved last, after the final use of its username and password.
        accounts.push_back(std::move(account));
    }
    // These steps wait until the loop has finished because they link accounts with each other:
    // thanks, friendships and group members need the ids of several accounts at once.
    addComments(database, filledUsers, titles);
    addFeed(database, filledUsers, titles);
    addFriendsAndGroup(database, filledUsers, titles);
    addOpenSubmissions(database, filledUsers, titles);
    // Runs even if no library was filled, relying on its own check of each title. `value()` throws
    // if no profile had the Moderator role.
    addOngoingSeasons(database, titles, moderator.value());
    return accounts;
}

} // namespace kavrel::server
