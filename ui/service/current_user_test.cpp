/*
 * Feeds literal JSON through the parser and compares the resulting records. The cases run from a
 * complete record over ill-typed optional members, which must not fail the parse, to records whose
 * required members are unusable, which must.
 */
#include "current_user.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavrel {
namespace {

Result<CurrentUser> parse(const char* text) {
    return parseCurrentUser(nlohmann::json::parse(text));
}

TEST(CurrentUserTest, ReadsAFullRecord) {
    // The email has no counterpart in CurrentUser and must simply be ignored.
    auto user = parse(R"({
        "id": "u-17", "username": "mika", "email": "m@example.test", "role": "MODERATOR",
        "profile": {"displayName": "Mika", "bio": "Hallo", "isPublic": true, "avatarUrl": "/uploads/avatars/a.png",
                    "level": 4, "xp": 350},
        "settings": {"language": "fr", "skin": "sakura_light"}
    })");
    ASSERT_TRUE(user);
    EXPECT_EQ(*user, (CurrentUser{"u-17", "mika", "MODERATOR",
                         UserProfile{"Mika", "Hallo", true, "/uploads/avatars/a.png", 4, 350},
                         UserSettings{"sakura_light", "fr"}}));
}

TEST(CurrentUserTest, NumericIdsAreKeptAsText) {
    EXPECT_EQ(parse(R"({"id": 42, "username": "a"})")->id, "42");
    // This is the largest unsigned 64-bit value. Read as a signed number it would come out as -1,
    // so it checks that the unsigned form is kept.
    EXPECT_EQ(parse(R"({"id": 18446744073709551615, "username": "a"})")->id, "18446744073709551615");
    EXPECT_EQ(parse(R"({"id": -3, "username": "a"})")->id, "-3");
}

TEST(CurrentUserTest, AbsentAndIllTypedMembersTakeTheirDefaults) {
    auto bare = parse(R"({"id": "1", "username": "a"})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->role, "");
    EXPECT_FALSE(bare->profile);
    EXPECT_FALSE(bare->settings);

    // Every optional member has the wrong type here. The xp value is too large for 64 bits, so the
    // JSON parser stores it as a floating-point number and it reads as none, giving 0; level 2.5
    // is no integer either and gives 1.
    auto hostile = parse(R"({
        "id": "1", "username": "a", "role": ["ADMIN"],
        "profile": {"displayName": 5, "bio": null, "isPublic": "true", "avatarUrl": {"x": 1},
                    "level": 2.5, "xp": 99999999999999999999},
        "settings": {"language": 1, "skin": false}
    })");
    ASSERT_TRUE(hostile);
    EXPECT_EQ(hostile->role, "");
    EXPECT_EQ(hostile->profile, UserProfile{});
    EXPECT_EQ(hostile->settings, UserSettings{});

    // A profile or settings member that is no object leaves the optional empty, unlike an object
    // with bad members, which yields a record of defaults.
    auto wrongMembers = parse(R"({"id": "1", "username": "a", "profile": "x", "settings": []})");
    ASSERT_TRUE(wrongMembers);
    EXPECT_FALSE(wrongMembers->profile);
    EXPECT_FALSE(wrongMembers->settings);
}

TEST(CurrentUserTest, RecordWithoutIdOrUsernameIsAFailureWithoutStatus) {
    // Covers fractional and boolean ids, a numeric username, and answers that are no object at
    // all, such as an array around a valid record.
    for (const char* text : {R"({"username": "a"})", R"({"id": "1"})", R"({"id": "", "username": "a"})",
             R"({"id": 1.5, "username": "a"})", R"({"id": true, "username": "a"})", R"({"id": "1", "username": 7})",
             R"([{"id": "1", "username": "a"}])", "null", "\"text\""}) {
        auto user = parse(text);
        ASSERT_FALSE(user) << text;
        EXPECT_FALSE(user.error().status) << text;
        EXPECT_FALSE(user.error().message.empty()) << text;
    }
}

} // namespace
} // namespace kavrel
