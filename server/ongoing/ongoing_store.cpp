/*
 * Keeps the ongoing release of a title and its breaks in the database and turns the stored rows
 * into release states, JSON and notifications. Reads go through one column list and one row
 * reader, which folds the joined break rows into one record per title; titleReleaseAt then feeds
 * that record to the weekly schedule. Writes run in a transaction: checks come first, and a
 * statement's affected-row count decides whether to commit or to return a refusal. The current
 * time comes from the store's clock, local days from its time zone.
 */
#include "server/ongoing/ongoing_store.h"

#include "server/db/bound_query.h"
#include "server/db/database.h"
#include "server/db/soci.h"
#include "server/media/media_store.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kavrel::server {

namespace {

// The order here must match ReleaseRow::exchangeInto, because the columns are bound by position.
// The aliases r and p must be set by the query that uses the list. The subquery counts the
// catalogue's episodes of the release's season and gives 0 when there are none.
constexpr const char* kReleaseColumns =
    "r.media_title_id, r.status, r.season_number, r.episodes_at_activation, r.release_weekday, r.release_minute, "
    "r.announced_date, r.activated_at, "
    "(SELECT COUNT(*) FROM title_seasons s JOIN title_episodes t ON t.season_id = s.id "
    "WHERE s.media_title_id = r.media_title_id AND s.number = r.season_number), "
    "p.id, p.pause_date";

// One row per break of a title, or one row with a null break for a title without breaks.
struct ReleaseRow {
    TitleId titleId;
    StoredRelease release;
    std::int64_t seasonEpisodes = 0;
    // Optional because the left join yields nulls for a title without breaks.
    std::optional<std::int64_t> pauseId;
    std::optional<std::string> pauseDate;

