/*
 * Drives the friend endpoints over HTTP and compares the replies with the rows and notifications
 * left in the database. The fixture creates four signed-in people for each test, and the tests
 * that loop over cases call reset() first, so each case starts without friendships while users and
 * tokens stay. Two tables cover the rules for sending and for answering a request; the other tests
 * cover malformed bodies, the lists and the end of a friendship.
 */
#include "server/friends/friend_routes.h"

#include "server/db/database.h"
#include "server/db/soci.h"
#include "server/friends/friend_store.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavrel::server {
namespace {


class FriendRoutesTest : public testing::ServiceTest {
protected:
    struct Person {
        UserId id;
        std::string token;
    };

    void SetUp() override {
        ServiceTest::SetUp();
        // A skip or a failure in the base SetUp only returns from it, so without this test the
        // code below would go on with a service that may not be running.
        if (IsSkipped() || HasFailure())
            return;
        m_alice = person("alice", true);
        m_bert = person("bert", true);
        m_carla = person("carla", true);
        m_pia = person("pia", false);
    }

    // Creates the account, sets profile and visibility directly, then logs in over the service to
    // get a token for later requests.
    Person person(const std::string& name, bool isPublic) {
        const auto id = createUser(name + "@example.com", testing::kPassword);
        setProfile(id, {.displayName = name, .bio = "", .avatarUrl = "", .xp = 250});
        auto sql = service().database().session();
        // Bound as an int because the store reads is_public as a number, where anything but 0 is
        // public.
        const int flag = isPublic ? 1 : 0;
        *sql << "UPDATE users SET is_public = :flag WHERE id = :id", soci::use(flag), soci::use(id);
        return {id, login(name + "@example.com", testing::kPassword).accessToken};
    }

    // Takes any JSON value as the id and returns the reply unchecked, so that tests can look at
    // refusals too.
    testing::HttpReply ask(const Person& from, const nlohmann::json& userId) {
        return post("/api/v1/friends/request", {{"userId", userId}}, from.token);
    }

    // For pairs without a record only: a crossing request answers 200 and would fail the check.
    // The check is an EXPECT because ASSERT cannot be used in a function that returns a value.
    std::string requestId(const Person& from, const Person& to) {
        const auto reply = ask(from, to.id.text());
        EXPECT_EQ(reply.status, 201) << reply.body;
        return reply.json()["friendshipId"].get<std::string>();
    }

    // The user names of the person's friends.
    std::vector<std::string> friendsOf(const Person& person) {
        std::vector<std::string> names;
        for (const auto& friendship : get("/api/v1/friends", person.token).json())
            names.push_back(friendship["friend"]["username"].get<std::string>());
        return names;
    }

    // The user names of those whose requests to the person are open, in the order of the endpoint.
    std::vector<std::string> requestsTo(const Person& person) {
        std::vector<std::string> names;
        for (const auto& request : get("/api/v1/friends/requests", person.token).json())
            names.push_back(request["from"]["username"].get<std::string>());
        return names;
    }

    std::vector<std::string> notificationsOf(const Person& person) {
        std::vector<std::string> messages;
        for (const auto& notification : get("/api/v1/notifications", person.token).json())
            messages.push_back(notification["message"].get<std::string>());
        return messages;
    }

    // A table name cannot be a bound parameter, so it is joined into the text; pass literals only.
    std::int64_t rows(const char* table) {
        auto sql = service().database().session();
        std::int64_t count = 0;
        *sql << (std::string("SELECT COUNT(*) FROM ") + table), soci::into(count);
        return count;
    }

    // Notifications go too, so that messages of an earlier case are not found by the next one.
    void reset() {
        auto sql = service().database().session();
        *sql << "DELETE FROM friendships";
        *sql << "DELETE FROM notifications";
    }

