/*
 * Tests the group routes through HTTP requests against a running service, with a parameter for the
 * database backend. The fixture creates users, tokens, a title and two groups before each test.
 * Preparation often goes straight to the stores or to SQL, which gets round the checks and the
 * allowance of the routes, while the behaviour under test goes through requests. Refusals are
 * checked twice where it matters: by status and message, and by counting rows, posts or
 * notifications to show that nothing was changed.
 */
#include "server/groups/group_routes.h"

#include "server/db/database.h"
#include "server/db/soci.h"
#include "server/friends/friend_store.h"
#include "server/groups/group_store.h"
#include "server/media/media_store.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavrel::server {
namespace {


// The cast: sora owns m_group, kai is an ordinary member there and owns m_otherGroup, and the
// outsider belongs to neither. Many expected counts below rest on this, such as two groups for kai
// and one for sora.
class GroupRoutesTest : public testing::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // A skip or a fatal failure in the base class returns only from its own SetUp, so without
        // this test the code below would go on with a service that may not be there.
        if (IsSkipped() || HasFailure())
            return;
        m_ownerId = createUser("sora@example.com", testing::kPassword);
        // The 1250 xp come back as level 13 in the tests that look at the user's profile, and the
        // empty avatar address comes back as null.
        setProfile(m_ownerId, {.displayName = "Sora", .bio = "Organisiert den Filmabend.", .avatarUrl = "", .xp = 1250});
        m_memberId = createUser("kai@example.com", testing::kPassword);
        m_outsiderId = createUser("outsider@example.com", testing::kPassword);
        m_ownerToken = login("sora@example.com", testing::kPassword).accessToken;
        m_memberToken = login("kai@example.com", testing::kPassword).accessToken;
        m_outsiderToken = login("outsider@example.com", testing::kPassword).accessToken;
        m_title = MediaStore(service().database())
                      .create({.type = "MOVIE", .originalTitle = "Inception",
                          .translations = {{"de", "Inception", std::nullopt}}});
        // Kai is added through the store, which asks for no friendship. This also leaves no
        // notification behind, and later tests count on empty lists.
        GroupStore groups(service().database());
        m_group = groups.create("Filmabend", "Jeden Freitag", m_ownerId);
        groups.addMember(m_group, m_memberId);
        m_otherGroup = groups.create("Anime Nights", "", m_memberId);
    }

    // Takes the id as text, which is how ids appear in paths and in JSON answers.
    std::string groupPath(GroupId group) const { return "/api/v1/groups/" + group.text(); }
    std::string postsPath(GroupId group) const { return groupPath(group) + "/posts"; }

    // Makes the two users friends by the real steps: `user` asks and `other` accepts. The request
    // notifies `other` and the acceptance notifies `user`, so tests that read notifications
    // afterwards must allow for these.
    void befriend(UserId user, UserId other) {
        auto sql = service().database().session();
        *sql << "UPDATE users SET is_public = 1 WHERE id = :id", soci::use(other);
        // The profile had to be made public first, because a request to a private profile is
        // refused as UnknownUser.
        FriendStore friends(service().database());
        const auto sent = friends.request(user, other);
        // A failed ASSERT leaves only this helper; the calling test goes on and fails later at
        // whatever needed the friendship.
        ASSERT_TRUE(std::holds_alternative<SentRequest>(sent));
        ASSERT_TRUE(std::holds_alternative<Friendship>(friends.accept(std::get<SentRequest>(sent).id, other)));
    }

    // Returns the message texts in the order of the answer, newest first, so front() is the latest
    // one.
    std::vector<std::string> notificationsOf(const std::string& token) {
        std::vector<std::string> messages;
        for (const auto& notification : get("/api/v1/notifications", token).json())
            messages.push_back(notification["message"].get<std::string>());
        return messages;
    }

    // Joins user name and role to strings like "sora:OWNER" in the order of the answer, so one
    // comparison covers who is in the group, the roles and the order. The token must belong to a
    // member, since others get a 404 without a members list.
    std::vector<std::string> memberNames(GroupId group, const std::string& token) {
        std::vector<std::string> names;
        const auto detail = get(groupPath(group), token).json();
        for (const auto& member : detail["members"])
            names.push_back(member["user"]["username"].get<std::string>() + ":" + member["role"].get<std::string>());
        return names;
    }

    // Runs a query that yields a single number. It looks at the tables directly and so also sees
    // rows that no route would show.
    std::int64_t rows(const std::string& query) {
        auto sql = service().database().session();
        std::int64_t count = 0;
        *sql << query, soci::into(count);
        return count;
    }

    // Ids and tokens are assigned anew in SetUp for each test, so a test may change or delete the
    // groups freely.
    UserId m_ownerId;
    UserId m_memberId;
    UserId m_outsiderId;
    std::string m_ownerToken;
    std::string m_memberToken;
    std::string m_outsiderToken;
    TitleId m_title;
    GroupId m_group;
    GroupId m_otherGroup;
};

