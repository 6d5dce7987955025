/*
 * Drives the comment routes over HTTP against a running service, once for every database backend.
 * The base fixture sets up two signed-in users and two titles, so tests can check that comments
 * stay with their author and their title. A derived fixture lowers the limits and replaces the
 * clock, which makes page size and allowances testable without waiting. Where a test needs chosen
 * timestamps, it writes through the store directly and reads back over HTTP.
 */
#include "server/comments/comment_routes.h"

#include "server/comments/comment_store.h"
#include "server/media/media_store.h"
#include "server/testing/fake_clock.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

namespace kavrel::server {
namespace {

// Two users and two titles, made anew for each test. Ids and tokens are kept as members because
// requests need the token and the expected JSON needs the id.
class CommentRoutesTest : public testing::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked here before the service is used.
        if (IsSkipped() || HasFailure())
            return;
        m_userId = createUser("sora@example.com", "a long password");
        // Filled in so that the thread test can show that name, bio and XP stay out of a comment.
        // The second user gets no profile data, which covers the null avatar.
        setProfile(m_userId, {.displayName = "Sora", .bio = "Schaut alles zweimal.",
                                 .avatarUrl = "/uploads/avatars/s.png", .xp = 250});
        m_otherId = createUser("kai@example.com", "a long password");
        m_token = login("sora@example.com", "a long password").accessToken;
        m_otherToken = login("kai@example.com", "a long password").accessToken;
        // Titles are created straight in the service's database, without a route.
        MediaStore media(service().database());
        m_title = media.create({.type = "SERIES", .originalTitle = "Dark"});
        m_otherTitle = media.create({.type = "MOVIE", .originalTitle = "Inception"});
    }

    std::string path(TitleId title) const { return "/api/v1/media/" + title.text() + "/comments"; }

    UserId m_userId;
    UserId m_otherId;
    std::string m_token;
    std::string m_otherToken;
    TitleId m_title;
    TitleId m_otherTitle;
};

TEST_P(CommentRoutesTest, PostTrimsAndTheThreadIsPublicOldestFirst) {
    // A title without comments answers an empty array, not a 404.
    EXPECT_EQ(get(path(m_title)).json(), nlohmann::json::array());

    const auto first = post(path(m_title), {{"content", "  \t Erster Kommentar \n"}}, m_token);
    ASSERT_EQ(first.status, 201) << first.body;
    const auto created = first.json();
    EXPECT_EQ(created["content"], "Erster Kommentar");
    // The thread is public: the author comes with what a comment shows, not the profile's name, bio or XP.
    EXPECT_EQ(created["user"], nlohmann::json::parse(R"({"id": ")" + m_userId.text() + R"(", "username": "sora",
        "profile": {"avatarUrl": "/uploads/avatars/s.png"}})"));
    EXPECT_TRUE(created["id"].is_string());
    EXPECT_TRUE(created["createdAt"].is_string());

    // Markup and quotes have to come back exactly as sent: the API neither escapes nor strips
    // them.
    const auto markup = R"(<img src=x onerror=alert(1)> "quoted" & 'single')";
    ASSERT_EQ(post(path(m_title), {{"content", markup}}, m_otherToken).status, 201);
    // Must not show up in the first title's thread, which is expected to hold two comments.
    post(path(m_otherTitle), {{"content", "Anderer Titel"}}, m_token);

    const auto thread = get(path(m_title)).json();
    ASSERT_EQ(thread.size(), 2u);
    EXPECT_EQ(thread[0], created);  // new comments come last, where the panel appends them
    EXPECT_EQ(thread[1]["content"], markup);
    EXPECT_EQ(thread[1]["user"], nlohmann::json::parse(R"({"id": ")" + m_otherId.text() + R"(", "username": "kai",
        "profile": {"avatarUrl": null}})"));
}

