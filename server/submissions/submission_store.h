#pragma once

// Users' contributions to the catalogue: new titles, suggested changes and season
// announcements, from draft to review.

#include "server/common/ids.h"
#include "server/users/public_user.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace kavrel::server {

class Database;

inline constexpr const char* kSubmissionKindNewTitle = "NEW_TITLE";
inline constexpr const char* kSubmissionKindEditTitle = "EDIT_TITLE";
inline constexpr const char* kSubmissionKindAnnouncement = "ANNOUNCEMENT";

inline constexpr const char* kSubmissionStatusDraft = "DRAFT";
inline constexpr const char* kSubmissionStatusPending = "PENDING";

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

class SubmissionStore {
public:
    explicit SubmissionStore(Database& database) : m_database(database) {}

    // A new draft; `data` is validated.
    Submission create(
        UserId userId, const std::string& kind, std::optional<TitleId> targetMediaTitleId, const nlohmann::json& data);
    std::optional<Submission> find(SubmissionId id);
    // Moves a draft to "PENDING"; false when it is no draft (any more).
    bool submit(SubmissionId id, std::int64_t now);

private:
    Database& m_database;
};

} // namespace kavrel::server