    // The statement keeps references to these fields and overwrites them on each fetch, so the row
    // must neither move nor go away while the statement is in use.
    void exchangeInto(soci::statement& statement) {
        statement.exchange(soci::into(titleId));
        statement.exchange(soci::into(release.status));
        statement.exchange(soci::into(release.seasonNumber));
        statement.exchange(soci::into(release.episodesAtActivation));
        statement.exchange(soci::into(release.releaseWeekday));
        statement.exchange(soci::into(release.releaseMinute));
        statement.exchange(soci::into(release.announcedDate));
        statement.exchange(soci::into(release.activatedAt));
        statement.exchange(soci::into(seasonEpisodes));
        statement.exchange(soci::into(pauseId));
        statement.exchange(soci::into(pauseDate));
    }
};

// Reads the records the query selects (it orders the rows by title, then break date).
template <typename Visit>
void readReleases(soci::session& sql, BoundQuery& query, Visit&& visit) {
    ReleaseRow row;
    soci::statement statement(sql);
    query.exchangeInto(statement);
    row.exchangeInto(statement);
    query.execute(statement);
    std::optional<TitleId> current;
    StoredRelease release;
    // Hands over the record collected so far; before the first row there is none. The visitor gets
    // a reference to a record that is reused for the next title, so it has to copy what it wants
    // to keep.
    auto flush = [&] {
        if (current)
            visit(*current, release);
    };
    while (statement.fetch()) {
        // A change of id starts a new record, so the rows of one title must be adjacent; otherwise
        // the title would be visited twice, each time with part of its breaks.
        if (!current || *current != row.titleId) {
            flush();
            current = row.titleId;
            release = row.release;
            release.pauses.clear();
            // A count of 0 means the catalogue lists no episodes yet. The value then stays empty
            // and the schedule runs without an end, instead of ending at 0.
            if (row.seasonEpisodes > 0)
                release.seasonEpisodes = row.seasonEpisodes;
        }
        if (row.pauseId && row.pauseDate) {
            // A stored date that does not parse is left out; the rest of the release is still
            // read.
            if (const auto day = parseCalendarDate(*row.pauseDate))
                release.pauses.push_back({OngoingPauseId{*row.pauseId}, *day});
        }
    }
    // The last title has no following row to trigger its flush.
    flush();
}

// The filter on one title gives at most one visit; with no release row there is none, and the
// result stays empty.
std::optional<StoredRelease> findRelease(soci::session& sql, TitleId titleId) {
    BoundQuery query;
    query << "SELECT " << kReleaseColumns
          << " FROM ongoing_releases r LEFT JOIN ongoing_release_pauses p ON p.media_title_id = r.media_title_id"
             " WHERE r.media_title_id = "
          << query.bind(titleId) << " ORDER BY p.pause_date";
    std::optional<StoredRelease> found;
    readReleases(sql, query, [&](TitleId, const StoredRelease& release) { found = release; });
    return found;
}

// A title without seasons gives 0, so its next season is number 1.
std::int64_t highestCatalogueSeason(soci::session& sql, TitleId titleId) {
    std::int64_t highest = 0;
    sql << "SELECT COALESCE(MAX(number), 0) FROM title_seasons WHERE media_title_id = :title", soci::use(titleId),
        soci::into(highest);
    return highest;
}

// A running season counts even if the catalogue does not list it yet: catalogue at 2, season 3
// active, next is 4. An announced season does not count, so announcing or starting it again keeps
// its number 3.
std::int64_t nextSeasonNumber(soci::session& sql, TitleId titleId, const std::optional<StoredRelease>& release) {
    auto highest = highestCatalogueSeason(sql, titleId);
    if (release && release->status == kOngoingActive)
        highest = std::max(highest, release->seasonNumber);
    return highest + 1;
}

// The name of a catalogue title as the German interface shows it.
std::string titleName(soci::session& sql, TitleId id) {
    const auto summaries = loadTitleSummaries(sql, {id});
    return summaries.empty() ? std::string() : germanTitleName(summaries.front());
}

// "1.10.2026", as the interface writes German dates.
std::string germanDate(CalendarDay day) {
    const auto text = formatCalendarDate(day);
    // Going through a number drops the leading zero: in "2026-10-01" position 8 holds "01", which
    // becomes "1".
    const auto number = [&](std::size_t position) { return std::to_string(std::stoi(text.substr(position, 2))); };
    return number(8) + "." + number(5) + "." + text.substr(0, 4);
}

// An episode count above 0 selects the text for a running season, with a singular form for 1; with
// 0 the text names the announced day instead.
std::string activationNotice(const std::string& name, std::int64_t seasonNumber, const Activation& activation) {
    const auto season = "Staffel " + std::to_string(seasonNumber);
    if (activation.episodesNow > 0) {
        const auto episodes = activation.episodesNow == 1 ? std::string("1 Folge")
                                                          : std::to_string(activation.episodesNow) + " Folgen";
        return season + " von „" + name + "“ läuft: " + episodes + " verfügbar, jede Woche kommt eine neue.";
    }
    return "Für „" + name + "“ wurde " + season + " zum " + germanDate(activation.announcedDay) + " angekündigt.";
}

// Returns how many rows were changed; callers read 0 as "the condition did not match" and refuse
// the request.
std::int64_t execute(soci::statement& statement) {
    statement.execute(true);
    return statement.get_affected_rows();
}

} // namespace

// A running release gets its state from the weekly schedule. Any other, including an active one
// that lacks a weekday or minute, falls through to the announced date, with isRunning and the
// released count left at their defaults.
TitleRelease titleReleaseAt(const StoredRelease& release, const TimeZone& zone, std::int64_t now) {
    TitleRelease title;
    title.seasonNumber = release.seasonNumber;
    if (release.status == kOngoingActive && release.releaseWeekday && release.releaseMinute) {
        WeeklySchedule schedule;
        schedule.activatedAt = release.activatedAt;
        schedule.episodesAtActivation = release.episodesAtActivation;
        schedule.releaseWeekday = static_cast<int>(*release.releaseWeekday);
        schedule.releaseMinute = static_cast<int>(*release.releaseMinute);
        schedule.seasonEpisodes = release.seasonEpisodes;
        for (const auto& pause : release.pauses)
            schedule.pauses.push_back(pause.day);
        title.isRunning = true;
        title.state = releaseStateAt(schedule, zone, now);
        return title;
    }
    if (release.announcedDate) {
        if (const auto day = parseCalendarDate(*release.announcedDate)) {
            // The announced season counts from local midnight: 2027-01-12 in Berlin is 2027-01-11
            // at 23:00 UTC. Once that instant has come, no next release is given.
            const auto start = zone.instantOf(*day, 0);
            if (start > now)
                title.state.nextEpisodeAt = start;
        }
    }
    return title;
}

