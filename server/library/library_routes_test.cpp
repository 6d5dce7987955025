/*
 * Drives the library routes over HTTP against a running service and checks status codes, JSON
 * bodies and what is left stored afterwards. The fixture creates two users and four titles before
 * each test; the first user acts as the caller, and the second shows whether libraries stay apart.
 * Titles are written straight through MediaStore, while library entries come into being through
 * PUT requests, so a test's state is built by the same route it examines. The tests are
 * parameterised and get their parameters from the macro at the end.
 */
#include "server/library/library_routes.h"

#include "server/media/media_store.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

namespace kavrel::server {
namespace {

class LibraryRoutesTest : public testing::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // A return or a fatal failure in the base SetUp leaves just that function, so a skipped or
        // failed start has to be noticed here before the service is used.
        if (IsSkipped() || HasFailure())
            return;
        createUser("sora@example.com", "a long password");
        createUser("kai@example.com", "a long password");
        m_token = login("sora@example.com", "a long password").accessToken;
        m_otherToken = login("kai@example.com", "a long password").accessToken;
        MediaStore media(service().database());
        // The four titles differ in what the filters look at: an anime series, an anime in the
        // movie format, a plain movie and a series. Genres overlap on purpose, with fantasy on
        // both anime and sci_fi on the movie and the series.
        m_series = media.create({.type = "ANIME", .originalTitle = "Frieren",
            .translations = {{"de", "Frieren – Nach dem Ende der Reise", std::nullopt}}, .releaseYear = 2023,
            .studio = "Madhouse", .genreSlugs = {"fantasy"}, .seasons = {{1, 28}}});
        m_animeFilm = media.create({.type = "ANIME", .animeFormat = "MOVIE", .originalTitle = "Spirited Away",
            .genreSlugs = {"fantasy", "family"}});
        m_film = media.create({.type = "MOVIE", .originalTitle = "Inception", .genreSlugs = {"sci_fi"}});
        m_show = media.create({.type = "SERIES", .originalTitle = "Dark", .genreSlugs = {"sci_fi", "mystery"}});
    }

    testing::HttpReply put(TitleId titleId, const std::string& body, const std::string& token) {
        return send("PUT", "/api/v1/library/" + titleId.text(), body, token);
    }

    nlohmann::json library(const std::string& query = {}) { return get("/api/v1/library" + query, m_token).json(); }

    // Sorted by name so that filter tests compare which titles match, independent of the order the
    // list route gives them.
    std::vector<std::string> titlesOf(const std::string& query) {
        std::vector<std::string> titles;
        for (const auto& entry : library(query))
            titles.push_back(entry["mediaTitle"]["originalTitle"]);
        std::sort(titles.begin(), titles.end());
        return titles;
    }

    std::string m_token;
    std::string m_otherToken;
    TitleId m_series;
    TitleId m_animeFilm;
    TitleId m_film;
    TitleId m_show;
};

TEST_P(LibraryRoutesTest, EmptyBodyAddsWithDefaultsAndKeepsAnExistingEntry) {
    // The first round adds the entry and the second meets it already there, so both spellings of
    // an empty change must give the same answer.
    for (const auto* body : {"", "{}"}) {
        const auto added = put(m_series, body, m_token);
        ASSERT_EQ(added.status, 200) << added.body;
        auto entry = added.json();
        EXPECT_TRUE(entry["id"].is_string());
        EXPECT_TRUE(entry["updatedAt"].is_string());
        // The id is assigned by the service and the time depends on the run; both are checked for
        // their type above and then dropped, so the rest can be compared as a whole, which also
        // catches extra or missing keys.
        entry.erase("id");
        entry.erase("updatedAt");
        EXPECT_EQ(entry, nlohmann::json::parse(R"({
            "status": "PLANNED", "currentSeason": null, "currentEpisode": null, "rating": null,
            "isFavorite": false, "ongoingInfo": null,
            "mediaTitle": {"id": ")" + m_series.text() + R"(", "type": "ANIME", "animeFormat": null,
                "originalTitle": "Frieren", "coverUrl": null, "releaseYear": 2023, "studio": "Madhouse",
                "translations": [{"language": "de", "title": "Frieren – Nach dem Ende der Reise", "description": null}]}
        })")) << body;
    }
    // An entry that no longer has its defaults shows that an empty PUT does not reset it: the
    // status stays WATCHING, and the list still has one entry.
    ASSERT_EQ(put(m_series, R"({"status": "WATCHING"})", m_token).status, 200);
    EXPECT_EQ(put(m_series, "", m_token).json()["status"], "WATCHING");
    EXPECT_EQ(library().size(), 1u);
    // Another user's library is separate.
    EXPECT_TRUE(get("/api/v1/library", m_otherToken).json().empty());
}

