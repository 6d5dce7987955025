#pragma once

// Users' contributions to the catalogue: new titles, suggested changes and season
// announcements, from draft to review.

#include "server/common/ids.h"
#include "server/common/service_limits.h"
#include "server/common/time.h"
#include "server/users/public_user.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kavrel::server {

class Database;

inline constexpr const char* kSubmissionKindNewTitle = "NEW_TITLE";
inline constexpr const char* kSubmissionKindEditTitle = "EDIT_TITLE";
inline constexpr const char* kSubmissionKindAnnouncement = "ANNOUNCEMENT";

inline constexpr const char* kSubmissionStatusDraft = "DRAFT";
inline constexpr const char* kSubmissionStatusPending = "PENDING";
inline constexpr const char* kSubmissionStatusApproved = "APPROVED";
inline constexpr const char* kSubmissionStatusRejected = "REJECTED";

struct Submission {
    SubmissionId id;
    std::string kind;
    std::string status;
    std::optional<TitleId> targetMediaTitleId;
    nlohmann::json data;
    PublicUser user;
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;
    std::optional<std::int64_t> submittedAt;
};

// {id, kind, status, targetMediaTitleId, data, user: {id, username, profile}, createdAt,
//  updatedAt, submittedAt}.
nlohmann::json submissionJson(const Submission& submission);

// The kind a submission's first body gives it: an announcement, else a change to an existing
// title when one is named, else a new title.
std::string submissionKind(const nlohmann::json& data);

// Why a new submission was not stored: its fields' JSON text is over maxSubmissionBytes, or its
// author has used up submissionsPerHour or openDraftsPerUser.
enum class SubmissionRefusal { TooLarge, HourlyQuotaUsed, DraftQuotaUsed };

// Why a draft was not saved: its fields are too large, or it is no draft (any more).
enum class DraftSaveRefusal { TooLarge, NotDraft };

class SubmissionStore {
public:
    // The clock must outlive the store.
    explicit SubmissionStore(Database& database, const ServiceLimits& limits = {}, const Clock& clock = systemClock())
        : m_database(database), m_limits(limits), m_clock(clock) {}

    // A new draft, unless it is too large or its author has used up an allowance, counted from the
    // submissions in the database (so over every instance); `data` is validated.
    std::variant<Submission, SubmissionRefusal> create(
        UserId userId, const std::string& kind, std::optional<TitleId> targetMediaTitleId, const nlohmann::json& data);
    std::optional<Submission> find(SubmissionId id);
    // Replaces a draft's fields (validated) with `data`, unless they are over maxSubmissionBytes or
    // the submission is no draft (any more).
    std::optional<DraftSaveRefusal> saveDraft(SubmissionId id, const nlohmann::json& data);
    // Moves a draft to "PENDING", handed in now; false when it is no draft (any more).
    bool submit(SubmissionId id);
    // One page (counted from 1, reviewPageSize long) of the submissions awaiting review, the
    // longest waiting first.
    std::vector<Submission> listPending(std::int64_t page);

private:
    Database& m_database;
    ServiceLimits m_limits;
    const Clock& m_clock;
};

} // namespace kavrel::server
