/*
 * Tests the user search and the role change over HTTP against a running service and its database.
 * The fixture signs in one user per role and keeps their tokens by role, so a test picks its actor
 * by naming a role. A further user, the target, has its role changed. Tests send requests through
 * the helpers and then read the users and admin_audit tables directly, to see what was really
 * stored. The clock is a fake one that moves when a test advances it.
 */
#include "server/admin/user_admin_routes.h"

#include "server/admin/admin_actions.h"
#include "server/db/database.h"
#include "server/db/soci.h"
#include "server/http/staff_only.h"
#include "server/testing/fake_clock.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

namespace kavrel::server {
namespace {


// One row of admin_audit, with the detail column already parsed from its JSON text so that tests
// can compare it by value.
struct AuditRow {
    UserId actorId;
    std::string actorUsername;
    std::string action;
    std::int64_t subjectId = 0;
    nlohmann::json detail;
    std::int64_t createdAt = 0;
};

class UserAdminRoutesTest : public testing::ServiceTest {
protected:
    // Puts the service on the test's own clock, so that recorded times can be compared exactly
    // instead of within a tolerance.
    void configure(ServiceConfig& config) override { config.clock = &m_clock; }

    void SetUp() override {
        ServiceTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone. Without
        // this check the lines below would go on with a service that may not be running.
        if (IsSkipped() || HasFailure())
            return;
        const auto hana = signedInUser("hana@example.com", UserRole::HeadAdmin, "hana");
        const auto ada = signedInUser("ada@example.com", UserRole::Admin, "ada");
        const auto mio = signedInUser("mio@example.com", UserRole::Moderator, "mio");
        // The mixed case in both the address and the user name is what the search tests need to
        // show that case is ignored.
        const auto snow = signedInUser("Snow@Example.com", UserRole::User, "Yuki_S");
        m_headAdminId = hana.id;
        m_adminId = ada.id;
        m_moderatorId = mio.id;
        m_userId = snow.id;
        // The target is not signed in here; a test that needs its token logs in itself. It starts
        // as USER, and the tests that expect "nothing changed" count on that.
        m_targetId = createUser("target@example.com", testing::kPassword, UserRole::User, "target");
        // The key is the role at sign-in. It does not follow later changes, so after a demotion
        // m_tokens still finds the user's token under the old role.
        m_tokens = {{UserRole::HeadAdmin, hana.accessToken}, {UserRole::Admin, ada.accessToken},
            {UserRole::Moderator, mio.accessToken}, {UserRole::User, snow.accessToken}};
    }

    // The actor's role merely selects the token. What the request may do is decided by the
    // service.
    testing::HttpReply changeRole(UserId target, const nlohmann::json& body, UserRole actor) {
        return patch("/api/v1/admin/users/" + target.text() + "/role", body, m_tokens.at(actor));
    }

    // The text goes into the URL as it is, so callers have to percent-encode it: "%40" for "@",
    // "%20" for a blank.
    testing::HttpReply search(const std::string& encodedText, UserRole actor = UserRole::Admin) {
        return get("/api/v1/admin/users/search?q=" + encodedText, m_tokens.at(actor));
    }

    std::vector<std::string> searchNames(const std::string& encodedText) {
        const auto reply = search(encodedText);
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and so
        // cannot be used in a function that returns one.
        EXPECT_EQ(reply.status, 200) << reply.body;
        std::vector<std::string> names;
        for (const auto& user : reply.json())
            names.push_back(user["username"]);
        return names;
    }

    // Reads the table directly, so a test sees the stored role even when the service's answer
    // claims something else.
    std::string storedRole(UserId id) {
        auto sql = service().database().session();
        std::string role;
        *sql << "SELECT role FROM users WHERE id = :id", soci::use(id), soci::into(role);
        return role;
    }

    // Sets a role past the policy and without an audit row. The policy table needs this, since no
    // request can make the target a HEADADMIN.
    void setStoredRole(UserId id, UserRole role) {
        auto sql = service().database().session();
        const std::string name(roleName(role));
        *sql << "UPDATE users SET role = :role WHERE id = :id", soci::use(name), soci::use(id);
    }

