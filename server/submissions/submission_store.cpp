#include "server/submissions/submission_store.h"

#include "server/common/time.h"
#include "server/db/database.h"
#include "server/db/soci.h"

#include <stdexcept>

namespace kavrel::server {

nlohmann::json submissionJson(const Submission& submission) {
    return {
        {"id", std::to_string(submission.id)},
        {"kind", submission.kind},
        {"status", submission.status},
        {"targetMediaTitleId", submission.targetMediaTitleId ? nlohmann::json(std::to_string(*submission.targetMediaTitleId))
                                                              : nlohmann::json(nullptr)},
        {"data", submission.data},
        {"user", publicUserJson(submission.user)},
        {"createdAt", formatIsoUtc(submission.createdAt)},
        {"updatedAt", formatIsoUtc(submission.updatedAt)},
        {"submittedAt", submission.submittedAt ? nlohmann::json(formatIsoUtc(*submission.submittedAt))
                                               : nlohmann::json(nullptr)},
    };
}

std::string submissionKind(const nlohmann::json& data) {
    if (data.value("isAnnouncement", false))
        return kSubmissionKindAnnouncement;
    if (data.contains("targetMediaTitleId"))
        return kSubmissionKindEditTitle;
    return kSubmissionKindNewTitle;
}

Submission SubmissionStore::create(std::int64_t userId, const std::string& kind,
    std::optional<std::int64_t> targetMediaTitleId, const nlohmann::json& data) {
    const auto now = nowSeconds();
    const std::string status = kSubmissionStatusDraft;
    const auto text = data.dump();
    const std::int64_t target = targetMediaTitleId.value_or(0);
    soci::indicator targetIndicator = targetMediaTitleId ? soci::i_ok : soci::i_null;
    std::int64_t id = 0;
    {
        auto sql = m_database.session();
        *sql << "INSERT INTO submissions (user_id, kind, status, target_media_title_id, data, created_at, updated_at) "
                "VALUES (:user, :kind, :status, :target, :data, :created, :updated) RETURNING id",
            soci::use(userId), soci::use(kind), soci::use(status), soci::use(target, targetIndicator), soci::use(text),
            soci::use(now), soci::use(now), soci::into(id);
    }
    auto submission = find(id);
    if (!submission)
        throw std::runtime_error("a new submission vanished");
    return *submission;
}

std::optional<Submission> SubmissionStore::find(std::int64_t id) {
    auto sql = m_database.session();
    Submission submission;
    std::string data;
    std::int64_t target = 0;
    std::int64_t submittedAt = 0;
    soci::indicator targetIndicator = soci::i_null;
    soci::indicator submittedIndicator = soci::i_null;
    *sql << "SELECT s.id, s.kind, s.status, s.target_media_title_id, s.data, s.created_at, s.updated_at, "
            "s.submitted_at, u.id, u.username, u.display_name, u.avatar_url "
            "FROM submissions s JOIN users u ON u.id = s.user_id WHERE s.id = :id",
        soci::use(id), soci::into(submission.id), soci::into(submission.kind), soci::into(submission.status),
        soci::into(target, targetIndicator), soci::into(data), soci::into(submission.createdAt),
        soci::into(submission.updatedAt), soci::into(submittedAt, submittedIndicator), soci::into(submission.user.id),
        soci::into(submission.user.username), soci::into(submission.user.displayName),
        soci::into(submission.user.avatarUrl);
    if (!sql->got_data())
        return std::nullopt;
    if (targetIndicator == soci::i_ok)
        submission.targetMediaTitleId = target;
    if (submittedIndicator == soci::i_ok)
        submission.submittedAt = submittedAt;
    submission.data = nlohmann::json::parse(data, nullptr, false);
    if (submission.data.is_discarded())
        submission.data = nlohmann::json::object();
    return submission;
}

bool SubmissionStore::submit(std::int64_t id, std::int64_t now) {
    auto sql = m_database.session();
    const std::string pending = kSubmissionStatusPending;
    const std::string draft = kSubmissionStatusDraft;
    soci::statement statement = (sql->prepare << "UPDATE submissions SET status = :pending, submitted_at = :now, "
                                                 "updated_at = :now2 WHERE id = :id AND status = :draft",
        soci::use(pending), soci::use(now), soci::use(now), soci::use(id), soci::use(draft));
    statement.execute(true);
    return statement.get_affected_rows() > 0;
}

} // namespace kavrel::server