TEST_P(CommentRoutesTest, RefusesEmptyTooLongAndMalformedContent) {
    const std::string thousand(1000, 'x');
    // 1000 characters of two bytes each are within the limit.
    std::string umlauts;
    for (int index = 0; index < 1000; ++index)
        umlauts += "ä";
    // 1004 characters are sent, but the limit is applied after trimming, which leaves 1000.
    EXPECT_EQ(post(path(m_title), {{"content", "  " + thousand + "  "}}, m_token).status, 201);
    EXPECT_EQ(post(path(m_title), {{"content", umlauts}}, m_token).status, 201);

    // In order: empty, ASCII blanks, Unicode blanks, 1001 characters, wrong type, null, missing
    // field, and a NUL inside the text. The NUL string needs its explicit length of 3; without it,
    // it would end at "a" and be accepted.
    const nlohmann::json refused[] = {
        {{"content", ""}},
        {{"content", "   \n\t "}},
        {{"content", "\u3000\u00a0\u205f"}},
        {{"content", thousand + "y"}},
        {{"content", 5}},
        {{"content", nullptr}},
        {{"text", "hallo"}},
        {{"content", std::string("a\0b", 3)}},
    };
    for (const auto& body : refused) {
        const auto reply = post(path(m_title), body, m_token);
        EXPECT_EQ(reply.status, 400) << body.dump();
        // Both forms of message pass here; the exact text is checked below for two of the cases.
        EXPECT_TRUE(reply.json()["message"].is_string() || reply.json()["message"].is_array()) << body.dump();
    }
    EXPECT_EQ(post(path(m_title), {{"content", ""}}, m_token).json()["message"], kTextCommentEmpty);
    EXPECT_EQ(post(path(m_title), {{"content", thousand + "y"}}, m_token).json()["message"], kTextCommentTooLong);
    // Only the two accepted posts were stored.
    EXPECT_EQ(get(path(m_title)).json().size(), 2u);
}

TEST_P(CommentRoutesTest, OnlyTheAuthorDeletes) {
    // One comment by each user under the same title, so a refusal can only come from the author
    // check.
    const auto mine = post(path(m_title), {{"content", "Meins"}}, m_token).json()["id"].get<std::string>();
    const auto theirs = post(path(m_title), {{"content", "Fremd"}}, m_otherToken).json()["id"].get<std::string>();

    const auto forbidden = send("DELETE", path(m_title) + "/" + theirs, "", m_token);
    EXPECT_EQ(forbidden.status, 403);
    EXPECT_EQ(forbidden.json()["message"], kTextNotYourComment);
    // A comment is only found under its own title.
    EXPECT_EQ(send("DELETE", path(m_otherTitle) + "/" + mine, "", m_token).status, 404);
    // The first is a well-formed id without a comment, the other two are no ids at all; the answer
    // is the same.
    for (const auto* id : {"999999", "abc", "1;DROP"})
        EXPECT_EQ(send("DELETE", path(m_title) + "/" + id, "", m_token).status, 404) << id;
    // None of the refused deletes removed anything.
    EXPECT_EQ(get(path(m_title)).json().size(), 2u);

    const auto deleted = send("DELETE", path(m_title) + "/" + mine, "", m_token);
    EXPECT_EQ(deleted.status, 200) << deleted.body;
    const auto thread = get(path(m_title)).json();
    ASSERT_EQ(thread.size(), 1u);
    EXPECT_EQ(thread[0]["id"], theirs);
}

TEST_P(CommentRoutesTest, UnknownTitlesAndMissingSignInAreRefused) {
    // An id that no title has and one that does not parse, for reading and for posting.
    for (const auto* id : {"999999", "abc"}) {
        const auto reply = get(std::string("/api/v1/media/") + id + "/comments");
        EXPECT_EQ(reply.status, 404) << id;
        EXPECT_EQ(reply.json()["message"], "Titel nicht gefunden") << id;
        EXPECT_EQ(post(std::string("/api/v1/media/") + id + "/comments", {{"content", "x"}}, m_token).status, 404);
    }
    EXPECT_EQ(post(path(m_title), {{"content", "anonym"}}).status, 401);
    // No comment exists in this test, so the 401 shows that sign-in is checked before the comment
    // is looked up.
    EXPECT_EQ(send("DELETE", path(m_title) + "/1").status, 401);
}

