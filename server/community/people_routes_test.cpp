#include "server/community/people_routes.h"

#include "server/db/database.h"
#include "server/db/soci.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavrel::server {
namespace {

class PeopleRoutesTest : public testing::ServiceTest {
protected:
    // An account as registration leaves it, with the profile and visibility given; no password is needed here.
    UserId addUser(const std::string& username, const std::string& displayName, bool isPublic) {
        const std::string email = username + "-secret@example.com";
        const std::string key = usernameKeyOf(username);
        const int visible = isPublic ? 1 : 0;
        auto sql = service().database().session();
        UserId id;
        *sql << "INSERT INTO users (email, email_key, username, username_key, password_hash, display_name, is_public, "
                "created_at) VALUES (:email, :emailKey, :username, :usernameKey, 'x', :name, :public, 0) RETURNING id",
            soci::use(email), soci::use(email), soci::use(username), soci::use(key), soci::use(displayName),
            soci::use(visible), soci::into(id);
        return id;
    }

    static std::string usernameKeyOf(std::string name) {
        for (auto& character : name)
            if (character >= 'A' && character <= 'Z')
                character = static_cast<char>(character - 'A' + 'a');
        return name;
    }

    testing::HttpReply search(const std::string& encodedQuery) { return get("/api/v1/users/search?q=" + encodedQuery); }

    static std::vector<std::string> usernames(const nlohmann::json& list) {
        std::vector<std::string> names;
        for (const auto& user : list)
            names.push_back(user["username"]);
        return names;
    }
};

TEST_P(PeopleRoutesTest, SearchFindsOnlyPublicProfilesByEitherNameInASensibleOrder) {
    addUser("tamika", "", true);
    addUser("Mikasa", "", true);
    addUser("mika", "Mika", true);
    addUser("bob", "Mikael Berg", true);
    addUser("ronja", "Die kleine Mika", true);
    addUser("hidden_mika", "Mika Privat", false);
    addUser("zed", "Mikaela Privat", false);

    // The exact user name, then user names that start with it, display names that do, the rest by user name.
    const auto reply = search("MiKa");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(usernames(reply.json()), (std::vector<std::string>{"mika", "Mikasa", "bob", "ronja", "tamika"}));
    EXPECT_EQ(reply.body.find("@"), std::string::npos);
    EXPECT_EQ(reply.body.find("Privat"), std::string::npos);

    // Leading and trailing blanks do not narrow the search.
    EXPECT_EQ(usernames(search("%20%20kleine%20").json()), std::vector<std::string>{"ronja"});
    EXPECT_EQ(usernames(search("%E3%80%80kleine%C2%A0").json()), std::vector<std::string>{"ronja"});
    // The e-mail address is not searched; wildcards are plain characters.
    for (const auto* query : {"secret", "example.com", "%25%25", "__", "m_ka"})
        EXPECT_EQ(search(query).json(), nlohmann::json::array()) << query;
}

TEST_P(PeopleRoutesTest, SearchAnswersAtMostOnePage) {
    for (int index = 0; index < 25; ++index)
        addUser("fan" + std::string(index < 10 ? "0" : "") + std::to_string(index), "", true);
    const auto found = usernames(search("fan").json());
    ASSERT_EQ(found.size(), kPeopleSearchLimit);
    EXPECT_EQ(found.front(), "fan00");
    EXPECT_EQ(found.back(), "fan19");
}

TEST_P(PeopleRoutesTest, SearchRefusesQueriesTooShortOrTooLong) {
    addUser("ab", "", true);
    const std::string tooLong(kMaxPeopleQueryBytes + 1, 'a');
    const struct {
        std::string query;
        const char* message;
    } refused[] = {
        {"", kTextPeopleQueryTooShort},
        {"a", kTextPeopleQueryTooShort},
        {"%20a%20", kTextPeopleQueryTooShort},
        {"%20%20%20", kTextPeopleQueryTooShort},
        {"%C3%A4", kTextPeopleQueryTooShort},
        // Unicode blanks count as blanks: ideographic space, "a", no-break space.
        {"%E3%80%80a%C2%A0", kTextPeopleQueryTooShort},
        {tooLong, kTextPeopleQueryTooLong},
    };
    for (const auto& [query, message] : refused) {
        const auto reply = search(query);
        EXPECT_EQ(reply.status, 400) << query;
        EXPECT_EQ(reply.json()["message"], message) << query;
    }
    const auto missing = get("/api/v1/users/search");
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.json()["message"], kTextPeopleQueryTooShort);

    EXPECT_EQ(usernames(search("ab").json()), std::vector<std::string>{"ab"});
    EXPECT_EQ(search("%C3%A4%C3%A4").status, 200);
}

TEST_P(PeopleRoutesTest, APrivateProfileReadsAsAUserThatDoesNotExist) {
    const auto visible = addUser("sora", "Sora", true);
    const auto hidden = addUser("kai", "Kai", false);
    {
        auto sql = service().database().session();
        *sql << "UPDATE users SET bio = 'Schaut <b>alles</b>.', avatar_url = '/uploads/avatars/s.png', xp = 250 "
                "WHERE id = :id",
            soci::use(visible);
    }

    const auto reply = get("/api/v1/users/" + visible.text() + "/public");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json(), nlohmann::json::parse(R"({"id": ")" + visible.text() + R"(", "username": "sora",
        "profile": {"displayName": "Sora", "bio": "Schaut <b>alles</b>.", "avatarUrl": "/uploads/avatars/s.png",
                    "level": 3, "xp": 250}})"));

    const auto missing = get("/api/v1/users/999999/public");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.json()["message"], kTextProfileNotFound);
    for (const auto& id : {hidden.text(), std::string("abc"), std::string("0"), std::string("-1")}) {
        const auto refused = get("/api/v1/users/" + id + "/public");
        EXPECT_EQ(refused.status, missing.status) << id;
        EXPECT_EQ(refused.body, missing.body) << id;
    }
    // A signed-in user learns no more.
    const auto viewerId = createUser("viewer@example.com", "a long password");
    ASSERT_NE(viewerId, UserId{});
    const auto token = login("viewer@example.com", "a long password").accessToken;
    EXPECT_EQ(get("/api/v1/users/" + hidden.text() + "/public", token).body, missing.body);
    // Making the profile public opens it.
    {
        auto sql = service().database().session();
        *sql << "UPDATE users SET is_public = 1 WHERE id = :id", soci::use(hidden);
    }
    EXPECT_EQ(get("/api/v1/users/" + hidden.text() + "/public").json()["username"], "kai");
    EXPECT_EQ(usernames(search("kai").json()), std::vector<std::string>{"kai"});
}

KAVREL_ON_EVERY_BACKEND(PeopleRoutesTest);

} // namespace
} // namespace kavrel::server