// The cases run one after another on the same entry, so each starts from what the earlier ones
// left. After {"currentEpisode": 7}, for example, {"currentSeason": 1} must keep episode 7.
TEST_P(LibraryRoutesTest, EachBodyChangesItsFieldsOnly) {
    put(m_series, "", m_token);
    struct Case {
        const char* body;
        const char* field;
        nlohmann::json value;
    };
    const Case cases[] = {
        {R"({"status": "COMPLETED"})", "status", "COMPLETED"},
        {R"({"isFavorite": true})", "isFavorite", true},
        {R"({"rating": 10})", "rating", 10},
        {R"({"rating": 1})", "rating", 1},
        {R"({"currentSeason": 2, "currentEpisode": 0})", "currentSeason", 2},
        {R"({"currentEpisode": 7})", "currentEpisode", 7},
        {R"({"currentSeason": 1})", "currentSeason", 1},
        {R"({"isFavorite": false})", "isFavorite", false},
    };
    auto before = library()[0];
    for (const auto& testCase : cases) {
        const auto reply = put(m_series, testCase.body, m_token);
        ASSERT_EQ(reply.status, 200) << testCase.body << ": " << reply.body;
        auto expected = before;
        expected[testCase.field] = testCase.value;
        // A case names one expected field, but the body with season 2 and episode 0 changes two;
        // the second is patched in here. Episode 0 is accepted, unlike season 0.
        if (std::string(testCase.body).find("currentEpisode\": 0") != std::string::npos)
            expected["currentEpisode"] = 0;
        auto entry = reply.json();
        // The time may or may not move on between two requests, so it is left out on both sides.
        expected.erase("updatedAt");
        entry.erase("updatedAt");
        EXPECT_EQ(entry, expected) << testCase.body;
        // Read again through the list route, so the reply to the PUT is compared with what is
        // stored, and the result becomes the starting point of the next case.
        before = library()[0];
        before.erase("updatedAt");
        EXPECT_EQ(before, entry) << testCase.body;
    }
}

TEST_P(LibraryRoutesTest, ChangingATitleNotYetInTheLibraryAddsIt) {
    const auto reply = put(m_film, R"({"rating": 8})", m_token);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json()["status"], "PLANNED");
    EXPECT_EQ(reply.json()["rating"], 8);
}

TEST_P(LibraryRoutesTest, RefusesBadBodiesAndChangesNothing) {
    // Three requests are needed because one body may not combine status, rating and progress.
    put(m_series, R"({"status": "WATCHING"})", m_token);
    put(m_series, R"({"rating": 6})", m_token);
    put(m_series, R"({"currentSeason": 1, "currentEpisode": 4})", m_token);
    auto before = library();

    // Beside plain range and type faults, the list holds near misses: 8.0 is a floating-point
    // value in JSON parsing even though it is whole, 18446744073709551615 is the largest unsigned
    // 64-bit number and does not fit a signed one, and the last body is cut off in mid-object. The
    // season 2 body pairs a valid field with an invalid one, so a partial write would show up.
    const char* bodies[] = {
        R"({"status": "BINGING"})",
        R"({"status": 3})",
        R"({"status": null})",
        R"({"isFavorite": "yes"})",
        R"({"isFavorite": 1})",
        R"({"rating": 0})",
        R"({"rating": 11})",
        R"({"rating": 7.5})",
        R"({"rating": 8.0})",
        R"({"rating": "8"})",
        R"({"rating": null})",
        R"({"rating": true})",
        R"({"rating": 18446744073709551615})",
        R"({"currentSeason": 0})",
        R"({"currentSeason": -2})",
        R"({"currentSeason": 1.5})",
        R"({"currentEpisode": -1})",
        R"({"currentSeason": 2, "currentEpisode": "3"})",
        R"({"currentSeason": 99999999999})",
        R"({"status": "COMPLETED", "rating": 9})",
        R"({"isFavorite": true, "currentEpisode": 3})",
        R"({"rating": 9, "isFavorite": true})",
        R"({"ongoingInfo": null})",
        R"({"status": "COMPLETED", "userId": "2"})",
        R"([])",
        R"("PLANNED")",
        R"({"status": )",
    };
    for (const auto* body : bodies) {
        const auto reply = put(m_series, body, m_token);
        EXPECT_EQ(reply.status, 400) << body;
        const auto message = reply.json()["message"];
        EXPECT_TRUE(message.is_string() || message.is_array()) << body << ": " << reply.body;
    }
    // Compares whole entries with their updatedAt, so even a refused change that merely touched
    // the time could be noticed.
    EXPECT_EQ(library(), before);
    EXPECT_EQ(put(m_series, R"({"status": "BINGING"})", m_token).json()["message"], kTextUnknownStatus);
    EXPECT_EQ(put(m_series, R"({"status": "COMPLETED", "rating": 9})", m_token).json()["message"], kTextFieldCombination);
    // A refused change to a title outside the library does not add it.
    EXPECT_EQ(put(m_film, R"({"rating": 0})", m_token).status, 400);
    EXPECT_EQ(library().size(), 1u);
}

