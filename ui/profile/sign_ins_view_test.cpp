/*
 * Drives SignInsView through a ViewHarness: the view is mounted, its recorded requests are
 * answered by hand, buttons are clicked by id, and the drawn texts and attributes are compared.
 * Between a click and its answer the tests can look at the state while a request is pending.
 * SignInsFixture pins the time zone to UTC, so the times shown match those in the JSON. The last
 * test calls localDateTime() directly in another zone.
 */
#include "ui/profile/sign_ins_view.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/core/view_harness.h"

namespace kavrel {
namespace {

// Sets the process's time zone for one test and puts the one before back.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* before = std::getenv("TZ"))
            m_before = before;
        setenv("TZ", zone, 1);
        // tzset makes the C library take over the changed TZ; localtime_r need not read it again
        // by itself.
        tzset();
    }
    ~TimeZone() {
        // An unset TZ is remembered as nullopt and unset again, because TZ="" is a different
        // setting from no TZ.
        if (m_before)
            setenv("TZ", m_before->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_before;
};

// This program's sign-in in the middle, as the service orders by last use; one sign-in the service knows neither
// device nor address of, and an element without an id.
constexpr const char* kThreeSignIns = R"([
    {"id": "5", "device": "Firefox · Windows", "address": "203.0.113.7", "createdAt": "2026-12-01T09:15:00Z",
     "lastUsedAt": "2026-12-18T06:53:14Z", "current": false},
    {"id": "9", "device": "Kavrel 0.3.0 · Linux x86_64", "address": "127.0.0.1", "createdAt": "2026-12-17T20:00:00Z",
     "lastUsedAt": "2026-12-18T06:50:00Z", "current": true},
    {"id": "2", "device": "", "address": "", "createdAt": "2026-11-30T23:59:59Z",
     "lastUsedAt": "2026-11-30T23:59:59Z", "current": false},
    {"device": "without an id"}
])";

// zone is declared before h, so the zone is set before the harness exists and put back after it is
// gone.
struct SignInsFixture : ::testing::Test {
    TimeZone zone{"UTC"};
    ViewHarness h;

    // Mounts the view and answers its list request, so each test that uses it starts with one
    // request already recorded. A failing ASSERT_TRUE leaves only this helper; the test itself
    // goes on.
    void open(int status = 200, const std::string& answer = kThreeSignIns) {
        h.mount<SignInsView>(h.context);
        ASSERT_TRUE(h.respond("GET", "/auth/sessions", status, answer));
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> ids;
        for (const kit::Node* row : h.tests("signin"))
            ids.push_back(row->attribute("id")->substr(7));
        return ids;
    }
};

TEST_F(SignInsFixture, ListsEverySignInAndOffersSignOutOnlyForTheOthers) {
    h.mount<SignInsView>(h.context);
    EXPECT_EQ(h.text("signins-loading"), "Loading sign-ins...");
    ASSERT_EQ(h.transport.requests().size(), 1u);
    EXPECT_EQ(h.transport.requests()[0].method, "GET");
    EXPECT_EQ(headerValue(h.transport.requests()[0].headers, "Authorization"), "Bearer A1");
    ASSERT_TRUE(h.respond("GET", "/auth/sessions", 200, kThreeSignIns));

    EXPECT_FALSE(h.has("signins-loading"));
    // Four elements come in and three rows go out: the one without an id is dropped and the order
    // of the answer is kept.
    EXPECT_EQ(rows(), (std::vector<std::string>{"5", "9", "2"}));
    // text() joins the texts of the nested nodes without a gap, so the device, the details and the
    // button label run together.
    EXPECT_EQ(h.text("signin-5"),
        "Firefox · Windows203.0.113.7 · Signed in: 2026-12-01 09:15 · Last active: 2026-12-18 06:53Sign out");
    EXPECT_EQ(h.attribute("signin-end-5", "aria-label"), "Sign out Firefox · Windows");
    EXPECT_EQ(h.attribute("signin-end-5", "type"), "button");
    EXPECT_EQ(h.attribute("signin-end-2", "aria-label"), "Sign out Unknown device");
    // With an empty address the details start directly at "Signed in", without a leading
    // separator.
    EXPECT_EQ(h.text("signin-2"),
        "Unknown deviceSigned in: 2026-11-30 23:59 · Last active: 2026-11-30 23:59Sign out");

    EXPECT_EQ(h.attribute("signin-9", "data-current"), "true");
    EXPECT_EQ(h.text("signin-current"), "This device");
    EXPECT_FALSE(h.has("signin-end-9"));
    EXPECT_EQ(h.tests("signin-end").size(), 2u);
    EXPECT_EQ(h.text("signins-end-others"), "Sign out everywhere else");
    EXPECT_FALSE(h.has("signins-no-others"));
    EXPECT_FALSE(h.has("signins-error"));
}

