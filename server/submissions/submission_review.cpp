/*
 * Turns a moderator's decision into database changes. Both approve and reject open a write
 * transaction and call decide first, which moves the submission out of the awaiting state and
 * hands back its kind, submitter, target and data. An approval then branches on the kind: it
 * changes the target title, sets a date on it, or inserts a new title built from the data;
 * afterwards it notifies the submitter, adds XP and, where the kind's rules say so, writes a feed
 * item. A refusal returns before the commit, so steps already taken in the transaction do not
 * stay.
 */
#include "server/submissions/submission_review.h"

#include "server/db/database.h"
#include "server/db/soci.h"
#include "server/media/catalogue_values.h"
#include "server/media/media_store.h"
#include "server/notifications/notification_store.h"
#include "server/submissions/submission_data.h"
#include "server/submissions/submission_store.h"
#include "server/users/user_store.h"

#include <nlohmann/json.hpp>

namespace kavrel::server {

namespace {

// What a decision means for a kind of submission.
struct SubmissionKindRules {
    const char* kind;
    std::int64_t xp;
    bool publishesToFeed;
    // The submitter's notification: this, the title's name, then "“ wurde freigegeben." or
    // "“ wurde abgelehnt: " and the reason.
    const char* noticePrefix;
};

// The new-title row must stay first, because rulesFor falls back to it.
constexpr SubmissionKindRules kSubmissionKindRules[] = {
    {kSubmissionKindNewTitle, kXpForNewTitle, true, "Deine Einreichung „"},
    {kSubmissionKindEditTitle, kXpForChange, false, "Deine Änderung an „"},
    {kSubmissionKindAnnouncement, kXpForAnnouncement, true, "Deine Ankündigung einer neuen Staffel für „"},
};

// Every kind that is neither a change nor an announcement is a new title.
const SubmissionKindRules& rulesFor(const std::string& kind) {
    for (const auto& rules : kSubmissionKindRules)
        if (kind == rules.kind)
            return rules;
    return kSubmissionKindRules[0];
}

// Uses the same fallback as rulesFor and the last branch of approve; a further kind has to be
// added in all three places, or it is treated as a new title.
bool isNewTitle(const std::string& kind) {
    return kind != kSubmissionKindEditTitle && kind != kSubmissionKindAnnouncement;
}

// The submission as a decision reads it.
struct DecidedSubmission {
    std::string kind;
    UserId userId;
    // Empty for a new title; approve and reject call value() on it for the other kinds, which
    // throws when it is missing.
    std::optional<TitleId> target;
    // An object whenever decide succeeds, so the readers below can look up members without
    // checking that first.
    nlohmann::json data;
};

// Moves a submission awaiting review to `status`, first of all steps of the decision: a second
// decision on it finds it decided and changes nothing.
std::variant<DecidedSubmission, ReviewRefusal> decide(soci::session& sql, SubmissionId id, const std::string& status,
    UserId moderator, const std::optional<std::string>& note, std::int64_t now) {
    const std::string pending = kSubmissionStatusPending;
    // The status condition makes check and change one step: of two moderators deciding at once,
    // only one gets an affected row.
    soci::statement update = (sql.prepare << "UPDATE submissions SET status = :status, review_note = :note, "
                                             "reviewed_by = :moderator, reviewed_at = :now, updated_at = :now2 "
                                             "WHERE id = :id AND status = :pending",
        soci::use(status), soci::use(note), soci::use(moderator), soci::use(now), soci::use(now), soci::use(id),
        soci::use(pending));
    update.execute(true);
    const bool moved = update.get_affected_rows() > 0;

    DecidedSubmission submission;
    std::string currentStatus;
    std::string data;
    // Read after the update, so the same query serves the success and tells the reasons for a
    // refusal apart: no row means NotFound, an untouched row still has the status that blocked the
    // decision.
    sql << "SELECT status, kind, user_id, target_media_title_id, data FROM submissions WHERE id = :id", soci::use(id),
        soci::into(currentStatus), soci::into(submission.kind), soci::into(submission.userId),
        soci::into(submission.target), soci::into(data);
    if (!sql.got_data())
        return ReviewRefusal{ReviewRefusalReason::NotFound, {}};
    if (!moved)
        return ReviewRefusal{currentStatus == kSubmissionStatusDraft ? ReviewRefusalReason::NotSubmitted
                                                                     : ReviewRefusalReason::AlreadyDecided,
            {}};
    // Parsing without exceptions yields a discarded value for malformed text, which becomes an
    // empty object here. An approval then ends as Incomplete, while a rejection still goes
    // through.
    submission.data = nlohmann::json::parse(data, nullptr, false);
    if (!submission.data.is_object())
        submission.data = nlohmann::json::object();
    return submission;
}

// A text field of the submission that is not blank.
std::optional<std::string> text(const nlohmann::json& data, const char* name) {
    const auto found = data.find(name);
    if (found == data.end() || !found->is_string())
        return std::nullopt;
    // The value is returned untrimmed; blanks only decide whether it counts as present.
    auto value = found->get<std::string>();
    if (value.find_first_not_of(" \t\r\n") == std::string::npos)
        return std::nullopt;
    return value;
}

// An integer field, or none when it is absent or of another type; 2017 is taken, 2017.0 is a
// floating-point number in JSON and is not.
std::optional<std::int64_t> whole(const nlohmann::json& data, const char* name) {
    const auto found = data.find(name);
    if (found == data.end() || !found->is_number_integer())
        return std::nullopt;
    return found->get<std::int64_t>();
}

std::vector<std::string> genreSlugs(const nlohmann::json& genres) {
    std::vector<std::string> slugs;
    for (const auto& genre : genres)
        if (genre.is_string())
            slugs.push_back(genre.get<std::string>());
    return slugs;
}

std::vector<NewSeason> seasons(const nlohmann::json& seasons) {
    std::vector<NewSeason> list;
    // A season without a number counts as season 1, one without an episode count as having 0
    // episodes.
    for (const auto& season : seasons)
        list.push_back({season.value("number", std::int64_t{1}), season.value("episodeCount", std::int64_t{0})});
    return list;
}

std::string language(const nlohmann::json& data) {
    return text(data, "language").value_or("de");
}

// The catalogue title a new-title submission describes. Its type and a name are there (the
// hand-in checks them); the original title falls back to the translated one.
NewTitle newTitleFrom(const nlohmann::json& data) {
    NewTitle title;
    title.type = data.value("type", std::string());
    // The format is read for anime only, so one left in the data of another type is dropped.
    if (title.type == "ANIME")
        title.animeFormat = text(data, "animeFormat");
    const auto translated = text(data, "title");
    title.originalTitle = text(data, "originalTitle").value_or(translated.value_or(""));
    const auto description = text(data, "description");
    // A translation row is added when there is a translated title or a description. With only
    // originalTitle "Dark" there is none; with a description as well, the row takes "Dark" as its
    // title.
    if (translated || description)
        title.translations.push_back({language(data), translated.value_or(title.originalTitle), description});
    title.coverUrl = text(data, "coverUrl");
    title.releaseYear = whole(data, "releaseYear");
    title.studio = text(data, "studio");
    // The data is const, where operator[] must not be given a missing key, hence the check before
    // each access.
    if (data.contains("genres"))
        title.genreSlugs = genreSlugs(data["genres"]);
    if (data.contains("seasons"))
        title.seasons = seasons(data["seasons"]);
    return title;
}

// Maps the names stored in clearedFields to the catalogue's fields; a name without a row here is
// ignored by changeFrom.
constexpr std::pair<const char*, TitleField> kClearedFieldNames[] = {
    {"description", TitleField::Description},
    {"releaseYear", TitleField::ReleaseYear},
    {"studio", TitleField::Studio},
    {"coverUrl", TitleField::CoverUrl},
};

// The fields a change suggestion carries, and nothing else; its format is applied apart (setClassification).
TitleChange changeFrom(const nlohmann::json& data) {
    TitleChange change;
    change.originalTitle = text(data, "originalTitle");
    change.language = language(data);
    change.title = text(data, "title");
    change.description = text(data, "description");
    change.releaseYear = whole(data, "releaseYear");
    change.studio = text(data, "studio");
    change.coverUrl = text(data, "coverUrl");
    if (data.contains("genres"))
        change.genreSlugs = genreSlugs(data["genres"]);
    if (data.contains("seasons"))
        change.seasons = seasons(data["seasons"]);
    for (const auto& name : data.value("clearedFields", nlohmann::json::array()))
        for (const auto& [known, field] : kClearedFieldNames)
            if (name == known)
                change.cleared.push_back(field);
    return change;
}

// Applies a change suggestion to the title as it is now: its format under the rules of a reclassification
// (a format without seasons takes the seasons, ongoing mode and the library entries' progress with it), then
// its fields. A refusal when it no longer fits the title (changeConflict) or names an unknown genre.
std::optional<ReviewRefusal> applyChange(soci::session& sql, TitleId id, const nlohmann::json& data) {
    const auto classification = loadClassification(sql, id);
    if (!classification)
        return ReviewRefusal{ReviewRefusalReason::NotFound, {}};
    // Checked before the first write and against the classification loaded in this transaction,
    // since the title may have been reclassified after the suggestion was handed in.
    if (auto conflict = changeConflict(*classification, data))
        return ReviewRefusal{ReviewRefusalReason::Conflict, std::move(*conflict)};
    // A title without a stored format counts as "SERIES", so suggesting "SERIES" for it changes
    // nothing and the reclassification with its side effects is skipped.
    if (const auto format = text(data, "animeFormat"); format && format != classification->animeFormat.value_or("SERIES"))
        setClassification(sql, id, {classification->type, format});
    // An unknown genre shows up only here, after the format may have been applied; the caller must
    // then leave the transaction uncommitted.
    if (auto unknown = updateTitle(sql, id, changeFrom(data)))
        return ReviewRefusal{ReviewRefusalReason::UnknownGenre, std::move(unknown->slug)};
    return std::nullopt;
}

// The name of a catalogue title as the German interface shows it.
std::string titleName(soci::session& sql, TitleId id) {
    const auto summaries = loadTitleSummaries(sql, {id});
    // An id without a summary gives an empty name instead of an error, so a rejection can still be
    // completed.
    return summaries.empty() ? std::string() : germanTitleName(summaries.front());
}

// The name of what a new-title submission proposes.
std::string proposedName(const nlohmann::json& data) {
    // The translated title comes first, the opposite of newTitleFrom's preference for the
    // original. The last fallback matters for rejections, which do not check completeness.
    return text(data, "title").value_or(text(data, "originalTitle").value_or("(ohne Titel)"));
}

} // namespace

std::variant<TitleId, ReviewRefusal> SubmissionReview::approve(SubmissionId id, UserId moderator) {
    const auto now = m_clock.nowSeconds();
    auto sql = m_database.session();
    // Opened before decide, so the new status and everything that follows from it are committed
    // together.
    WriteTransaction transaction(*sql, m_database.backend());
    auto decided = decide(*sql, id, kSubmissionStatusApproved, moderator, std::nullopt, now);
    if (auto* refusal = std::get_if<ReviewRefusal>(&decided))
        return std::move(*refusal);
    const auto& submission = std::get<DecidedSubmission>(decided);
    // Runs after the status was already set to approved; returning here without a commit leaves
    // the submission awaiting review. The branches below rely on this check for the fields they
    // read.
    if (auto missing = missingForHandIn(submission.kind, submission.data))
        return ReviewRefusal{ReviewRefusalReason::Incomplete, std::move(*missing)};

    const auto& rules = rulesFor(submission.kind);
    TitleId titleId;
    std::string name;
    bool isAnonymous = false;
    if (submission.kind == kSubmissionKindEditTitle) {
        titleId = submission.target.value();
        // Read before the change is applied, so the notification uses the name the submitter knew
        // even if the suggestion renames the title.
        name = titleName(*sql, titleId);
        if (auto refusal = applyChange(*sql, titleId, submission.data))
            return std::move(*refusal);
    } else if (submission.kind == kSubmissionKindAnnouncement) {
        titleId = submission.target.value();
        name = titleName(*sql, titleId);
        // The completeness check has established that the date is there, which this access on
        // const data needs.
        setAnnouncedDate(*sql, titleId, submission.data["announcedDate"].get<std::string>());
    } else {
        name = proposedName(submission.data);
        // Affects only the feed item, and only for new titles; the notification and the XP still
        // go to the submitter.
        isAnonymous = submission.data.value("isAnonymous", false);
        auto inserted = insertTitle(*sql, newTitleFrom(submission.data), now);
        if (auto* unknown = std::get_if<UnknownGenre>(&inserted))
            return ReviewRefusal{ReviewRefusalReason::UnknownGenre, std::move(unknown->slug)};
        titleId = std::get<TitleId>(inserted);
    }

    insertNotification(*sql, submission.userId, rules.noticePrefix + name + "“ wurde freigegeben.", titleId, now);
    addXp(*sql, submission.userId, rules.xp);
    if (rules.publishesToFeed) {
        const int anonymous = isAnonymous ? 1 : 0;
        *sql << "INSERT INTO community_feed_items (kind, media_title_id, user_id, is_anonymous, created_at) "
                "VALUES (:kind, :title, :user, :anonymous, :now)",
            soci::use(submission.kind), soci::use(titleId), soci::use(submission.userId), soci::use(anonymous),
            soci::use(now);
    }
    transaction.commit();
    return titleId;
}

std::optional<ReviewRefusal> SubmissionReview::reject(SubmissionId id, UserId moderator, const std::string& note) {
    const auto now = m_clock.nowSeconds();
    auto sql = m_database.session();
    WriteTransaction transaction(*sql, m_database.backend());
    auto decided = decide(*sql, id, kSubmissionStatusRejected, moderator, note, now);
    if (auto* refusal = std::get_if<ReviewRefusal>(&decided))
        return std::move(*refusal);
    const auto& submission = std::get<DecidedSubmission>(decided);

    const bool isNew = isNewTitle(submission.kind);
    const auto name = isNew ? proposedName(submission.data) : titleName(*sql, submission.target.value());
    // A rejected new title has no catalogue entry to link to, so its notification carries no title
    // id.
    const auto about = isNew ? std::nullopt : submission.target;
    insertNotification(*sql, submission.userId,
        rulesFor(submission.kind).noticePrefix + name + "“ wurde abgelehnt: " + note, about, now);
    transaction.commit();
    return std::nullopt;
}

} // namespace kavrel::server