TEST_P(GroupRoutesTest, ListsTheCallersGroupsWithRoleAndCounts) {
    // One post by kai makes the post count differ between the two groups checked below.
    ASSERT_EQ(post(postsPath(m_group), {{"mediaTitleId", m_title.text()}}, m_memberToken).status, 201);

    const auto groups = get("/api/v1/groups", m_memberToken).json();
    ASSERT_EQ(groups.size(), 2u);
    // A copy, because the creation time differs from run to run and is taken out before the
    // comparison.
    auto first = groups[0];
    EXPECT_TRUE(first["createdAt"].is_string());
    first.erase("createdAt");
    // Comparing the whole object also catches a field too many, which checks of single fields
    // would miss.
    EXPECT_EQ(first, nlohmann::json::parse(R"({"id": ")" + m_group.text()
                         + R"(", "name": "Filmabend", "description": "Jeden Freitag", "myRole": "MEMBER",
                         "_count": {"members": 2, "posts": 1}})"));
    EXPECT_EQ(groups[1]["myRole"], "OWNER");
    // The creator counts as a member, so a group nobody else has joined has one.
    EXPECT_EQ(groups[1]["_count"], nlohmann::json({{"members", 1}, {"posts", 0}}));

    EXPECT_EQ(get("/api/v1/groups", m_ownerToken).json().size(), 1u);
    // A user without groups gets an empty array, not null or an error.
    EXPECT_EQ(get("/api/v1/groups", m_outsiderToken).json(), nlohmann::json::array());
    EXPECT_EQ(get("/api/v1/groups").status, 401);
}

// Covers what the creator gets back and the upper and lower bounds at which a name is still
// accepted.
TEST_P(GroupRoutesTest, CreatesAGroupOwnedByItsCreatorWithTextAsTyped) {
    // Blanks around the texts and the final line break must go, while tags and the ampersand stay
    // exactly as typed.
    const auto created = post("/api/v1/groups", {{"name", "  <b>Kino</b> & Co  "}, {"description", " <i>jeden</i> Montag\n"}},
        m_outsiderToken);
    ASSERT_EQ(created.status, 201) << created.body;
    const auto body = created.json();
    EXPECT_EQ(body["name"], "<b>Kino</b> & Co");
    EXPECT_EQ(body["description"], "<i>jeden</i> Montag");
    EXPECT_EQ(body["myRole"], "OWNER");
    EXPECT_EQ(body["_count"], nlohmann::json({{"members", 1}, {"posts", 0}}));
    // The outsider had no group before, so the single entry must be the one just created.
    const auto listed = get("/api/v1/groups", m_outsiderToken).json();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], body["id"]);

    // The limits count characters, not bytes; the description may be left out or null.
    std::string longest;
    // Each "ä" takes two bytes in UTF-8, so this name has 50 characters but 100 bytes; a limit on
    // bytes would refuse it.
    for (int index = 0; index < 50; ++index)
        longest += "ä";
    const auto atLimit = post("/api/v1/groups", {{"name", longest}, {"description", std::string(300, 'd')}}, m_outsiderToken);
    EXPECT_EQ(atLimit.status, 201) << atLimit.body;
    // "Ab" has exactly the minimum of two characters. The next request uses the same name again
    // and succeeds, so names need not be unique.
    EXPECT_EQ(post("/api/v1/groups", {{"name", "Ab"}}, m_outsiderToken).json()["description"], "");
    EXPECT_EQ(post("/api/v1/groups", {{"name", "Ab"}, {"description", nullptr}}, m_outsiderToken).status, 201);
}