TEST_F(SignInsFixture, SigningOutOneRemovesItOnceTheServiceEndedIt) {
    open();
    h.click("signin-end-5", "signOut", "5");
    EXPECT_EQ(h.transport.requests().back().method, "DELETE");
    EXPECT_EQ(h.lastPath(), "/auth/sessions/5");
    EXPECT_EQ(h.text("signin-end-5"), "Signing out...");
    EXPECT_TRUE(h.disabled("signin-end-5"));
    EXPECT_FALSE(h.disabled("signin-end-2"));  // another row stays usable meanwhile
    // The first DELETE is still unanswered, so signOut() returns early and the count stays at one.
    h.click("signin-end-5", "signOut", "5");
    EXPECT_EQ(h.transport.countOf("DELETE", "/auth/sessions/5"), 1u);

    ASSERT_TRUE(h.respond("DELETE", "/auth/sessions/5", 200, "{}"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"9", "2"}));
    EXPECT_FALSE(h.has("signins-error"));
}

TEST_F(SignInsFixture, AFailedSignOutKeepsTheRowAndSaysWhy) {
    struct Case {
        int status;
        std::string body;
        std::string shown;
    };
    // A message from the service is shown as it is; an empty one falls back to the view's own
    // text.
    const std::vector<Case> cases = {
        {404, R"({"message":"Sitzung nicht gefunden"})", "Sitzung nicht gefunden"},
        {500, R"({"message":""})", "Abmelden fehlgeschlagen"},
    };
    // Opened once for both cases, so the second click starts with the first case's error still on
    // display.
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        h.click("signin-end-2", "signOut", "2");
        EXPECT_FALSE(h.has("signins-error"));  // a new attempt clears the last failure
        ASSERT_TRUE(h.respond("DELETE", "/auth/sessions/2", c.status, c.body));
        EXPECT_EQ(h.text("signins-error"), c.shown);
        EXPECT_EQ(h.attribute("signins-error", "role"), "alert");
        EXPECT_EQ(rows(), (std::vector<std::string>{"5", "9", "2"}));
        EXPECT_EQ(h.text("signin-end-2"), "Sign out");
        EXPECT_FALSE(h.disabled("signin-end-2"));
    }
}

TEST_F(SignInsFixture, SigningOutEverywhereElseAsksFirstAndKeepsOnlyThisDevice) {
    open();
    // The one queued "no" is used up by the first click. The second click finds nothing queued and
    // is expected to go through as a "yes".
    h.page.confirmAnswers.push_back(false);
    h.click("signins-end-others", "signOutOthers");
    EXPECT_EQ(h.page.confirmTexts, std::vector<std::string>{"Sign out all other devices?"});
    // The single request is the GET of the list: declining sends nothing.
    EXPECT_EQ(h.transport.requests().size(), 1u);

    h.click("signins-end-others", "signOutOthers");
    EXPECT_EQ(h.transport.requests().back().method, "POST");
    EXPECT_EQ(h.lastPath(), "/auth/sessions/end-others");
    EXPECT_EQ(h.text("signins-end-others"), "Signing out...");
    EXPECT_TRUE(h.disabled("signins-end-others"));
    // The rows' buttons are disabled too, through endingOthers(), although no sign-out of their
    // own is running.
    EXPECT_TRUE(h.disabled("signin-end-5"));
    EXPECT_TRUE(h.disabled("signin-end-2"));

    // The number in the body plays no part; the view keeps the rows marked as current, here "9".
    ASSERT_TRUE(h.respond("POST", "/auth/sessions/end-others", 200, R"({"ended":2})"));
    EXPECT_EQ(rows(), std::vector<std::string>{"9"});
    EXPECT_FALSE(h.has("signins-end-others"));
    EXPECT_EQ(h.text("signins-no-others"), "Your account is not signed in on any other device.");
}