    std::vector<AuditRow> audit() {
        auto sql = service().database().session();
        // The statement is bound to these two variables once, and every fetch overwrites them.
        // That is why each row is copied into the result before the next fetch.
        AuditRow row;
        std::string detail;
        soci::statement statement = (sql->prepare << "SELECT actor_id, actor_username, action, subject_id, detail, "
                                                     "created_at FROM admin_audit ORDER BY id",
            soci::into(row.actorId), soci::into(row.actorUsername), soci::into(row.action), soci::into(row.subjectId),
            soci::into(detail), soci::into(row.createdAt));
        // Executed without data exchange, this reads no row yet, so the first fetch of the loop
        // delivers the first row. An empty table gives an empty vector.
        statement.execute();
        std::vector<AuditRow> rows;
        while (statement.fetch()) {
            row.detail = nlohmann::json::parse(detail);
            rows.push_back(row);
        }
        return rows;
    }

    testing::FakeClock m_clock;
    UserId m_headAdminId;
    UserId m_adminId;
    UserId m_moderatorId;
    UserId m_userId;
    UserId m_targetId;
    std::map<UserRole, std::string> m_tokens;
};

// One user is found by name and by address in other letter case, and the answer carries the role
// and the avatar, which is null for a user without one.
TEST_P(UserAdminRoutesTest, SearchFindsUsersByNameOrEmailInAnyCaseWithTheirRoleAndAvatar) {
    setProfile(m_userId, {.displayName = "Yuki", .bio = "", .avatarUrl = "/uploads/avatars/y.png", .xp = 120});

    const auto reply = search("YUKI");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto found = reply.json();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["id"], m_userId.text());
    EXPECT_EQ(found[0]["username"], "Yuki_S");
    EXPECT_EQ(found[0]["email"], "Snow@Example.com");
    EXPECT_EQ(found[0]["role"], "USER");
    EXPECT_EQ(found[0]["profile"]["avatarUrl"], "/uploads/avatars/y.png");

