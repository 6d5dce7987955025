#pragma once

// A moderator's decision on a submission awaiting review. Approval applies the submission to the
// catalogue; both decisions tell the submitter. Each decision is one transaction: it happens
// whole, once, or not at all.

#include "server/common/ids.h"
#include "server/common/time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace kavrel::server {

class Database;

// What an approval brings its submitter. The level follows from the XP (levelForXp).
inline constexpr std::int64_t kXpForNewTitle = 10;
inline constexpr std::int64_t kXpForChange = 5;
inline constexpr std::int64_t kXpForAnnouncement = 5;

enum class ReviewRefusalReason {
    NotFound,
    // Still a draft.
    NotSubmitted,
    // Approved or rejected before.
    AlreadyDecided,
    // It lacks what a hand-in needs (it was handed in before that was checked); `detail` is the
    // German text that names it.
    Incomplete,
    // The submission names a genre the catalogue does not have (any more); `detail` is its slug.
    UnknownGenre,
    // A change suggestion that does not fit the title as it is now (changeConflict); `detail` is the German
    // text that names the field.
    Conflict,
};

struct ReviewRefusal {
    ReviewRefusalReason reason;
    std::string detail;
};

class SubmissionReview {
public:
    // The clock must outlive the review.
    explicit SubmissionReview(Database& database, const Clock& clock = systemClock())
        : m_database(database), m_clock(clock) {}

    // Applies the submission: a new title enters the catalogue with its translation, genres,
    // seasons and cover; a change suggestion sets the fields it carries and empties those it clears (its
    // format under the rules of a reclassification); an announcement records
    // its date on the title. New titles and announcements are published to the community feed.
    // The submitter gets a notification and XP (kXpFor...). Answers the title created or changed.
    std::variant<TitleId, ReviewRefusal> approve(SubmissionId id, UserId moderator);
    // Rejects the submission with the moderator's reason, which the submitter's notification
    // carries. The catalogue stays as it is.
    std::optional<ReviewRefusal> reject(SubmissionId id, UserId moderator, const std::string& note);

private:
    Database& m_database;
    const Clock& m_clock;
};

} // namespace kavrel::server