TEST_P(GroupRoutesTest, RefusesBadGroupsWithAMessageAndCreatesNothing) {
    // A body with the message expected for it; the status is 400 throughout.
    struct Case {
        nlohmann::json body;
        const char* message; // none: a field message of the body reader
    };
    // Limits are exceeded by exactly one, with 51 and 301 characters. The blank name includes a
    // no-break space, which has to be trimmed like an ordinary blank. The last three cases fail in
    // the body reader: wrong types and an unknown field.
    const Case cases[] = {
        {nlohmann::json::object(), kTextGroupNameMissing},
        {{{"name", ""}}, kTextGroupNameMissing},
        {{{"name", " \t\u00a0 "}}, kTextGroupNameMissing},
        {{{"name", "a"}}, kTextGroupNameTooShort},
        {{{"name", "  a  "}}, kTextGroupNameTooShort},
        {{{"name", std::string(51, 'n')}}, kTextGroupNameTooLong},
        {{{"name", "Film\nabend"}}, kTextGroupNameControl},
        {{{"name", "Filmabend"}, {"description", std::string(301, 'd')}}, kTextGroupDescriptionTooLong},
        {{{"name", 12}}, nullptr},
        {{{"name", "Filmabend"}, {"description", 3}}, nullptr},
        {{{"name", "Filmabend"}, {"ownerId", "1"}}, nullptr},
    };
    for (const auto& test : cases) {
        const auto reply = post("/api/v1/groups", test.body, m_outsiderToken);
        EXPECT_EQ(reply.status, 400) << test.body.dump();
        if (test.message) {
            // The dumped body names the failing case, as the loop goes on after a failed EXPECT.
            EXPECT_EQ(reply.json()["message"], test.message) << test.body.dump();
        } else {
            // The wording belongs to the body reader, so only the presence of a text is checked
            // here.
            EXPECT_TRUE(reply.json()["message"].is_string()) << reply.body;
        }
    }
    EXPECT_EQ(post("/api/v1/groups", {{"name", "Filmabend"}}).status, 401);
    // The two groups are those of SetUp; one accepted bad body would make it three.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM user_groups"), 2);
}

// Covers the detail view: its fields, the order of members and what is withheld from others.
TEST_P(GroupRoutesTest, ShowsAGroupWithItsMembersOnlyToMembers) {
    auto sql = service().database().session();
    // The member joined earlier than the owner's row says; the owner still comes first.
    *sql << "UPDATE group_members SET joined_at = 0 WHERE user_id = :user", soci::use(m_memberId);
    const auto group = get(groupPath(m_group), m_memberToken);
    ASSERT_EQ(group.status, 200) << group.body;
    const auto body = group.json();
    EXPECT_EQ(body["name"], "Filmabend");
    EXPECT_EQ(body["description"], "Jeden Freitag");
    EXPECT_EQ(body["myRole"], "MEMBER");
    ASSERT_EQ(body["members"].size(), 2u);
    // With kai's joined_at at 0, sorting by time alone would put kai first, so this shows that the
    // role decides before the time.
    EXPECT_EQ(body["members"][0]["role"], "OWNER");
    EXPECT_EQ(body["members"][0]["user"]["username"], "sora");
    EXPECT_EQ(body["members"][0]["user"]["profile"]["level"], 13);
    // Other members see the public part of a user only; the address must not appear.
    EXPECT_FALSE(body["members"][0]["user"].contains("email"));
    EXPECT_EQ(body["members"][1]["role"], "MEMBER");
    EXPECT_TRUE(body["members"][1]["id"].is_string());

    // Outsiders learn nothing: the same answer as for a group that does not exist.
    for (const auto& path : {groupPath(m_group), groupPath(m_group) + "/posts", std::string("/api/v1/groups/999999"),
             std::string("/api/v1/groups/abc")}) {
        // The four paths are an existing group, its posts, an id without a group and an id that is
        // not a number. Equal status and text keep them indistinguishable.
        const auto reply = get(path, m_outsiderToken);
        EXPECT_EQ(reply.status, 404) << path;
        EXPECT_EQ(reply.json()["message"], kTextGroupNotFound) << path;
    }
    EXPECT_EQ(get(groupPath(m_group)).status, 401);
}