TEST_F(SignInsFixture, AFailedSignOutEverywhereElseKeepsTheList) {
    open();
    h.click("signins-end-others", "signOutOthers");
    ASSERT_TRUE(h.respond("POST", "/auth/sessions/end-others", 500, R"({"message":""})"));
    EXPECT_EQ(h.text("signins-error"), "Abmelden fehlgeschlagen");
    // The rows are erased only on success, so after the 500 all three remain and the button can be
    // used again.
    EXPECT_EQ(rows(), (std::vector<std::string>{"5", "9", "2"}));
    EXPECT_FALSE(h.disabled("signins-end-others"));
}

TEST_F(SignInsFixture, AListThatDoesNotLoadSaysWhy) {
    struct Case {
        int status;
        std::string body;
        std::string shown;
    };
    // The cases are a message from the service, an empty message with the view's fallback, a body
    // that is not JSON with a text made from the status, and a 200 whose top level is an object,
    // which readSignIns() turns down.
    const std::vector<Case> cases = {
        {500, R"({"message":"Datenbank nicht erreichbar"})", "Datenbank nicht erreichbar"},
        {500, R"({"message":""})", "Anmeldungen konnten nicht geladen werden"},
        {502, "Bad Gateway", "Fehler 502"},
        {200, R"({"sessions":[]})", "Ungültige Antwort des Servers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // Each case mounts a new view in the same harness, so no error is carried over from the
        // case before.
        open(c.status, c.body);
        EXPECT_EQ(h.text("signins-error"), c.shown);
        EXPECT_TRUE(h.tests("signin").empty());
        EXPECT_FALSE(h.has("signins-loading"));
        EXPECT_FALSE(h.has("signins-end-others"));
    }
}

// With only the current sign-in, hasOthers() is false and the note takes the place of the button.
TEST_F(SignInsFixture, OnlyThisDeviceLeavesNothingToEnd) {
    open(200, R"([{"id": "9", "device": "Kavrel 0.3.0 · Linux x86_64", "address": "127.0.0.1",
        "createdAt": "2026-12-17T20:00:00Z", "lastUsedAt": "2026-12-18T06:50:00Z", "current": true}])");
    EXPECT_EQ(rows(), std::vector<std::string>{"9"});
    EXPECT_TRUE(h.tests("signin-end").empty());
    EXPECT_FALSE(h.has("signins-end-others"));
    EXPECT_TRUE(h.has("signins-no-others"));
}

TEST(LocalDateTime, ShowsTheInstantInTheMachinesZone) {
    // POSIX counts the offset westwards, so "CET-1" is one hour ahead of UTC, and without a second
    // zone name there is no summer time.
    TimeZone zone("CET-1");
    EXPECT_EQ(localDateTime("2026-12-18T06:53:14Z"), "2026-12-18 07:53");
    // The extra hour carries the instant over midnight into the next day, month and year.
    EXPECT_EQ(localDateTime("2026-12-31T23:30:00Z"), "2027-01-01 00:30");
    // 06:53 at +02:00 is 04:53 UTC, which is 05:53 in this zone.
    EXPECT_EQ(localDateTime("2026-12-18T06:53:14+02:00"), "2026-12-18 05:53");
    // Text that does not parse comes back unchanged, the empty string included.
    EXPECT_EQ(localDateTime("gestern"), "gestern");
    EXPECT_EQ(localDateTime(""), "");
}

}
}