    // By a part of the e-mail address, in another case than stored.
    EXPECT_EQ(searchNames("sNoW%40example"), std::vector<std::string>{"Yuki_S"});
    const auto moderator = search("mio").json();
    ASSERT_EQ(moderator.size(), 1u);
    EXPECT_EQ(moderator[0]["role"], "MODERATOR");
    EXPECT_TRUE(moderator[0]["profile"]["avatarUrl"].is_null());
    // Blanks around the text do not count.
    EXPECT_EQ(searchNames("%20%20hana%20"), std::vector<std::string>{"hana"});
    EXPECT_TRUE(searchNames("nobody").empty());
    // LIKE's wildcards are plain characters here.
    EXPECT_TRUE(searchNames("%25%25").empty());
    // As a wildcard, the underscore would stand for one character and "a_a" would find "ada";
    // likewise "%%" above would find everybody.
    EXPECT_TRUE(searchNames("a_a").empty());
}

// Fills the table with more matches than one answer may hold, so that both the order and the cut
// become visible.
TEST_P(UserAdminRoutesTest, SearchPutsExactMatchesFirstAndAnswersAtMostTheLimit) {
    {
        auto sql = service().database().session();
        for (int index = 0; index < 55; ++index) {
            // The leading zero makes text order equal number order: fan00 to fan54. Unpadded,
            // "fan10" would sort before "fan2".
            const auto name = std::string("fan") + (index < 10 ? "0" : "") + std::to_string(index);
            const auto email = name + "@fans.test";
            *sql << "INSERT INTO users (email, email_key, username, username_key, password_hash, created_at) "
                    "VALUES (:email, :emailKey, :name, :nameKey, 'x', 0)",
                soci::use(email), soci::use(email), soci::use(name), soci::use(name);
        }
        *sql << "INSERT INTO users (email, email_key, username, username_key, password_hash, created_at) "
                "VALUES ('someone@else.test', 'someone@else.test', 'afan', 'afan', 'x', 0)";
    }
    const auto names = searchNames("fan");
    // 56 users match, the 55 numbered ones and afan, so the limit of 50 has to cut the list.
    ASSERT_EQ(names.size(), kMaxUserSearchResults);
    // Names that start with the text come before those that only contain it.
    EXPECT_EQ(names.front(), "fan00");
    // afan would lead a purely alphabetical list. As it merely contains the text it ranks after
    // the 55 names that start with it, and falls off the end together with fan50 to fan54.
    EXPECT_EQ(names.back(), "fan49");
    // An exact user name or e-mail address comes first, however many others match.
    EXPECT_EQ(searchNames("FAN54").front(), "fan54");
    EXPECT_EQ(searchNames("fan53%40fans.test").front(), "fan53");
    EXPECT_EQ(searchNames("afan").front(), "afan");
}

// Covers who may search and which lengths are refused, each with its own status: 401 without a
// token, 403 for the wrong role, 400 for the text.
TEST_P(UserAdminRoutesTest, SearchIsForAdministratorsOnlyAndNeedsTwoCharacters) {
    for (const auto role : {UserRole::Moderator, UserRole::User}) {
        const auto refused = search("yuki", role);
        EXPECT_EQ(refused.status, 403) << roleName(role);
        EXPECT_EQ(refused.json()["message"], kTextAdministratorsOnly);
    }
    EXPECT_EQ(get("/api/v1/admin/users/search?q=yuki").status, 401);
    EXPECT_EQ(search("yuki", UserRole::HeadAdmin).status, 200);

    struct Case {
        std::string query;
        const char* message;
    };
    // The third case has five characters once decoded but one after trimming, so it shows that
    // blanks go before the count. The last one is a single byte over the limit of 254.
    const Case cases[] = {
        {"", kTextUserSearchTooShort},
        {"y", kTextUserSearchTooShort},
        {"%20y%20%20", kTextUserSearchTooShort},
        // One character, two bytes.
        {"%C3%A4", kTextUserSearchTooShort},
        {std::string(255, 'y'), kTextUserSearchTooLong},
    };
    for (const auto& testCase : cases) {
        const auto reply = search(testCase.query);
        EXPECT_EQ(reply.status, 400) << testCase.query;
        EXPECT_EQ(reply.json()["message"], testCase.message) << testCase.query;
    }
    // Here q is missing altogether, unlike the first case, where it is present but empty.
    const auto withoutText = get("/api/v1/admin/users/search", m_tokens.at(UserRole::Admin));
    EXPECT_EQ(withoutText.status, 400);
}

// Walks through the role policy as a table, with the target set to the current role before each
// request. The actor is never the target, so the rule about one's own role stays out of these
// cases.
TEST_P(UserAdminRoutesTest, RoleChangesFollowThePolicy) {
    using enum UserRole;
    struct Case {
        UserRole actor;
        UserRole current;
        // The role as text, in the form the request carries it. The message is null in the cases
        // that expect 200, where it is not compared.
        const char* wanted;
        int status;
        const char* message;
    };
    const Case cases[] = {
        // An ADMIN moves users between USER and MODERATOR ...
        {Admin, User, "MODERATOR", 200, nullptr},
        {Admin, Moderator, "USER", 200, nullptr},
        {Admin, User, "USER", 200, nullptr},
        // ... but neither appoints nor demotes an ADMIN.
        {Admin, User, "ADMIN", 403, kTextAdminWanted},
        {Admin, Moderator, "ADMIN", 403, kTextAdminWanted},
        {Admin, Admin, "USER", 403, kTextAdminTarget},
        {Admin, Admin, "MODERATOR", 403, kTextAdminTarget},
        // A HEADADMIN does both.
        {HeadAdmin, User, "ADMIN", 200, nullptr},
        {HeadAdmin, Moderator, "ADMIN", 200, nullptr},
        {HeadAdmin, Admin, "MODERATOR", 200, nullptr},
        {HeadAdmin, Admin, "USER", 200, nullptr},
        // HEADADMIN is neither given nor taken, by anyone.
        {Admin, User, "HEADADMIN", 403, kTextHeadAdminWanted},
        {HeadAdmin, Admin, "HEADADMIN", 403, kTextHeadAdminWanted},
        {Admin, HeadAdmin, "USER", 403, kTextHeadAdminTarget},
        {HeadAdmin, HeadAdmin, "ADMIN", 403, kTextHeadAdminTarget},
        // Moderators and users change no roles.
        {Moderator, User, "MODERATOR", 403, kTextAdministratorsOnly},
        {User, User, "MODERATOR", 403, kTextAdministratorsOnly},
    };
    for (const auto& testCase : cases) {
        const auto label = std::string(roleName(testCase.actor)) + " sets " + std::string(roleName(testCase.current))
            + " to " + testCase.wanted;
        setStoredRole(m_targetId, testCase.current);
        // Audit rows pile up over the loop, so each case compares with the count just before its
        // own request.
        const auto recorded = audit().size();

        const auto reply = changeRole(m_targetId, {{"role", testCase.wanted}}, testCase.actor);

        EXPECT_EQ(reply.status, testCase.status) << label << ": " << reply.body;
        // Setting the role a user already has is answered with 200 but leaves no audit row. For an
        // ADMIN setting USER to "USER", the count must therefore stay as it was.
        const bool changes = testCase.status == 200 && roleName(testCase.current) != testCase.wanted;
        if (testCase.status == 200) {
            EXPECT_EQ(reply.json()["role"], testCase.wanted) << label;
            EXPECT_EQ(reply.json()["id"], m_targetId.text()) << label;
            EXPECT_EQ(storedRole(m_targetId), testCase.wanted) << label;
        } else {
            // A refusal has to name its reason and leave the stored role alone; checking the
            // status by itself would miss a change made before the refusal.
            EXPECT_EQ(reply.json()["message"], testCase.message) << label;
            EXPECT_EQ(storedRole(m_targetId), roleName(testCase.current)) << label;
        }
        EXPECT_EQ(audit().size(), recorded + (changes ? 1 : 0)) << label;
    }
}

// Covers the two roles that may change roles at all; the rule holds for them even when they want
// to step down.
TEST_P(UserAdminRoutesTest, NoOneChangesTheirOwnRole) {
    for (const auto& [actor, id] : {std::pair{UserRole::Admin, m_adminId}, std::pair{UserRole::HeadAdmin, m_headAdminId}}) {
        const auto reply = changeRole(id, {{"role", "USER"}}, actor);
        EXPECT_EQ(reply.status, 403) << roleName(actor);
        // Both targets would also be refused for their rank, ada as an ADMIN and hana as a
        // HEADADMIN. The expected text shows that the rule about one's own role is decided first.
        EXPECT_EQ(reply.json()["message"], kTextOwnRole);
        EXPECT_EQ(storedRole(id), roleName(actor));
    }
    EXPECT_TRUE(audit().empty());
}

// Sends malformed bodies and unusable ids. The requests use the HEADADMIN's token, so a refusal
// comes from the request and not from missing rights.
TEST_P(UserAdminRoutesTest, BadRoleRequestsAreRefusedAndChangeNothing) {
    struct Case {
        std::string path;
        std::string body;
        int status;
        // Null where the exact wording is left open; the loop then just checks that there is a
        // message.
        const char* message;
    };
    // The id is known once SetUp has run, so the path is built here. The last three cases use
    // other ids: an unknown one, one that is no number and a negative one, which must all look
    // like a missing user.
    const auto target = "/api/v1/admin/users/" + m_targetId.text() + "/role";
    const Case cases[] = {
        {target, R"({"role": "SUPERUSER"})", 400, kTextUnknownRole},
        {target, R"({"role": "moderator"})", 400, kTextUnknownRole},
        {target, R"({"role": ""})", 400, kTextUnknownRole},
        {target, R"({})", 400, kTextRoleMissing},
        {target, R"({"role": 2})", 400, "Feld 'role' muss ein Text sein"},
        {target, R"({"role": "MODERATOR", "email": "x@y.z"})", 400, nullptr},
        {target, "not json", 400, nullptr},
        {"/api/v1/admin/users/999999/role", R"({"role": "MODERATOR"})", 404, kTextUserNotFound},
        {"/api/v1/admin/users/abc/role", R"({"role": "MODERATOR"})", 404, kTextUserNotFound},
        {"/api/v1/admin/users/-3/role", R"({"role": "MODERATOR"})", 404, kTextUserNotFound},
    };
    for (const auto& testCase : cases) {
        // The body goes out as raw text, since "not json" could not be passed as a JSON value.
        const auto reply = send("PATCH", testCase.path, testCase.body, m_tokens.at(UserRole::HeadAdmin));
        EXPECT_EQ(reply.status, testCase.status) << testCase.path << " " << testCase.body;
        EXPECT_TRUE(reply.json().contains("message")) << reply.body;
        if (testCase.message) {
            EXPECT_EQ(reply.json()["message"], testCase.message) << testCase.body;
        }
    }
    // Checked once after the loop: a single case that got through would show up as a changed role
    // or as an audit row.
    EXPECT_EQ(storedRole(m_targetId), "USER");
    EXPECT_TRUE(audit().empty());
}

// Shows that the role is not frozen into the token at sign-in: one token gains and loses access as
// the stored role changes.
TEST_P(UserAdminRoutesTest, ANewRoleHoldsFromTheUsersNextRequestWithTheSameToken) {
    const auto token = login("target@example.com", testing::kPassword).accessToken;
    // Asks for a page that needs at least MODERATOR, always with the token from the login above,
    // and so serves as a probe for the role in force.
    const auto queue = [&] { return get("/api/v1/admin/submissions", token).status; };
    ASSERT_EQ(queue(), 403);

    ASSERT_EQ(changeRole(m_targetId, {{"role", "MODERATOR"}}, UserRole::Admin).status, 200);
    EXPECT_EQ(queue(), 200);
    EXPECT_EQ(get("/api/v1/users/me", token).json()["role"], "MODERATOR");

    ASSERT_EQ(changeRole(m_targetId, {{"role", "USER"}}, UserRole::Admin).status, 200);
    const auto refused = get("/api/v1/admin/submissions", token);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.json()["message"], kTextStaffOnly);