// The post made first gives the deletion something to take along, which the row count further down
// verifies.
TEST_P(GroupRoutesTest, OnlyTheOwnerDeletesAGroupWithItsPosts) {
    ASSERT_EQ(post(postsPath(m_group), {{"mediaTitleId", m_title.text()}}, m_memberToken).status, 201);
    const auto byMember = send("DELETE", groupPath(m_group), {}, m_memberToken);
    // A member gets 403 because they can see the group anyway; the outsider below gets 404, since
    // a 403 would reveal that it exists.
    EXPECT_EQ(byMember.status, 403);
    EXPECT_EQ(byMember.json()["message"], kTextOnlyOwnerDeletes);
    const auto byOutsider = send("DELETE", groupPath(m_group), {}, m_outsiderToken);
    EXPECT_EQ(byOutsider.status, 404);
    EXPECT_EQ(byOutsider.json()["message"], kTextGroupNotFound);
    // Both refused attempts must have left the group in place.
    EXPECT_EQ(get(groupPath(m_group), m_memberToken).status, 200);

    const auto deleted = send("DELETE", groupPath(m_group), {}, m_ownerToken);
    EXPECT_EQ(deleted.status, 200) << deleted.body;
    EXPECT_EQ(get(groupPath(m_group), m_ownerToken).status, 404);
    // Kai was in two groups, so only m_otherGroup remains in the list.
    EXPECT_EQ(get("/api/v1/groups", m_memberToken).json().size(), 1u);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM group_posts"), 0);
    // Deleting again finds nothing, so even the former owner gets a 404.
    EXPECT_EQ(send("DELETE", groupPath(m_group), {}, m_ownerToken).status, 404);
    EXPECT_EQ(get(groupPath(m_otherGroup), m_memberToken).status, 200);
}

TEST_P(GroupRoutesTest, MembersShareATitleWithAnOptionalTrimmedNote) {
    const auto shared = post(postsPath(m_group), {{"mediaTitleId", m_title.text()}}, m_ownerToken);
    ASSERT_EQ(shared.status, 201) << shared.body;
    const auto body = shared.json();
    EXPECT_EQ(body["mediaTitle"]["id"], m_title.text());
    EXPECT_EQ(body["mediaTitle"]["translations"][0]["title"], "Inception");
    EXPECT_TRUE(body["note"].is_null());
    // The full comparison shows that the author carries no field beyond the public ones, such as
    // the e-mail address.
    EXPECT_EQ(body["user"], nlohmann::json::parse(R"({"id": ")" + m_ownerId.text() + R"(", "username": "sora",
        "profile": {"displayName": "Sora", "bio": "Organisiert den Filmabend.", "avatarUrl": null,
                    "level": 13, "xp": 1250}})"));

    // The title id is sent as a number here and as text above; both forms are accepted.
    const auto noted = post(postsPath(m_group), {{"mediaTitleId", m_title.value()}, {"note", "  <b>Pflicht!</b> "}},
        m_memberToken);
    ASSERT_EQ(noted.status, 201) << noted.body;
    EXPECT_EQ(noted.json()["note"], "<b>Pflicht!</b>");
    EXPECT_EQ(noted.json()["user"]["username"], "kai");
    // Only blanks remain nothing after trimming, so the answer has null instead of an empty
    // string.
    EXPECT_TRUE(post(postsPath(m_group), {{"mediaTitleId", m_title.value()}, {"note", "   "}}, m_memberToken)
                    .json()["note"]
                    .is_null());
}

// The sharer and people outside the group must stay without a notification.
TEST_P(GroupRoutesTest, SharingNotifiesTheOtherMembers) {
    ASSERT_EQ(post(postsPath(m_group), {{"mediaTitleId", m_title.text()}}, m_memberToken).status, 201);
    const auto notifications = get("/api/v1/notifications", m_ownerToken).json();
    // Exactly one also confirms that the setup itself left sora no notification.
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0]["message"], "kai hat „Inception“ in der Gruppe „Filmabend“ geteilt.");
    EXPECT_EQ(notifications[0]["mediaTitleId"], m_title.text());
    EXPECT_TRUE(notificationsOf(m_memberToken).empty());
    EXPECT_TRUE(notificationsOf(m_outsiderToken).empty());
}