    Person m_alice;
    Person m_bert;
    Person m_carla;
    // The one private profile: she cannot be asked, but she can ask others.
    Person m_pia;
};

// For each row the pair is brought into its starting state, alice sends one request, and then
// reply, notification count and stored record are checked.
TEST_P(FriendRoutesTest, RequestRulesAsATable) {
    // The pair's record before alice asks. TheyAsked means that the other person's request to
    // alice is open.
    enum class Before { Nothing, AliceAsked, TheyAsked, Friends };
    struct Case {
        const char* name;
        Before before;
        // Whom alice asks: bert, alice herself, pia (private) or an id nobody has.
        enum { Bert, Herself, Pia, Nobody } target;
        int status;
        const char* message; // the refusal's text; none on success
        const char* statusAfter; // "PENDING", "ACCEPTED" or none: the pair's record afterwards
    };
    // The last two rows succeed with 200 because a received request is found before the target's
    // visibility is looked at. That is why pia can be answered although asking her first gives
    // 404.
    const Case cases[] = {
        {"first request", Before::Nothing, Case::Bert, 201, nullptr, "PENDING"},
        {"to oneself", Before::Nothing, Case::Herself, 400, kTextFriendRequestToSelf, nullptr},
        {"to a user that does not exist", Before::Nothing, Case::Nobody, 404, kTextRequestedUserNotFound, nullptr},
        {"to a private profile, as if absent", Before::Nothing, Case::Pia, 404, kTextRequestedUserNotFound, nullptr},
        {"twice while open", Before::AliceAsked, Case::Bert, 409, kTextAlreadyRequested, "PENDING"},
        {"to a friend", Before::Friends, Case::Bert, 409, kTextAlreadyFriends, "ACCEPTED"},
        {"crossing a received request accepts it", Before::TheyAsked, Case::Bert, 200, nullptr, "ACCEPTED"},
        {"crossing a private user's request accepts it", Before::TheyAsked, Case::Pia, 200, nullptr, "ACCEPTED"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        reset();
        // The rows for alice herself and for nobody fall back to bert here, which has no effect:
        // they start from Nothing and send another id.
        const Person& other = test.target == Case::Pia ? m_pia : m_bert;
        // The starting state is made through the store and not the endpoint, so it uses up none of
        // alice's WriteAllowance.
        FriendStore store(service().database());
        if (test.before == Before::AliceAsked || test.before == Before::Friends) {
            const auto sent = store.request(m_alice.id, other.id);
            ASSERT_TRUE(std::holds_alternative<SentRequest>(sent));
            // Friends builds on AliceAsked: the same request, then accepted by the other person,
            // since the store lets only the addressee accept.
            if (test.before == Before::Friends) {
                ASSERT_TRUE(std::holds_alternative<Friendship>(store.accept(std::get<SentRequest>(sent).id, other.id)));
            }
        }
        if (test.before == Before::TheyAsked) {
            ASSERT_TRUE(std::holds_alternative<SentRequest>(store.request(other.id, m_alice.id)));
        }
        // Counted after the preparation, which itself creates notifications: one for a request,
        // two for a friendship.
        const auto notificationsBefore = rows("notifications");

        const std::string target = test.target == Case::Herself ? m_alice.id.text()
            : test.target == Case::Nobody                        ? "999999"
                                                                 : other.id.text();
        const auto reply = ask(m_alice, target);
        EXPECT_EQ(reply.status, test.status) << reply.body;
        if (test.message) {
            EXPECT_EQ(reply.json()["message"], test.message);
            // A refused request must not notify anyone.
            EXPECT_EQ(rows("notifications"), notificationsBefore);
        } else {
            EXPECT_EQ(reply.json()["status"], test.statusAfter);
            // Exactly one message per success: to the person asked for a new request, or to the
            // earlier requester when alice's request crosses theirs.
            EXPECT_EQ(rows("notifications"), notificationsBefore + 1);
        }
        auto sql = service().database().session();
        // The table holds at most this pair's record after reset(), so the query needs no WHERE.
        // Without a row only the count below is checked.
        std::string status;
        *sql << "SELECT status FROM friendships", soci::into(status);
        if (test.statusAfter) {
            EXPECT_EQ(rows("friendships"), 1);
            EXPECT_EQ(status, test.statusAfter);
        } else {
            EXPECT_EQ(rows("friendships"), 0);
        }
    }
}

TEST_P(FriendRoutesTest, RefusesBadRequestBodies) {
    // In turn: no field, null, not a number, a negative number, and a valid id beside an unknown
    // field. In the last one only "note" can cause the refusal.
    const nlohmann::json bad[] = {
        nlohmann::json::object(),
        {{"userId", nullptr}},
        {{"userId", "abc"}},
        {{"userId", -4}},
        {{"userId", m_bert.id.text()}, {"note", "hi"}},
    };
    for (const auto& body : bad) {
        const auto reply = post("/api/v1/friends/request", body, m_alice.token);
        EXPECT_EQ(reply.status, 400) << body.dump();
        EXPECT_TRUE(reply.json()["message"].is_string()) << body.dump();
    }
    // Broken JSON cannot be built as a json value, so it is sent as raw text.
    EXPECT_EQ(send("POST", "/api/v1/friends/request", "{", m_alice.token).status, 400);
    // The body is valid here, so the 401 comes from the missing sign-in alone.
    EXPECT_EQ(ask(Person{}, m_bert.id.text()).status, 401);
    EXPECT_EQ(rows("friendships"), 0);
}

// In each row alice has asked bert, and then one of the three answers: alice as requester, bert as
// addressee or carla as a stranger.
TEST_P(FriendRoutesTest, AcceptAndDeclineAsATable) {
    struct Case {
        const char* name;
        const char* action; // "accept" or "decline"
        enum { Alice, Bert, Carla } actor;
        bool acceptedBefore;
        int status;
        const char* message;
        const char* statusAfter; // none: the request is gone
    };
    // The last two rows show that the status is looked at before the role: once accepted, either
    // action answers 409.
    const Case cases[] = {
        {"the addressee accepts", "accept", Case::Bert, false, 200, nullptr, "ACCEPTED"},
        {"the addressee declines", "decline", Case::Bert, false, 200, nullptr, nullptr},
        {"the requester cannot accept", "accept", Case::Alice, false, 403, kTextNotTheAddressee, "PENDING"},
        {"the requester cannot decline", "decline", Case::Alice, false, 403, kTextNotTheAddressee, "PENDING"},
        {"a stranger accepts, as if absent", "accept", Case::Carla, false, 404, kTextFriendRequestNotFound, "PENDING"},
        {"a stranger declines, as if absent", "decline", Case::Carla, false, 404, kTextFriendRequestNotFound, "PENDING"},
        {"accepting twice", "accept", Case::Bert, true, 409, kTextRequestAlreadyAccepted, "ACCEPTED"},
        {"declining a friendship", "decline", Case::Bert, true, 409, kTextRequestAlreadyAccepted, "ACCEPTED"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        reset();
        // Each of the eight rows sends a request as alice, so her allowance for friend requests
        // has to cover eight in one test.
        const auto id = requestId(m_alice, m_bert);
        if (test.acceptedBefore) {
            ASSERT_EQ(post("/api/v1/friends/" + id + "/accept", nlohmann::json::object(), m_bert.token).status, 200);
        }
        // Taken after the optional first acceptance, whose message to alice must not count for the
        // action under test.
        const auto notificationsBefore = notificationsOf(m_alice).size();

        const auto& actor = test.actor == Case::Alice ? m_alice : test.actor == Case::Bert ? m_bert : m_carla;
        const auto reply = send("POST", "/api/v1/friends/" + id + "/" + test.action, {}, actor.token);
        EXPECT_EQ(reply.status, test.status) << reply.body;
        if (test.message) {
            EXPECT_EQ(reply.json()["message"], test.message);
        }
        // Declining is silent: the requester is told about an acceptance only.
        const bool notifies = test.status == 200 && std::string(test.action) == "accept";
        EXPECT_EQ(notificationsOf(m_alice).size(), notificationsBefore + (notifies ? 1 : 0));
        if (notifies) {
            EXPECT_EQ(notificationsOf(m_alice).front(), "bert hat deine Freundschaftsanfrage angenommen.");
            // Bert is the caller, so the friend in his reply is alice.
            EXPECT_EQ(reply.json()["friend"]["username"], "alice");
        }

        auto sql = service().database().session();
        std::string status;
        *sql << "SELECT status FROM friendships", soci::into(status);
        if (test.statusAfter) {
            EXPECT_EQ(status, test.statusAfter);
        } else {
            EXPECT_EQ(rows("friendships"), 0);
        }
    }
    // A well-formed id without a record and one that does not parse must be indistinguishable in
    // status and text.
    for (const auto* id : {"999999", "abc"})
        for (const auto* action : {"accept", "decline"}) {
            const auto reply = send("POST", std::string("/api/v1/friends/") + id + "/" + action, {}, m_bert.token);
            EXPECT_EQ(reply.status, 404) << id << action;
            EXPECT_EQ(reply.json()["message"], kTextFriendRequestNotFound);
        }
}

// Builds one friendship, alice and carla, and one open request from bert to alice, then accepts
// the request and reads the lists again from both sides.
TEST_P(FriendRoutesTest, ListsOpenRequestsToTheAddresseeAndFriendsToBoth) {
    ask(m_carla, m_alice.id.text());
    const auto id = requestId(m_bert, m_alice);
    ask(m_alice, m_carla.id.text()); // crosses carla's request: friends at once

    // Alice has two messages, carla's and then bert's. Carla's being at the back shows that the
    // newest comes first.
    EXPECT_EQ(notificationsOf(m_alice).back(), "carla hat dir eine Freundschaftsanfrage geschickt.");
    EXPECT_EQ(notificationsOf(m_carla).front(), "alice hat deine Freundschaftsanfrage angenommen.");
    const auto requests = get("/api/v1/friends/requests", m_alice.token).json();
    // Only bert's request is left, because carla's became a friendship when alice asked back.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["friendshipId"], id);
    EXPECT_EQ(requests[0]["from"]["id"], m_bert.id.text());
    // The level follows from the 250 xp that person() gives everyone.
    EXPECT_EQ(requests[0]["from"]["profile"]["level"], 3);
    // Other users must not see the address, so the public form of a user leaves it out.
    EXPECT_FALSE(requests[0]["from"].contains("email"));
    // Requests one sent are shown nowhere.
    EXPECT_TRUE(requestsTo(m_bert).empty());

    EXPECT_EQ(friendsOf(m_alice), std::vector<std::string>{"carla"});
    EXPECT_EQ(friendsOf(m_carla), std::vector<std::string>{"alice"});
    ASSERT_EQ(post("/api/v1/friends/" + id + "/accept", nlohmann::json::object(), m_alice.token).status, 200);
    // Bert stands before carla although he became a friend later: the list is sorted by name and
    // not by time.
    EXPECT_EQ(friendsOf(m_alice), (std::vector<std::string>{"bert", "carla"}));
    EXPECT_EQ(friendsOf(m_bert), std::vector<std::string>{"alice"});
    EXPECT_TRUE(requestsTo(m_alice).empty());
    const auto friendship = get("/api/v1/friends", m_bert.token).json()[0];
    EXPECT_EQ(friendship["friendshipId"], id);
    EXPECT_FALSE(friendship["friend"].contains("email"));

    EXPECT_EQ(get("/api/v1/friends").status, 401);
    EXPECT_EQ(get("/api/v1/friends/requests").status, 401);
}

// Runs once with the requester and once with the addressee ending the friendship, each time after
// a stranger has tried.
TEST_P(FriendRoutesTest, EitherFriendEndsTheFriendshipAndOthersCannot) {
    for (const bool byRequester : {true, false}) {
        SCOPED_TRACE(byRequester ? "by the requester" : "by the addressee");
        reset();
        const auto id = requestId(m_alice, m_bert);
        ASSERT_EQ(post("/api/v1/friends/" + id + "/accept", nlohmann::json::object(), m_bert.token).status, 200);

        const auto stranger = send("DELETE", "/api/v1/friends/" + id, {}, m_carla.token);
        EXPECT_EQ(stranger.status, 404);
        EXPECT_EQ(stranger.json()["message"], kTextFriendshipNotFound);
        // The stranger's attempt must have left the friendship in place.
        EXPECT_EQ(friendsOf(m_alice), std::vector<std::string>{"bert"});

        const auto removed = send("DELETE", "/api/v1/friends/" + id, {}, (byRequester ? m_alice : m_bert).token);
        EXPECT_EQ(removed.status, 200) << removed.body;
        EXPECT_TRUE(friendsOf(m_alice).empty());
        EXPECT_TRUE(friendsOf(m_bert).empty());
        // The record is gone, so a second removal is answered like an unknown id, even for a
        // former friend.
        EXPECT_EQ(send("DELETE", "/api/v1/friends/" + id, {}, m_alice.token).status, 404);
        // The pair may start again.
        EXPECT_EQ(ask(m_bert, m_alice.id.text()).status, 201);
    }
    EXPECT_EQ(send("DELETE", "/api/v1/friends/abc", {}, m_alice.token).status, 404);
}

// TEST_P tests run only once they are instantiated; the backend is the parameter.
KAVREL_ON_EVERY_BACKEND(FriendRoutesTest);

} // namespace
} // namespace kavrel::server