OngoingInfo ongoingInfoFor(
    const TitleRelease& release, std::optional<std::int64_t> currentSeason, std::optional<std::int64_t> currentEpisode) {
    OngoingInfo info;
    info.nextEpisodeAt = release.state.nextEpisodeAt;
    // An announced season has a next date but nothing out yet, so its count of new episodes stays
    // 0.
    if (release.isRunning)
        info.newEpisodesForUser =
            newEpisodesForUser(release.state.releasedEpisodes, release.seasonNumber, currentSeason, currentEpisode);
    return info;
}

// Without a next release the key is still present, with the value null.
nlohmann::json ongoingInfoJson(const OngoingInfo& info) {
    return {
        {"newEpisodesForUser", info.newEpisodesForUser},
        {"nextEpisodeAt", info.nextEpisodeAt ? nlohmann::json(formatIsoUtc(*info.nextEpisodeAt)) : nlohmann::json()},
    };
}

// Titles without a release row are missing from the map, so callers must expect absent ids.
std::unordered_map<TitleId, TitleRelease> loadTitleReleases(
    soci::session& sql, const std::vector<TitleId>& titleIds, const TimeZone& zone, std::int64_t now) {
    std::unordered_map<TitleId, TitleRelease> releases;
    forEachIdSlice(titleIds, [&](std::span<const TitleId> slice) {
        BoundQuery query;
        query << "SELECT " << kReleaseColumns
              << " FROM ongoing_releases r LEFT JOIN ongoing_release_pauses p ON p.media_title_id = r.media_title_id"
                 " WHERE r.media_title_id IN ("
              << query.bindEach(slice) << ") ORDER BY r.media_title_id, p.pause_date";
        // readReleases relies on the query ordering by title first; ordering by break date alone
        // would mix the titles' rows. The state is computed during the read, at the same `now` for
        // the whole list.
        readReleases(sql, query, [&](TitleId id, const StoredRelease& release) {
            releases.emplace(id, titleReleaseAt(release, zone, now));
        });
    });
    return releases;
}

// Empty only when the title has no classification. A known title without a release gives a record
// with the inactive status and the number its next season would get.
std::optional<OngoingRecord> OngoingStore::find(TitleId titleId) {
    auto sql = m_database.session();
    if (!loadClassification(*sql, titleId))
        return std::nullopt;
    OngoingRecord record;
    record.release = findRelease(*sql, titleId);
    record.status = record.release ? record.release->status : kOngoingInactive;
    record.nextSeasonNumber = nextSeasonNumber(*sql, titleId, record.release);
    // The state is filled for an active season only; for an announced one it keeps its default
    // values.
    if (record.release && record.release->status == kOngoingActive)
        record.state = titleReleaseAt(*record.release, m_zone, m_clock.nowSeconds()).state;
    return record;
}