TEST_P(LibraryRoutesTest, UnknownOrMalformedTitleIdsAnswer404) {
    // The body is empty, which would be a valid add for a PUT, so the 404 can come from the id
    // alone. The ids cover an unused number, text, percent-encoded spaces, zero and a negative
    // number.
    for (const auto* id : {"999999", "abc", "1%20OR%201=1", "0", "-5"}) {
        for (const auto* method : {"PUT", "DELETE"}) {
            const auto reply = send(method, std::string("/api/v1/library/") + id, "", m_token);
            EXPECT_EQ(reply.status, 404) << method << " " << id;
            EXPECT_TRUE(reply.json()["message"].is_string()) << method << " " << id;
        }
    }
    EXPECT_TRUE(library().empty());
}

TEST_P(LibraryRoutesTest, FiltersByStatusTypeAndGenreWithAnimeFilmsAmongMovies) {
    put(m_series, R"({"status": "WATCHING"})", m_token);
    put(m_animeFilm, R"({"status": "COMPLETED"})", m_token);
    put(m_film, R"({"status": "WATCHING"})", m_token);
    put(m_show, "", m_token);
    // The second user holds one of the same titles, so a query that forgot the user would list
    // Dark twice.
    put(m_show, "", m_otherToken);

    EXPECT_EQ(titlesOf(""), (std::vector<std::string>{"Dark", "Frieren", "Inception", "Spirited Away"}));
    EXPECT_EQ(titlesOf("?status=WATCHING"), (std::vector<std::string>{"Frieren", "Inception"}));
    EXPECT_EQ(titlesOf("?type=MOVIE"), (std::vector<std::string>{"Inception", "Spirited Away"}));
    EXPECT_EQ(titlesOf("?type=ANIME"), (std::vector<std::string>{"Frieren", "Spirited Away"}));
    EXPECT_EQ(titlesOf("?type=SERIES"), (std::vector<std::string>{"Dark"}));
    EXPECT_EQ(titlesOf("?genre=fantasy"), (std::vector<std::string>{"Frieren", "Spirited Away"}));
    EXPECT_EQ(titlesOf("?genre=sci_fi&type=MOVIE&status=WATCHING"), (std::vector<std::string>{"Inception"}));
    EXPECT_TRUE(titlesOf("?genre=sci_fi&status=COMPLETED").empty());
    // Empty values mean no filter, so the four entries come back.
    EXPECT_EQ(titlesOf("?status=&type=&genre=").size(), 4u);

    for (const auto* query : {"?status=BINGING", "?type=CARTOON"}) {
        const auto reply = get(std::string("/api/v1/library") + query, m_token);
        EXPECT_EQ(reply.status, 400) << query;
        EXPECT_TRUE(reply.json()["message"].is_string()) << query;
    }
}

TEST_P(LibraryRoutesTest, ListsTheMostRecentlyChangedFirst) {
    put(m_series, "", m_token);
    put(m_film, "", m_token);
    put(m_show, "", m_token);
    // Entries changed within the same second keep the order of their ids.
    auto titles = library();
    // Dark was added last and Frieren first. If the clock ticks between the requests the time
    // decides, otherwise the higher entry id does, and both give this order.
    ASSERT_EQ(titles.size(), 3u);
    EXPECT_EQ(titles[0]["mediaTitle"]["originalTitle"], "Dark");
    EXPECT_EQ(titles[2]["mediaTitle"]["originalTitle"], "Frieren");
}

TEST_P(LibraryRoutesTest, DeleteRemovesOnlyTheCallersEntry) {
    put(m_series, "", m_token);
    put(m_series, "", m_otherToken);
    const auto removed = send("DELETE", "/api/v1/library/" + m_series.text(), "", m_token);
    EXPECT_EQ(removed.status, 200) << removed.body;
    EXPECT_TRUE(removed.json().is_object());
    EXPECT_TRUE(library().empty());
    EXPECT_EQ(get("/api/v1/library", m_otherToken).json().size(), 1u);

    // The second DELETE names a title that exists but is no longer in the caller's library, which
    // is a 404 with its own message.
    const auto again = send("DELETE", "/api/v1/library/" + m_series.text(), "", m_token);
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(again.json()["message"], kTextNotInLibrary);
}

TEST_P(LibraryRoutesTest, EveryRouteNeedsASignedInUser) {
    EXPECT_EQ(get("/api/v1/library").status, 401);
    EXPECT_EQ(put(m_series, "", "").status, 401);
    EXPECT_EQ(send("DELETE", "/api/v1/library/" + m_series.text()).status, 401);
}

// Tests written with TEST_P run only once their suite is instantiated with parameters.
KAVREL_ON_EVERY_BACKEND(LibraryRoutesTest);

} // namespace
} // namespace kavrel::server