    // A demoted administrator loses the administration at once, too.
    ASSERT_EQ(changeRole(m_adminId, {{"role", "MODERATOR"}}, UserRole::HeadAdmin).status, 200);
    // UserRole::Admin still selects ada's token here, although ada is a MODERATOR by now. The 403
    // thus comes from the new role.
    EXPECT_EQ(search("yuki", UserRole::Admin).status, 403);
    EXPECT_EQ(changeRole(m_userId, {{"role", "MODERATOR"}}, UserRole::Admin).status, 403);
    EXPECT_EQ(storedRole(m_userId), "USER");
}

// Two changes by different actors at different times must leave two rows that tell them apart.
TEST_P(UserAdminRoutesTest, EveryChangeIsRecordedWithWhoAndWhen) {
    // Moves the clock away from the time of the fixture, so that a row stamped with the start time
    // would be noticed.
    m_clock.advance(3600);
    ASSERT_EQ(changeRole(m_targetId, {{"role", "MODERATOR"}}, UserRole::Admin).status, 200);
    m_clock.advance(60);
    ASSERT_EQ(changeRole(m_targetId, {{"role", "ADMIN"}}, UserRole::HeadAdmin).status, 200);

    const auto rows = audit();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].actorId, m_adminId);
    EXPECT_EQ(rows[0].actorUsername, "ada");
    EXPECT_EQ(rows[0].action, kAuditRoleChanged);
    EXPECT_EQ(rows[0].subjectId, m_targetId.value());
    EXPECT_EQ(rows[0].detail, nlohmann::json({{"from", "USER"}, {"to", "MODERATOR"}}));
    // The clock went on by 60 seconds after the first change, so that row lies 60 seconds before
    // now and the second one exactly at now.
    EXPECT_EQ(rows[0].createdAt, m_clock.nowSeconds() - 60);
    EXPECT_EQ(rows[1].actorId, m_headAdminId);
    EXPECT_EQ(rows[1].detail, nlohmann::json({{"from", "MODERATOR"}, {"to", "ADMIN"}}));
    EXPECT_EQ(rows[1].createdAt, m_clock.nowSeconds());
}

// GoogleTest runs TEST_P cases only for an instantiated suite, which is left to this macro;
// without it the tests above would not run.
KAVREL_ON_EVERY_BACKEND(UserAdminRoutesTest);

} // namespace
} // namespace kavrel::server
