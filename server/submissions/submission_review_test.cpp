/*
 * Exercises SubmissionReview against a database through the real stores. The fixture stores an
 * author, a moderator and one series; its helper creates submissions and normally hands them in,
 * so a test can decide on them at once. One test follows each kind through approval or rejection,
 * the other collects the cases that must be refused. Results are read back through the stores, not
 * just taken from the return values.
 */
#include "server/submissions/submission_review.h"

#include "server/media/media_store.h"
#include "server/submissions/submission_store.h"
#include "server/testing/service_fixture.h"
#include "server/users/user_store.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <variant>

namespace kavrel::server {
namespace {

class SubmissionReviewTest : public testing::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // A return or fatal failure in the base SetUp does not end this one, so it stops here
        // before touching a database that may not be ready.
        if (IsSkipped() || HasFailure())
            return;
        m_author = storedUser("sora");
        m_moderator = storedUser("mira", UserRole::Moderator);
        // Starts with release year 2017, so that a later 2001 can only come from an approved
        // change.
        m_series = MediaStore(database()).create(
            {.type = "SERIES", .originalTitle = "Dark", .releaseYear = 2017, .seasons = {{1, 10}}});
    }

    // A submission of the author with `data`, where a targetMediaTitleId names the series; handed in unless
    // `handIn` is false.
    SubmissionId submission(nlohmann::json data, bool handIn = true) {
        std::optional<TitleId> target;
        if (data.contains("targetMediaTitleId")) {
            target = m_series;
            // The tests write "x" as a placeholder; the real id replaces it here. The data is a
            // copy, so the caller's row stays unchanged.
            data["targetMediaTitleId"] = m_series.text();
        }
        SubmissionStore submissions(database());
        const auto created = submissions.create(m_author, submissionKind(data), target, data);
        // Throws if the store answered anything but a submission, which ends the test at the
        // cause.
        const auto id = std::get<Submission>(created).id;
        if (handIn) {
            EXPECT_TRUE(submissions.submit(id));
        }
        return id;
    }

    std::int64_t authorXp() { return UserStore(database()).find(m_author).value().xp; }
    std::string status(SubmissionId id) { return SubmissionStore(database()).find(id).value().status; }

    UserId m_author;
    UserId m_moderator;
    TitleId m_series;
};

// All rows share one author and one series, so they run in order and build on each other.
TEST_P(SubmissionReviewTest, EachDecisionSetsTheStatusAndAnApprovalGivesTheXpOfItsKind) {
    struct Row {
        const char* name;
        nlohmann::json data;
        bool approve;
        // The XP this row adds, not the author's total.
        std::int64_t xp;
    };
    const Row rows[] = {
        {"new title", {{"type", "MOVIE"}, {"originalTitle", "Neu"}}, true, kXpForNewTitle},
        {"change", {{"targetMediaTitleId", "x"}, {"releaseYear", 2001}}, true, kXpForChange},
        {"announcement", {{"targetMediaTitleId", "x"}, {"isAnnouncement", true}, {"announcedDate", "2030-03-05"}},
            true, kXpForAnnouncement},
        {"rejected new title", {{"type", "MOVIE"}, {"originalTitle", "Abgelehnt"}}, false, 0},
        {"rejected change", {{"targetMediaTitleId", "x"}, {"releaseYear", 1999}}, false, 0},
    };
    SubmissionReview review(database());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The author's XP grows from row to row (10, then 15, then 20), so each row compares with
        // the value just before it.
        const auto xpBefore = authorXp();
        const auto id = submission(row.data);
        if (row.approve) {
            const auto approved = review.approve(id, m_moderator);
            ASSERT_TRUE(std::holds_alternative<TitleId>(approved));
            // Changes and announcements must answer the existing series; a new title gets an id of
            // its own, which is not compared.
            if (row.data.contains("targetMediaTitleId")) {
                EXPECT_EQ(std::get<TitleId>(approved), m_series);
            }
            EXPECT_EQ(status(id), kSubmissionStatusApproved);
        } else {
            EXPECT_EQ(review.reject(id, m_moderator, "Passt nicht"), std::nullopt);
            EXPECT_EQ(status(id), kSubmissionStatusRejected);
        }
        EXPECT_EQ(authorXp() - xpBefore, row.xp);
    }
    // 2001 comes from the approved change; the rejected one ran later and would have left 1999 had
    // it been applied.
    EXPECT_EQ(MediaStore(database()).find(m_series).value().summary.releaseYear, 2001);
}

// Each refused case is tried with both decisions, as approve and reject share the same check.
TEST_P(SubmissionReviewTest, OnlyACompleteSubmissionAwaitingReviewIsDecidedAndOnlyOnce) {
    const auto approved = submission({{"type", "MOVIE"}, {"originalTitle", "Einmal"}});
    SubmissionReview review(database());
    ASSERT_TRUE(std::holds_alternative<TitleId>(review.approve(approved, m_moderator)));
    const auto rejected = submission({{"type", "MOVIE"}, {"originalTitle", "Nein"}});
    ASSERT_EQ(review.reject(rejected, m_moderator, "Doppelt"), std::nullopt);

    struct Row {
        const char* name;
        SubmissionId id;
        ReviewRefusalReason reason;
    };
    // The draft is created while the table is built and never handed in, which separates
    // NotSubmitted from AlreadyDecided.
    const Row rows[] = {
        {"no such submission", SubmissionId{999999}, ReviewRefusalReason::NotFound},
        {"draft", submission({{"type", "MOVIE"}, {"originalTitle", "Entwurf"}}, false),
            ReviewRefusalReason::NotSubmitted},
        {"approved before", approved, ReviewRefusalReason::AlreadyDecided},
        {"rejected before", rejected, ReviewRefusalReason::AlreadyDecided},
    };
    // Taken after the setup's approval has already given its XP, so only the refused decisions are
    // measured.
    const auto xpBefore = authorXp();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto approval = review.approve(row.id, m_moderator);
        ASSERT_TRUE(std::holds_alternative<ReviewRefusal>(approval));
        EXPECT_EQ(std::get<ReviewRefusal>(approval).reason, row.reason);
        // Comes after the refused approval on the same submission: getting the same reason shows
        // that the first attempt left the status alone.
        const auto rejection = review.reject(row.id, m_moderator, "Zu spät");
        ASSERT_TRUE(rejection);
        EXPECT_EQ(rejection->reason, row.reason);
    }
    EXPECT_EQ(authorXp(), xpBefore);

    // Handed in before completeness was checked: an approval names what is missing and changes nothing.
    const auto incomplete = submission({{"originalTitle", "Ohne Art"}});
    // The data has a name but no type, which a new title needs.
    const auto refused = review.approve(incomplete, m_moderator);
    ASSERT_TRUE(std::holds_alternative<ReviewRefusal>(refused));
    EXPECT_EQ(std::get<ReviewRefusal>(refused).reason, ReviewRefusalReason::Incomplete);
    EXPECT_FALSE(std::get<ReviewRefusal>(refused).detail.empty());
    // The approval had already moved the status inside its transaction, so this shows that the
    // refusal undid it.
    EXPECT_EQ(status(incomplete), kSubmissionStatusPending);
}

KAVREL_ON_EVERY_BACKEND(SubmissionReviewTest);

} // namespace
} // namespace kavrel::server
