#include "server/groups/group_routes.h"

#include "server/groups/group_store.h"
#include "server/media/media_store.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

namespace kavrel::server {
namespace {

class GroupRoutesTest : public testing::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        m_ownerId = createUser("sora@example.com", "a long password");
        setProfile(m_ownerId, {.displayName = "Sora", .bio = "Organisiert den Filmabend.", .avatarUrl = "", .xp = 1250});
        m_memberId = createUser("kai@example.com", "a long password");
        createUser("outsider@example.com", "a long password");
        m_ownerToken = login("sora@example.com", "a long password").accessToken;
        m_memberToken = login("kai@example.com", "a long password").accessToken;
        m_outsiderToken = login("outsider@example.com", "a long password").accessToken;
        m_title = MediaStore(service().database())
                      .create({.type = "MOVIE", .originalTitle = "Inception",
                          .translations = {{"de", "Inception", std::nullopt}}});
        GroupStore groups(service().database());
        m_group = groups.create("Filmabend", "Jeden Freitag", m_ownerId);
        groups.addMember(m_group, m_memberId);
        m_otherGroup = groups.create("Anime Nights", "", m_memberId);
    }

    std::string postsPath(GroupId group) const { return "/api/v1/groups/" + group.text() + "/posts"; }

    UserId m_ownerId;
    UserId m_memberId;
    std::string m_ownerToken;
    std::string m_memberToken;
    std::string m_outsiderToken;
    TitleId m_title;
    GroupId m_group;
    GroupId m_otherGroup;
};

TEST_P(GroupRoutesTest, ListsTheCallersGroupsWithRoleAndCounts) {
    ASSERT_EQ(post(postsPath(m_group), {{"mediaTitleId", m_title.text()}}, m_memberToken).status, 201);

    const auto groups = get("/api/v1/groups", m_memberToken).json();
    ASSERT_EQ(groups.size(), 2u);
    auto first = groups[0];
    EXPECT_TRUE(first["createdAt"].is_string());
    first.erase("createdAt");
    EXPECT_EQ(first, nlohmann::json::parse(R"({"id": ")" + m_group.text()
                         + R"(", "name": "Filmabend", "description": "Jeden Freitag", "myRole": "MEMBER",
                         "_count": {"members": 2, "posts": 1}})"));
    EXPECT_EQ(groups[1]["myRole"], "OWNER");
    EXPECT_EQ(groups[1]["_count"], nlohmann::json({{"members", 1}, {"posts", 0}}));

    EXPECT_EQ(get("/api/v1/groups", m_ownerToken).json().size(), 1u);
    EXPECT_EQ(get("/api/v1/groups", m_outsiderToken).json(), nlohmann::json::array());
    EXPECT_EQ(get("/api/v1/groups").status, 401);
}

TEST_P(GroupRoutesTest, MembersShareATitleWithAnOptionalTrimmedNote) {
    const auto shared = post(postsPath(m_group), {{"mediaTitleId", m_title.text()}}, m_ownerToken);
    ASSERT_EQ(shared.status, 201) << shared.body;
    const auto body = shared.json();
    EXPECT_EQ(body["mediaTitle"]["id"], m_title.text());
    EXPECT_EQ(body["mediaTitle"]["translations"][0]["title"], "Inception");
    EXPECT_TRUE(body["note"].is_null());
    EXPECT_EQ(body["user"], nlohmann::json::parse(R"({"id": ")" + m_ownerId.text() + R"(", "username": "sora",
        "profile": {"displayName": "Sora", "bio": "Organisiert den Filmabend.", "avatarUrl": null,
                    "level": 13, "xp": 1250}})"));

    const auto noted = post(postsPath(m_group), {{"mediaTitleId", m_title.value()}, {"note", "  <b>Pflicht!</b> "}},
        m_memberToken);
    ASSERT_EQ(noted.status, 201) << noted.body;
    EXPECT_EQ(noted.json()["note"], "<b>Pflicht!</b>");
    EXPECT_EQ(noted.json()["user"]["username"], "kai");
    EXPECT_TRUE(post(postsPath(m_group), {{"mediaTitleId", m_title.value()}, {"note", "   "}}, m_memberToken)
                    .json()["note"]
                    .is_null());
}

TEST_P(GroupRoutesTest, RefusesNonMembersUnknownIdsAndBadBodies) {
    const auto outsider = post(postsPath(m_group), {{"mediaTitleId", m_title.text()}}, m_outsiderToken);
    EXPECT_EQ(outsider.status, 403);
    EXPECT_EQ(outsider.json()["message"], kTextNotAGroupMember);
    EXPECT_EQ(post(postsPath(m_otherGroup), {{"mediaTitleId", m_title.text()}}, m_ownerToken).status, 403);

    for (const auto* group : {"999999", "abc"}) {
        const auto reply = post(std::string("/api/v1/groups/") + group + "/posts", {{"mediaTitleId", "1"}}, m_ownerToken);
        EXPECT_EQ(reply.status, 404) << group;
        EXPECT_EQ(reply.json()["message"], kTextGroupNotFound) << group;
    }
    const auto unknownTitle = post(postsPath(m_group), {{"mediaTitleId", "999999"}}, m_ownerToken);
    EXPECT_EQ(unknownTitle.status, 404);
    EXPECT_EQ(unknownTitle.json()["message"], "Titel nicht gefunden");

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
    EXPECT_EQ(get("/api/v1/groups", m_ownerToken).json()[0]["_count"]["posts"], 0);
}

KAVREL_ON_EVERY_BACKEND(GroupRoutesTest);

} // namespace
} // namespace kavrel::server