// A TEST_P suite runs only when instantiated, and a derived fixture does not inherit this, hence
// the second use at the end.
KAVREL_ON_EVERY_BACKEND(CommentRoutesTest);

// Small limits and a clock the test moves.
class CommentLimitsTest : public CommentRoutesTest {
protected:
    // The daily limit lies above the one per minute but below twice that, so a test can reach each
    // of them separately: three comments in one minute, two in the next.
    void configure(ServiceConfig& config) override {
        config.limits.commentPageSize = 3;
        config.limits.commentsPerMinute = 3;
        config.limits.commentsPerDay = 5;
        // The service keeps a pointer to the fixture's clock, so advancing m_clock moves the time
        // the service sees.
        config.clock = &m_clock;
    }

    testing::FakeClock m_clock;
};

TEST_P(CommentLimitsTest, TheThreadAnswersTheNewestPageOldestFirst) {
    // Two pairs share a second: within a second, the higher id is the newer comment.
    CommentStore comments(service().database());
    const std::int64_t start = m_clock.nowSeconds() - 600;
    std::vector<std::string> ids;
    // add takes the timestamp as given and ignores the allowances, so five comments are possible
    // here. Their ids are collected in the order of creation.
    for (const std::int64_t age : {0, 0, 60, 120, 120})
        ids.push_back(comments.add(m_title, m_userId, "Nummer " + std::to_string(ids.size()), start + age).id.text());
    // Newer than all the others, but under another title: it must not take a place on the page.
    comments.add(m_otherTitle, m_userId, "Anderer Titel", start + 600);

    const auto thread = get(path(m_title)).json();
    ASSERT_EQ(thread.size(), 3u) << thread.dump();
    // Of the ages 0, 0, 60, 120, 120 the newest three are at indexes 2, 3 and 4, hence the offset
    // of 2. The pair at 120 is ordered by id.
    for (std::size_t index = 0; index < 3; ++index)
        EXPECT_EQ(thread[index]["id"], ids[index + 2]) << index;
}

TEST_P(CommentLimitsTest, AllowancesPerMinuteAndPerDayCountOnlyTheAuthorsComments) {
    const auto postAs = [&](const std::string& token) {
        return post(path(m_title), {{"content", "Noch ein Gedanke"}}, token);
    };
    for (int comment = 0; comment < 3; ++comment)
        EXPECT_EQ(postAs(m_token).status, 201) << comment;
    // Three comments in this minute meet the limit of 3, while the day stands at 3 of 5.
    const auto perMinute = postAs(m_token);
    EXPECT_EQ(perMinute.status, 429);
    EXPECT_EQ(perMinute.json()["message"], kTextCommentsPerMinute);
    // Another author's allowance is untouched.
    EXPECT_EQ(postAs(m_otherToken).status, 201);

    // The window excludes a comment exactly 60 seconds old, so the first three no longer count for
    // the minute. They still count for the day, which the next two posts bring to 5.
    m_clock.advance(60);
    EXPECT_EQ(postAs(m_token).status, 201);
    EXPECT_EQ(postAs(m_token).status, 201);
    // The minute is empty again, so the refusal can only come from the daily limit.
    m_clock.advance(60);
    const auto perDay = postAs(m_token);
    EXPECT_EQ(perDay.status, 429);
    EXPECT_EQ(perDay.json()["message"], kTextCommentsPerDay);

    // The last accepted comments are now a day and a minute old, so all five have left the window.
    m_clock.advance(24 * 3600);
    EXPECT_EQ(postAs(m_token).status, 201);
}

KAVREL_ON_EVERY_BACKEND(CommentLimitsTest);

} // namespace
} // namespace kavrel::server