// Checks order, page limit and separation between groups with posts written through the store, so
// the allowance taken in the route plays no part.
TEST_P(GroupRoutesTest, ListsPostsNewestFirstAndBounded) {
    const auto second = MediaStore(service().database()).create({.type = "MOVIE", .originalTitle = "Akira"});
    GroupStore groups(service().database());
    // Three more than a page, numbered from 0: the newest is total - 1, and the three oldest, 0 to
    // 2, must drop out.
    const auto total = kGroupPostPageSize + 3;
    // Even numbers are by sora and odd ones by kai. Only the newest post uses the second title, so
    // a mix-up of authors or titles between rows would show.
    for (std::size_t index = 0; index < total; ++index)
        groups.addPost(m_group, index % 2 ? m_memberId : m_ownerId, index == total - 1 ? second : m_title,
            "Nummer " + std::to_string(index));
    // Posts of other groups stay there.
    groups.addPost(m_otherGroup, m_memberId, m_title, std::nullopt);

    const auto posts = get(postsPath(m_group), m_memberToken);
    ASSERT_EQ(posts.status, 200) << posts.body;
    const auto list = posts.json();
    // The post in the other group was written last, so it would stand at the top if the list were
    // not limited to one group.
    ASSERT_EQ(list.size(), kGroupPostPageSize);
    EXPECT_EQ(list[0]["note"], "Nummer " + std::to_string(total - 1));
    EXPECT_EQ(list[0]["mediaTitle"]["originalTitle"], "Akira");
    // The newest number is the page size plus 2, which is even only for an even page size. An odd
    // kGroupPostPageSize would swap the names expected here and below.
    EXPECT_EQ(list[0]["user"]["username"], "sora");
    EXPECT_EQ(list[1]["note"], "Nummer " + std::to_string(total - 2));
    EXPECT_EQ(list[1]["mediaTitle"]["originalTitle"], "Inception");
    EXPECT_EQ(list[1]["user"]["username"], "kai");
    EXPECT_FALSE(list[1]["user"].contains("email"));
    // The last entry is total minus the page size, which is 3 whatever the size is.
    EXPECT_EQ(list.back()["note"], "Nummer 3");
}

TEST_P(GroupRoutesTest, RefusesNonMembersUnknownIdsAndBadBodies) {
    const auto outsider = post(postsPath(m_group), {{"mediaTitleId", m_title.text()}}, m_outsiderToken);
    EXPECT_EQ(outsider.status, 404);
    EXPECT_EQ(outsider.json()["message"], kTextGroupNotFound);
    // Being in one group gives no access to another: sora is not a member of kai's group.
    EXPECT_EQ(post(postsPath(m_otherGroup), {{"mediaTitleId", m_title.text()}}, m_ownerToken).status, 404);

    // An unknown number and a malformed id must give the same answer on posting too.
    for (const auto* group : {"999999", "abc"}) {
        const auto reply = post(std::string("/api/v1/groups/") + group + "/posts", {{"mediaTitleId", "1"}}, m_ownerToken);
        EXPECT_EQ(reply.status, 404) << group;
        EXPECT_EQ(reply.json()["message"], kTextGroupNotFound) << group;
    }
    // Here the group is fine and only the title is missing, so the text is the one for titles.
    const auto unknownTitle = post(postsPath(m_group), {{"mediaTitleId", "999999"}}, m_ownerToken);
    EXPECT_EQ(unknownTitle.status, 404);
    EXPECT_EQ(unknownTitle.json()["message"], "Titel nicht gefunden");

    // Missing, null, malformed, negative and fractional ids, then a note of the wrong type, a note
    // one character over the limit of 500, and an unknown field.
    const nlohmann::json bad[] = {
        nlohmann::json::object(),
        {{"mediaTitleId", nullptr}},
        {{"mediaTitleId", "abc"}},
        {{"mediaTitleId", -3}},
        {{"mediaTitleId", 1.5}},
        {{"mediaTitleId", m_title.text()}, {"note", 7}},
        {{"mediaTitleId", m_title.text()}, {"note", std::string(501, 'n')}},
        {{"mediaTitleId", m_title.text()}, {"groupId", "1"}},
    };
    for (const auto& body : bad)
        EXPECT_EQ(post(postsPath(m_group), body, m_ownerToken).status, 400) << body.dump();
    EXPECT_EQ(post(postsPath(m_group), {{"mediaTitleId", m_title.text()}}).status, 401);
    // None of the refused requests may have stored a post or, as checked next, notified the other
    // member.
    EXPECT_EQ(get("/api/v1/groups", m_ownerToken).json()[0]["_count"]["posts"], 0);
    EXPECT_TRUE(notificationsOf(m_memberToken).empty());
}