// Starts a season or announces one, depending on episodesNow. The release row, the library entries
// and the notifications change in one transaction, so readers do not see a started season without
// its notifications.
std::variant<ActivationResult, OngoingRefusal> OngoingStore::activate(
    TitleId titleId, const Activation& activation, UserId moderator) {
    // Read once, so that the date check, the activation and the notifications carry the same
    // instant.
    const auto now = m_clock.nowSeconds();
    const bool announces = activation.episodesNow == 0;
    // Compares local days, so announcing a season for today is accepted.
    if (announces && activation.announcedDay < m_zone.dayOf(now))
        return OngoingRefusal::AnnouncedDateInPast;

    auto sql = m_database.session();
    WriteTransaction transaction(*sql, m_database.backend());
    const auto classification = loadClassification(*sql, titleId);
    if (!classification)
        return OngoingRefusal::TitleNotFound;
    if (!classificationHasSeasons(classification->type, classification->animeFormat))
        return OngoingRefusal::NoSeasons;
    const auto existing = findRelease(*sql, titleId);
    if (existing && existing->status == kOngoingActive)
        return OngoingRefusal::AlreadyActive;
    // Must be taken before the row is written: once season 3 is stored as active, the same call
    // would return 4.
    const auto seasonNumber = nextSeasonNumber(*sql, titleId, existing);

    const std::string status = announces ? kOngoingAnnounced : kOngoingActive;
    // An announcement stores no weekday or minute, and a running season no announced date;
    // titleReleaseAt depends on these nulls to choose its branch.
    const auto weekday = announces ? std::nullopt : std::optional<std::int64_t>(activation.releaseWeekday);
    const auto minute = announces ? std::nullopt : std::optional<std::int64_t>(activation.releaseMinute);
    const auto announcedDate = announces ? std::optional<std::string>(formatCalendarDate(activation.announcedDay))
                                         : std::nullopt;
    // An announcement is replaced as a whole; the guard on the update keeps a running season that another
    // moderator activated meanwhile.
    soci::statement upsert = (sql->prepare
            << "INSERT INTO ongoing_releases (media_title_id, status, season_number, episodes_at_activation, "
               "release_weekday, release_minute, announced_date, activated_at, activated_by) "
               "VALUES (:title, :status, :season, :episodes, :weekday, :minute, :announced, :now, :moderator) "
               "ON CONFLICT (media_title_id) DO UPDATE SET status = excluded.status, "
               "season_number = excluded.season_number, episodes_at_activation = excluded.episodes_at_activation, "
               "release_weekday = excluded.release_weekday, release_minute = excluded.release_minute, "
               "announced_date = excluded.announced_date, activated_at = excluded.activated_at, "
               "activated_by = excluded.activated_by WHERE ongoing_releases.status <> 'ACTIVE'",
        soci::use(titleId), soci::use(status), soci::use(seasonNumber), soci::use(activation.episodesNow),
        soci::use(weekday), soci::use(minute), soci::use(announcedDate), soci::use(now), soci::use(moderator));
    // An insert or an update affects one row; the conflict with an active row affects none.
    // Returning here leaves the entries and notifications below untouched.
    if (execute(upsert) == 0)
        return OngoingRefusal::AlreadyActive;

    // Only entries waiting for a season move to the announced status; those being watched or in
    // another state keep theirs.
    if (announces) {
        setAnnouncedDate(*sql, titleId, *announcedDate);
        soci::statement move = (sql->prepare << "UPDATE library_entries SET status = 'SEASON_ANNOUNCED', "
                                                "updated_at = :now WHERE media_title_id = :title "
                                                "AND status = 'WAITING_SEASON'",
            soci::use(now), soci::use(titleId));
        execute(move);
    } else {
        // Includes the announced status, because an earlier announcement may already have moved
        // waiting entries there.
        soci::statement move = (sql->prepare << "UPDATE library_entries SET status = 'NEW_SEASON_AVAILABLE', "
                                                "updated_at = :now WHERE media_title_id = :title "
                                                "AND status IN ('WAITING_SEASON', 'SEASON_ANNOUNCED')",
            soci::use(now), soci::use(titleId));
        execute(move);
    }

    const auto notice = activationNotice(titleName(*sql, titleId), seasonNumber, activation);
    // One notification for each library entry of the title, whatever its status. The text is the
    // same for all, and the affected rows are the number reported to the caller.
    soci::statement notify = (sql->prepare << "INSERT INTO notifications (user_id, message, media_title_id, created_at) "
                                              "SELECT user_id, :message, media_title_id, :now FROM library_entries "
                                              "WHERE media_title_id = :title",
        soci::use(notice), soci::use(now), soci::use(titleId));
    const auto notified = execute(notify);
    transaction.commit();
    return ActivationResult{seasonNumber, notified};
}

