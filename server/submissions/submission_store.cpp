/*
 * Stores users' submissions in the database and reads them back with their authors. A submission
 * begins as a draft in create, can be rewritten by saveDraft while it stays one, and passes to
 * review through submit, after which listPending returns it. The updates keep the draft rule
 * themselves: their WHERE clauses name the draft status, and the number of affected rows tells
 * whether it still held. Both reads go through one loader and differ only in the clauses they
 * append to its query.
 */
#include "server/submissions/submission_store.h"

#include "server/common/time.h"
#include "server/db/bound_query.h"
#include "server/db/database.h"
#include "server/users/user_store.h"

#include <stdexcept>

namespace kavrel::server {

nlohmann::json submissionJson(const Submission& submission) {
    return {
        {"id", submission.id},
        {"kind", submission.kind},
        {"status", submission.status},
        {"targetMediaTitleId",
            submission.targetMediaTitleId ? nlohmann::json(*submission.targetMediaTitleId) : nlohmann::json(nullptr)},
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

namespace {

// The image the fields name as the cover; none when they name none.
std::optional<std::string> submissionCover(const nlohmann::json& data) {
    const auto found = data.find("coverUrl");
    // An empty string counts as no cover, so cover_url is then stored as NULL and not as an empty
    // path.
    if (found == data.end() || !found->is_string() || found->get_ref<const std::string&>().empty())
        return std::nullopt;
    return found->get<std::string>();
}

// Marks the uploaded cover as looked at now, inside the transaction that names it: the sweep of
// covers nothing names passes over it, and on PostgreSQL a sweep that got to its record first makes
// this wait until it is gone.
void holdSubmissionCover(soci::session& sql, const std::optional<std::string>& cover, std::int64_t now) {
    if (cover)
        sql << "UPDATE cover_uploads SET checked_at = :now WHERE path = :path", soci::use(now), soci::use(*cover);
}

} // namespace

std::variant<Submission, SubmissionRefusal> SubmissionStore::create(
    UserId userId, const std::string& kind, std::optional<TitleId> targetMediaTitleId, const nlohmann::json& data) {
    const auto text = data.dump();
    if (text.size() > m_limits.maxSubmissionBytes)
        return SubmissionRefusal::TooLarge;
    const auto now = m_clock.nowSeconds();
    // With now at 10000 this is 6400: a submission created at 6401 still counts towards the hour,
    // one created at 6400 does not.
    const std::int64_t hourAgo = now - 3600;
    const std::string status = kSubmissionStatusDraft;
    SubmissionId id;
    {
        auto sql = m_database.session();
        WriteTransaction transaction(*sql, m_database.backend());
        // The lock comes before the counts. Two creates of one user that counted side by side
        // could both find the last place free and both insert.
        lockUser(*sql, m_database.backend(), userId);
        int lastHour = 0;
        int drafts = 0;
        *sql << "SELECT COUNT(CASE WHEN created_at > :hourAgo THEN 1 END), COUNT(CASE WHEN status = :draft THEN 1 END) "
                "FROM submissions WHERE user_id = :user",
            soci::use(hourAgo), soci::use(status), soci::use(userId), soci::into(lastHour), soci::into(drafts);
        if (lastHour >= m_limits.submissionsPerHour)
            return SubmissionRefusal::HourlyQuotaUsed;
        if (drafts >= m_limits.openDraftsPerUser)
            return SubmissionRefusal::DraftQuotaUsed;
        const auto cover = submissionCover(data);
        holdSubmissionCover(*sql, cover, now);
        *sql << "INSERT INTO submissions (user_id, kind, status, target_media_title_id, data, cover_url, created_at, "
                "updated_at) VALUES (:user, :kind, :status, :target, :data, :cover, :created, :updated) RETURNING id",
            soci::use(userId), soci::use(kind), soci::use(status), soci::use(targetMediaTitleId), soci::use(text),
            soci::use(cover), soci::use(now), soci::use(now), soci::into(id);
        transaction.commit();
    }
    // Read back in full because the INSERT returns only the id. The block above has ended, so its
    // session is given up before find takes one of its own.
    auto submission = find(id);
    if (!submission)
        throw std::runtime_error("a new submission vanished");
    return std::move(*submission);
}

namespace {

// The submissions a query's condition on `s` selects, with their authors, in the query's order.
// `finish` adds the WHERE clause (and order and limit) to the query.
template <typename Finish>
std::vector<Submission> loadSubmissions(Database& database, Finish&& finish) {
    BoundQuery query;
    query << "SELECT s.id, s.kind, s.status, s.target_media_title_id, s.data, s.created_at, s.updated_at, "
             "s.submitted_at, "
          << PublicUserRow::columns("u") << " FROM submissions s JOIN users u ON u.id = s.user_id ";
    // The caller's clauses must be in place before exchangeInto passes the values bound in them to
    // the statement.
    finish(query);
    // SOCI keeps the addresses of the variables it fetches into and overwrites them at each fetch,
    // so they are declared before the statement and outlive it.
    Submission row;
    std::string data;
    PublicUserRow author;
    auto sql = database.session();
    soci::statement statement(*sql);
    query.exchangeInto(statement);
    // Results are matched by position: these calls must follow the column order of the SELECT,
    // with the author's columns last.
    statement.exchange(soci::into(row.id));
    statement.exchange(soci::into(row.kind));
    statement.exchange(soci::into(row.status));
    statement.exchange(soci::into(row.targetMediaTitleId));
    statement.exchange(soci::into(data));
    statement.exchange(soci::into(row.createdAt));
    statement.exchange(soci::into(row.updatedAt));
    statement.exchange(soci::into(row.submittedAt));
    author.exchangeInto(statement);
    query.execute(statement);
    std::vector<Submission> submissions;
    while (statement.fetch()) {
        auto& submission = submissions.emplace_back(row);
        submission.user = author.user();
        // Parsed without exceptions: text that is not valid JSON gives a discarded value, which is
        // no object either, so one bad row reads as {} and does not fail the whole list.
        submission.data = nlohmann::json::parse(data, nullptr, false);
        if (!submission.data.is_object())
            submission.data = nlohmann::json::object();
    }
    return submissions;
}

} // namespace

std::optional<Submission> SubmissionStore::find(SubmissionId id) {
    auto found = loadSubmissions(m_database, [&](BoundQuery& query) { query << "WHERE s.id = " << query.bind(id); });
    if (found.empty())
        return std::nullopt;
    return std::move(found.front());
}

std::vector<Submission> SubmissionStore::listPending(std::int64_t page) {
    const auto pageSize = static_cast<std::int64_t>(m_limits.reviewPageSize);
    // The id breaks ties between submissions handed in within the same second, so the order holds
    // from page to page. With a page size of 20, page 3 skips (3 - 1) * 20 = 40 rows.
    return loadSubmissions(m_database, [&](BoundQuery& query) {
        query << "WHERE s.status = " << query.bind(std::string(kSubmissionStatusPending))
              << " ORDER BY s.submitted_at, s.id LIMIT " << query.bind(pageSize) << " OFFSET "
              << query.bind((page - 1) * pageSize);
    });
}

std::optional<DraftSaveRefusal> SubmissionStore::saveDraft(SubmissionId id, const nlohmann::json& data) {
    const auto text = data.dump();
    if (text.size() > m_limits.maxSubmissionBytes)
        return DraftSaveRefusal::TooLarge;
    const auto now = m_clock.nowSeconds();
    const std::string draft = kSubmissionStatusDraft;
    const auto cover = submissionCover(data);
    auto sql = m_database.session();
    WriteTransaction transaction(*sql, m_database.backend());
    holdSubmissionCover(*sql, cover, now);
    // Testing the status inside the UPDATE leaves no gap between check and write in which submit
    // could change it.
    soci::statement statement = (sql->prepare << "UPDATE submissions SET data = :data, cover_url = :cover, "
                                                 "updated_at = :now WHERE id = :id AND status = :draft",
        soci::use(text), soci::use(cover), soci::use(now), soci::use(id), soci::use(draft));
    statement.execute(true);
    // An unknown id matches no row either, so it too is NotDraft. Leaving before the commit keeps
    // the cover's new checked_at from being committed.
    if (statement.get_affected_rows() == 0)
        return DraftSaveRefusal::NotDraft;
    transaction.commit();
    return std::nullopt;
}

bool SubmissionStore::submit(SubmissionId id) {
    const auto now = m_clock.nowSeconds();
    auto sql = m_database.session();
    const std::string pending = kSubmissionStatusPending;
    const std::string draft = kSubmissionStatusDraft;
    // Of two calls for the same draft, the second finds the status already PENDING, changes no row
    // and returns false, so submitted_at keeps the first time.
    soci::statement statement = (sql->prepare << "UPDATE submissions SET status = :pending, submitted_at = :now, "
                                                 "updated_at = :now2 WHERE id = :id AND status = :draft",
        soci::use(pending), soci::use(now), soci::use(now), soci::use(id), soci::use(draft));
    statement.execute(true);
    return statement.get_affected_rows() > 0;
}

} // namespace kavrel::server