// Adding depends on the friends of the member who adds, not on those of the owner or of the group.
TEST_P(GroupRoutesTest, AMemberAddsOnlyTheirOwnFriendsAsATable) {
    const auto lea = createUser("lea@example.com", testing::kPassword);
    const auto noah = createUser("noah@example.com", testing::kPassword);
    befriend(m_memberId, lea);
    befriend(m_ownerId, noah); // a friend of the owner, not of kai
    // Sora and kai have to be friends for the case of someone already in the group; otherwise it
    // would be refused for lack of friendship first.
    befriend(m_memberId, m_ownerId);

    // The userId is kept as JSON so that a case can send null as well as text.
    struct Case {
        const char* name;
        std::string token;
        nlohmann::json userId;
        int status;
        const char* message; // none on success or for a field message
    };
    // The order matters: lea is added near the end and must be refused when added again right
    // after. Adding oneself is refused as not a friend although kai is a member, so friendship is
    // checked before membership. An unknown user gets the same text as a stranger, so the answer
    // does not tell whether an account exists.
    const Case cases[] = {
        {"a friend of the owner's friend", m_memberToken, noah.text(), 403, kTextOnlyFriendsJoin},
        {"a user who does not exist", m_memberToken, "999999", 403, kTextOnlyFriendsJoin},
        {"a friend already in the group", m_memberToken, m_ownerId.text(), 409, kTextAlreadyGroupMember},
        {"oneself", m_memberToken, m_memberId.text(), 403, kTextOnlyFriendsJoin},
        {"an outsider adds", m_outsiderToken, m_outsiderId.text(), 404, kTextGroupNotFound},
        {"no id", m_memberToken, nullptr, 400, "Feld 'userId' fehlt"},
        {"a bad id", m_memberToken, "abc", 400, nullptr},
        {"an ordinary member adds a friend", m_memberToken, lea.text(), 201, nullptr},
        {"twice", m_memberToken, lea.text(), 409, kTextAlreadyGroupMember},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Counted anew for each case, because the successful one raises the number for those after
        // it.
        const auto before = rows("SELECT COUNT(*) FROM group_members");
        const auto reply = post(groupPath(m_group) + "/members", {{"userId", test.userId}}, test.token);
        EXPECT_EQ(reply.status, test.status) << reply.body;
        if (test.message) {
            EXPECT_EQ(reply.json()["message"], test.message);
        }
        // Exactly one row more after a 201 and none after any refusal.
        EXPECT_EQ(rows("SELECT COUNT(*) FROM group_members"), before + (test.status == 201 ? 1 : 0));
    }
    // Noah is absent: being the owner's friend did not help when kai did the adding.
    EXPECT_EQ(memberNames(m_group, m_ownerToken), (std::vector<std::string>{"sora:OWNER", "kai:MEMBER", "lea:MEMBER"}));
    const auto leaToken = login("lea@example.com", testing::kPassword).accessToken;
    // Newest first: after the friend request of the setup.
    EXPECT_EQ(notificationsOf(leaToken).front(), "Du wurdest zur Gruppe „Filmabend“ hinzugefügt.");
    // Access comes with membership at once, with no step for lea to confirm.
    EXPECT_EQ(get(groupPath(m_group), leaToken).status, 200);
}

TEST_P(GroupRoutesTest, AFullGroupTakesNoMoreMembers) {
    const auto lea = createUser("lea@example.com", testing::kPassword);
    // Friendship is arranged so that the size of the group is the only reason left for a refusal.
    befriend(m_ownerId, lea);
    GroupStore groups(service().database());
    // Starts at 2 because sora and kai are in the group already. With the limit of 100 named in
    // the message, the numbers 2 to 99 add 98 fillers and make it exactly full.
    for (std::int64_t index = 2; index < kMaxGroupMembers; ++index)
        groups.addMember(m_group, createUser("filler" + std::to_string(index) + "@example.com", testing::kPassword));
    // Makes sure the group is full, as a wrong count would let the request below succeed or fail
    // for another reason.
    ASSERT_EQ(rows("SELECT COUNT(*) FROM group_members WHERE group_id = " + m_group.text()), kMaxGroupMembers);

    const auto reply = post(groupPath(m_group) + "/members", {{"userId", lea.text()}}, m_ownerToken);
    EXPECT_EQ(reply.status, 409);
    EXPECT_EQ(reply.json()["message"], kTextGroupFull);
    // The refused addition must not have slipped in. The cast avoids comparing a signed with an
    // unsigned number.
    EXPECT_EQ(get(groupPath(m_group), m_ownerToken).json()["members"].size(), static_cast<std::size_t>(kMaxGroupMembers));
}