// Removes the release whether it is active or only announced. The statuses that activation gave to
// library entries are not set back here.
std::optional<OngoingRefusal> OngoingStore::deactivate(TitleId titleId) {
    auto sql = m_database.session();
    WriteTransaction transaction(*sql, m_database.backend());
    if (!loadClassification(*sql, titleId))
        return OngoingRefusal::TitleNotFound;
    soci::statement remove =
        (sql->prepare << "DELETE FROM ongoing_releases WHERE media_title_id = :title", soci::use(titleId));
    if (execute(remove) == 0)
        return OngoingRefusal::NotInOngoingMode;
    transaction.commit();
    return std::nullopt;
}

// Adds a break to a running season. The checks go from the title to the release, then the weekday,
// the duplicate and the limit, so a date already entered is reported as taken even when the limit
// is reached.
std::variant<OngoingPauseId, OngoingRefusal> OngoingStore::addPause(TitleId titleId, CalendarDay day) {
    auto sql = m_database.session();
    WriteTransaction transaction(*sql, m_database.backend());
    if (!loadClassification(*sql, titleId))
        return OngoingRefusal::TitleNotFound;
    const auto release = findRelease(*sql, titleId);
    if (!release || release->status != kOngoingActive || !release->releaseWeekday)
        return OngoingRefusal::NotRunning;
    // A break on another weekday would have no effect on the schedule: with releases on Tuesday
    // (2), a Wednesday (3) is refused.
    if (weekdayOf(day) != *release->releaseWeekday)
        return OngoingRefusal::NotAReleaseDay;
    const auto date = formatCalendarDate(day);
    const auto taken = std::any_of(
        release->pauses.begin(), release->pauses.end(), [&](const OngoingPause& pause) { return pause.day == day; });
    if (taken)
        return OngoingRefusal::PauseTaken;
    if (release->pauses.size() >= kMaxPausesPerTitle)
        return OngoingRefusal::TooManyPauses;
    // A break entered by another request meanwhile is refused here as well.
    soci::statement insert = (sql->prepare << "INSERT INTO ongoing_release_pauses (media_title_id, pause_date) "
                                              "VALUES (:title, :date) ON CONFLICT (media_title_id, pause_date) DO NOTHING",
        soci::use(titleId), soci::use(date));
    if (execute(insert) == 0)
        return OngoingRefusal::PauseTaken;
    // Read back by title and date, the pair the conflict clause treats as unique, and within the
    // same transaction, so it is the row just inserted.
    OngoingPauseId id;
    *sql << "SELECT id FROM ongoing_release_pauses WHERE media_title_id = :title AND pause_date = :date",
        soci::use(titleId), soci::use(date), soci::into(id);
    transaction.commit();
    return id;
}

std::optional<OngoingRefusal> OngoingStore::removePause(TitleId titleId, OngoingPauseId pauseId) {
    auto sql = m_database.session();
    WriteTransaction transaction(*sql, m_database.backend());
    if (!loadClassification(*sql, titleId))
        return OngoingRefusal::TitleNotFound;
    // Both ids must match, so the id of another title's break removes nothing and is answered as
    // not found.
    soci::statement remove =
        (sql->prepare << "DELETE FROM ongoing_release_pauses WHERE id = :pause AND media_title_id = :title",
            soci::use(pauseId), soci::use(titleId));
    if (execute(remove) == 0)
        return OngoingRefusal::PauseNotFound;
    transaction.commit();
    return std::nullopt;
}

} // namespace kavrel::server