// Plays through the three outcomes in sequence on one group, so each step relies on the members
// left by the one before.
TEST_P(GroupRoutesTest, LeavingHandsTheGroupToTheLongestMemberOrEndsIt) {
    const auto lea = createUser("lea@example.com", testing::kPassword);
    GroupStore groups(service().database());
    groups.addMember(m_group, lea);
    {
        // Lea joined before kai although her membership row is newer.
        auto sql = service().database().session();
        *sql << "UPDATE group_members SET joined_at = 5 WHERE user_id = :user", soci::use(lea);
        *sql << "UPDATE group_members SET joined_at = 9 WHERE user_id = :user", soci::use(m_memberId);
    }
    const auto leaToken = login("lea@example.com", testing::kPassword).accessToken;

    const auto outsider = send("DELETE", groupPath(m_group) + "/members/me", {}, m_outsiderToken);
    EXPECT_EQ(outsider.status, 404);
    EXPECT_EQ(outsider.json()["message"], kTextGroupNotFound);

    // An ordinary member leaves: the others stay as they were.
    auto left = send("DELETE", groupPath(m_group) + "/members/me", {}, m_memberToken);
    ASSERT_EQ(left.status, 200) << left.body;
    EXPECT_EQ(left.json()["outcome"], "LEFT");
    // Having left, kai is an outsider and gets the same 404 as one.
    EXPECT_EQ(get(groupPath(m_group), m_memberToken).status, 404);
    EXPECT_EQ(memberNames(m_group, m_ownerToken), (std::vector<std::string>{"sora:OWNER", "lea:MEMBER"}));

    // The owner leaves: the longest member takes over.
    groups.addMember(m_group, m_memberId);
    // Kai has just been added again, but lea's joined_at is still 5, which makes lea the longest
    // member and next owner.
    left = send("DELETE", groupPath(m_group) + "/members/me", {}, m_ownerToken);
    ASSERT_EQ(left.status, 200) << left.body;
    EXPECT_EQ(left.json()["outcome"], "HANDED_OVER");
    EXPECT_EQ(memberNames(m_group, leaToken), (std::vector<std::string>{"lea:OWNER", "kai:MEMBER"}));
    // Kai is a member but was passed over as owner, hence 403 rather than 404.
    EXPECT_EQ(send("DELETE", groupPath(m_group), {}, m_memberToken).status, 403);

    // The last member leaves: the group ends with its posts.
    ASSERT_EQ(post(postsPath(m_group), {{"mediaTitleId", m_title.text()}}, leaToken).status, 201);
    // Lea now owns the group and kai is still in it, so this is a second handover and not yet the
    // end.
    EXPECT_EQ(send("DELETE", groupPath(m_group) + "/members/me", {}, leaToken).json()["outcome"], "HANDED_OVER");
    left = send("DELETE", groupPath(m_group) + "/members/me", {}, m_memberToken);
    ASSERT_EQ(left.status, 200) << left.body;
    // Kai was the only one left, so there is nobody to take over.
    EXPECT_EQ(left.json()["outcome"], "GROUP_ENDED");
    EXPECT_FALSE(groups.exists(m_group));
    // Lea's post from above must be gone along with the group.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM group_posts"), 0);
    EXPECT_EQ(send("DELETE", groupPath(m_group) + "/members/me", {}, m_memberToken).status, 404);
    // Kai's departure ended only the group named in the path, not the other one kai owns.
    EXPECT_TRUE(groups.exists(m_otherGroup));
}

// TEST_P defines tests that run only once the suite is instantiated with parameters, so a new
// suite of this kind needs such a line too.
KAVREL_ON_EVERY_BACKEND(GroupRoutesTest);

} // namespace
} // namespace kavrel::server
