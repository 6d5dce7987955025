/*
 * Drives the import routes over HTTP while in-process fakes play the catalogues, the translator
 * and the cover host. The fixture's configure points the service at the fakes and SetUp signs in a
 * moderator, whose token the tests send along. Expected bodies are compared as whole JSON values,
 * so a field too many fails a test just like a missing one. The last test needs no service and
 * calls CatalogueClient directly.
 */
#include "server/import/import_routes.h"

#include "server/fakes/fake_catalogues.h"
#include "server/http/staff_only.h"
#include "server/import/catalogue_client.h"
#include "server/import/cover_fetch.h"
#include "server/testing/service_fixture.h"
#include "server/uploads/image_uploads.h"

#include <gtest/gtest.h>

namespace kavrel::server {
namespace {

using nlohmann::json;

// The name the fakes' images are addressed by; resolved to 127.0.0.1 by the test's resolver.
constexpr const char* kCoverHost = "covers.test";
// A cover host that resolves to a private address.
constexpr const char* kPrivateHost = "evil.test";

class ImportRoutesTest : public testing::ServiceTest {
protected:
    // m_fakes is a member of the fixture and therefore exists before SetUp runs, so its addresses
    // are known by the time the configuration is filled in.
    void configure(ServiceConfig& config) override {
        auto& settings = config.import;
        settings.anilistUrl = m_fakes.anilistUrl();
        settings.tmdbUrl = m_fakes.tmdbUrl();
        settings.tmdbImageBase = m_fakes.tmdbImageBase();
        settings.translateUrl = m_fakes.translateUrl();
        settings.tmdbApiKey = fakes::FakeCatalogues::kTmdbKey;
        // The default is ten seconds; with one, a fake that does not answer in time holds a test
        // up only briefly.
        settings.timeoutSeconds = 1;
        // The private host is listed on purpose: it gets past the host list, so its refusal has to
        // come from the address it resolves to.
        settings.coverHosts = {kCoverHost, kPrivateHost};
        settings.allowLoopbackCovers = true;
        // Names under .test do not exist in public DNS, so the two hosts are resolved here. Other
        // names get no address at all, which keeps the tests independent of the network.
        settings.resolveHost = [](const std::string& host) -> std::vector<std::string> {
            if (host == kCoverHost)
                return {"127.0.0.1"};
            if (host == kPrivateHost)
                return {"10.0.0.5"};
            return {};
        };
    }

    void SetUp() override {
        ServiceTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be checked here before a user is signed in on a service that may not be there.
        if (IsSkipped() || HasFailure())
            return;
        m_token = signedInUser("mira@example.com", UserRole::Moderator).accessToken;
    }

    testing::HttpReply staffGet(const std::string& path) { return get(path, m_token); }

    // Counts the entries of the covers folder on disk. A missing folder counts as zero, because
    // directory_iterator would throw on it.
    std::size_t storedCovers() const {
        const auto folder = dataDir() / "uploads" / "covers";
        if (!std::filesystem::exists(folder))
            return 0;
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
    }

    fakes::FakeCatalogues m_fakes{{}, kCoverHost};
    std::string m_token;
};

TEST_P(ImportRoutesTest, AnilistSearchAnswersResultsWithWhatTheCatalogueHas) {
    const auto reply = staffGet("/api/v1/admin/import/anilist/search?q=patrol");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const json expected = json::array({
        {{"anilistId", 101}, {"title", "Shell Patrol"}, {"originalTitle", "Koukaku Patrol"},
            {"coverImageUrl", m_fakes.anilistImageBase() + "/101.png"}, {"releaseYear", 2023}, {"format", "TV"},
            {"episodes", 12}},
        {{"anilistId", 103}, {"title", "Shell Patrol: The Movie"}, {"originalTitle", "Koukaku Patrol Movie"},
            {"coverImageUrl", m_fakes.anilistImageBase() + "/103.png"}, {"releaseYear", 2024}, {"format", "MOVIE"},
            {"episodes", 1}},
    });
    EXPECT_EQ(reply.json(), expected);

    // The encoded blanks around the word are trimmed by the route before the search. This title
    // also shows how gaps are answered: coverImageUrl and episodes are left out, not set to null.
    const auto airing = staffGet("/api/v1/admin/import/anilist/search?q=%20hoshizora%20");
    ASSERT_EQ(airing.status, 200) << airing.body;
    EXPECT_EQ(airing.json(),
        json::array({{{"anilistId", 102}, {"title", "Hoshizora Bakery"}, {"originalTitle", "Hoshizora Bakery"},
            {"releaseYear", 2025}, {"format", "TV"}}}));
    // A search without matches is an empty list, not an error.
    EXPECT_EQ(staffGet("/api/v1/admin/import/anilist/search?q=nothing%20like%20it").json(), json::array());
}

TEST_P(ImportRoutesTest, DetailsAreConvertedAndTheirDescriptionTranslated) {
    struct Case {
        const char* path;
        json expected;
    };
    // The "[de] " in front of a text marks it as having gone through the fake translator, and
    // language says "de" in those rows. Titles 102 and 202 have an empty description and keep
    // their title and "en". Unknown values such as a studio, year or cover are left out, an
    // unknown episode count becomes 0, and films carry an empty list of seasons.
    const Case cases[] = {
        {"/api/v1/admin/import/anilist/101",
            {{"type", "ANIME"}, {"originalTitle", "Koukaku Patrol"}, {"language", "de"}, {"title", "[de] Shell Patrol"},
                {"description", "[de] In 2090 a patrol of cyborgs guards the harbour of Neo-Kobe.\n\n(Source: Kavrel)"},
                {"releaseYear", 2023}, {"studio", "Studio Kousen"}, {"genres", {"action", "sci_fi", "mecha"}},
                {"seasons", {{{"number", 1}, {"episodeCount", 12}}}},
                {"coverImageUrl", m_fakes.anilistImageBase() + "/101.png"}}},
        {"/api/v1/admin/import/anilist/102",
            {{"type", "ANIME"}, {"originalTitle", "Hoshizora Bakery"}, {"language", "en"},
                {"title", "Hoshizora Bakery"}, {"description", ""}, {"releaseYear", 2025},
                {"genres", {"slice_of_life", "comedy"}}, {"seasons", {{{"number", 1}, {"episodeCount", 0}}}}}},
        {"/api/v1/admin/import/anilist/103",
            {{"type", "ANIME"}, {"originalTitle", "Koukaku Patrol Movie"}, {"language", "de"},
                {"title", "[de] Shell Patrol: The Movie"}, {"description", "[de] The patrol's last night & first morning."},
                {"releaseYear", 2024}, {"studio", "Studio Kousen"}, {"genres", {"action", "drama"}},
                {"seasons", json::array()}, {"coverImageUrl", m_fakes.anilistImageBase() + "/103.png"}}},
        {"/api/v1/admin/import/tmdb/tv/201",
            {{"type", "SERIES"}, {"originalTitle", "Die Hafenwache"}, {"language", "de"},
                {"title", "[de] The Harbour Watch"},
                {"description", "[de] A harbour police team in Hamburg solves one case per night."},
                {"releaseYear", 2019}, {"studio", "Nordlicht Film"}, {"genres", {"action", "adventure", "crime"}},
                {"seasons", {{{"number", 1}, {"episodeCount", 10}}, {{"number", 2}, {"episodeCount", 8}}}},
                {"coverImageUrl", m_fakes.tmdbImageBase() + "/harbour.png"}}},
        {"/api/v1/admin/import/tmdb/tv/202",
            {{"type", "SERIES"}, {"originalTitle", "Quiet Orbit"}, {"language", "en"}, {"title", "Quiet Orbit"},
                {"description", ""}, {"studio", "Orbit TV"}, {"genres", {"sci_fi", "fantasy"}},
                {"seasons", {{{"number", 1}, {"episodeCount", 6}}, {{"number", 2}, {"episodeCount", 0}}}}}},
        {"/api/v1/admin/import/tmdb/movie/301",
            {{"type", "MOVIE"}, {"originalTitle", "Quiet Orbit: Descent"}, {"language", "de"},
                {"title", "[de] Quiet Orbit: Descent"},
                {"description", "[de] The crew of the Quiet Orbit lands for the first time."}, {"releaseYear", 2021},
                {"studio", "Kavrel Pictures"}, {"genres", {"sci_fi"}}, {"seasons", json::array()},
                {"coverImageUrl", m_fakes.tmdbImageBase() + "/descent.png"}}},
    };
    for (const auto& testCase : cases) {
        const auto reply = staffGet(testCase.path);
        // A wrong status ends the test, as the body is then no title to compare; a differing body
        // only fails its own row and the loop goes on.
        ASSERT_EQ(reply.status, 200) << testCase.path << " " << reply.body;
        EXPECT_EQ(reply.json(), testCase.expected) << testCase.path;
    }
}

TEST_P(ImportRoutesTest, TmdbSearchAnswersTheKindAskedFor) {
    // The word "quiet" fits both the series 202 and the film 301, so an answer with just one of
    // them shows that the type chose the kind. The series has neither a year nor a cover, and both
    // fields are missing from its result.
    const auto series = staffGet("/api/v1/admin/import/tmdb/search?q=quiet&type=SERIES");
    ASSERT_EQ(series.status, 200) << series.body;
    EXPECT_EQ(series.json(),
        json::array(
            {{{"tmdbType", "tv"}, {"externalId", 202}, {"title", "Quiet Orbit"}, {"originalTitle", "Quiet Orbit"}}}));
    const auto movies = staffGet("/api/v1/admin/import/tmdb/search?q=quiet&type=MOVIE");
    ASSERT_EQ(movies.status, 200) << movies.body;
    EXPECT_EQ(movies.json(),
        json::array({{{"tmdbType", "movie"}, {"externalId", 301}, {"title", "Quiet Orbit: Descent"},
            {"originalTitle", "Quiet Orbit: Descent"}, {"coverImageUrl", m_fakes.tmdbImageBase() + "/descent.png"},
            {"releaseYear", 2021}}}));
}

TEST_P(ImportRoutesTest, RefusalsAndCatalogueFailuresAnswerAGermanMessage) {
    struct Case {
        const char* path;
        int status;
        const char* message;
    };
    // The 400 rows are refused by the route itself: one character after trimming, no text, no
    // type, and "tv", which only the detail path knows. The 404 rows mix titles the catalogue
    // lacks with an id beyond 32 bits and an unknown kind, all under one message. In the 502 rows
    // the search words make the fakes fail, and the answer names the catalogue without passing on
    // any details.
    const Case cases[] = {
        {"/api/v1/admin/import/anilist/search?q=%20a%20", 400, kTextImportSearchMissing},
        {"/api/v1/admin/import/anilist/search", 400, kTextImportSearchMissing},
        {"/api/v1/admin/import/tmdb/search?q=quiet", 400, kTextImportTypeInvalid},
        {"/api/v1/admin/import/tmdb/search?q=quiet&type=tv", 400, kTextImportTypeInvalid},
        {"/api/v1/admin/import/anilist/999", 404, kTextImportTitleNotFound},
        {"/api/v1/admin/import/anilist/99999999999", 404, kTextImportTitleNotFound},
        {"/api/v1/admin/import/tmdb/tv/999", 404, kTextImportTitleNotFound},
        {"/api/v1/admin/import/tmdb/book/201", 404, kTextImportTitleNotFound},
        {"/api/v1/admin/import/anilist/search?q=fehler", 502, kTextAnilistFailed},
        {"/api/v1/admin/import/anilist/search?q=kaputt", 502, kTextAnilistFailed},
        {"/api/v1/admin/import/anilist/search?q=langsam", 502, kTextAnilistFailed},
        {"/api/v1/admin/import/tmdb/search?q=fehler&type=SERIES", 502, kTextTmdbFailed},
        {"/api/v1/admin/import/tmdb/search?q=kaputt&type=MOVIE", 502, kTextTmdbFailed},
        {"/api/v1/admin/import/tmdb/search?q=langsam&type=SERIES", 502, kTextTmdbFailed},
    };
    for (const auto& testCase : cases) {
        const auto reply = staffGet(testCase.path);
        EXPECT_EQ(reply.status, testCase.status) << testCase.path;
        EXPECT_EQ(reply.json(), (json{{"message", testCase.message}})) << testCase.path;
    }
}

TEST_P(ImportRoutesTest, EveryImportRouteIsForModeratorsAndAbove) {
    const auto userToken = signedInUser("sora@example.com").accessToken;
    // The body is a valid one that would store a cover for a moderator, so a refusal cannot be
    // blamed on the input.
    const auto cover = json{{"imageUrl", m_fakes.anilistImageBase() + "/101.png"}};
    const std::pair<const char*, const char*> routes[] = {
        {"GET", "/api/v1/admin/import/anilist/search?q=patrol"},
        {"GET", "/api/v1/admin/import/anilist/101"},
        {"GET", "/api/v1/admin/import/tmdb/search?q=quiet&type=SERIES"},
        {"GET", "/api/v1/admin/import/tmdb/tv/201"},
        {"POST", "/api/v1/admin/import/fetch-cover"},
    };
    for (const auto& [method, path] : routes) {
        const auto body = std::string(method) == "POST" ? cover.dump() : "";
        const auto refused = send(method, path, body, userToken);
        EXPECT_EQ(refused.status, 403) << path;
        EXPECT_EQ(refused.json(), (json{{"message", kTextStaffOnly}})) << path;
        // The same request without a token is a 401, not a 403, since signing in is checked before
        // the role.
        EXPECT_EQ(send(method, path, body).status, 401) << path;
    }
    // No cover on disk shows that the refused POST requests never got as far as storing one.
    EXPECT_EQ(storedCovers(), 0u);
}

TEST_P(ImportRoutesTest, FetchCoverStoresACopyServedLikeAnUpload) {
    // One image from each catalogue's fake, so both image bases are shown to work with the one
    // cover host.
    for (const auto& imageUrl : {m_fakes.anilistImageBase() + "/101.png", m_fakes.tmdbImageBase() + "/harbour.png"}) {
        const auto reply = post("/api/v1/admin/import/fetch-cover", {{"imageUrl", imageUrl}}, m_token);
        ASSERT_EQ(reply.status, 201) << imageUrl << " " << reply.body;
        const auto url = reply.json()["url"].get<std::string>();
        // The answer must carry the service's own path to the copy, not the catalogue's address.
        EXPECT_TRUE(url.starts_with("/uploads/covers/") && url.ends_with(".png")) << url;
        // No token is passed: a stored cover is served without signing in.
        const auto served = get(url);
        EXPECT_EQ(served.status, 200) << url;
        EXPECT_EQ(served.header("Content-Type"), "image/png") << url;
    }
    // Two fetches leave two files, so the second has not replaced the first.
    EXPECT_EQ(storedCovers(), 2u);
}

TEST_P(ImportRoutesTest, HostileCoverAddressesAreRefusedAndStoreNothing) {
    // This prefix passes the address checks, so the rows built on it reach the fake and fail on
    // what it answers.
    const auto fakeImages = "http://" + std::string(kCoverHost) + ":" + std::to_string(m_fakes.ports().anilist)
        + "/img";
    struct Case {
        std::string imageUrl;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"https://example.com/cover.png", 400, kTextCoverAddressRefused},
        {"http://127.0.0.1:" + std::to_string(m_fakes.ports().anilist) + "/img/101.png", 400, kTextCoverAddressRefused},
        {"http://evil.test:" + std::to_string(m_fakes.ports().anilist) + "/img/101.png", 400, kTextCoverAddressRefused},
        {"file:///etc/passwd", 400, kTextCoverAddressRefused},
        {"ftp://covers.test/img/101.png", 400, kTextCoverAddressRefused},
        {"gopher://covers.test:70/_x", 400, kTextCoverAddressRefused},
        {"covers.test/img/101.png", 400, kTextCoverAddressRefused},
        {fakeImages + "/redirect", 502, kTextCoverUnreachable},
        {fakeImages + "/missing.png", 502, kTextCoverUnreachable},
        {fakeImages + "/huge.png", 502, kTextCoverTooLarge},
        {fakeImages + "/page.png", 415, kTextUploadWrongType},
        {"", 400, kTextImportCoverMissing},
    };
    for (const auto& testCase : cases) {
        const auto reply = post("/api/v1/admin/import/fetch-cover", {{"imageUrl", testCase.imageUrl}}, m_token);
        EXPECT_EQ(reply.status, testCase.status) << testCase.imageUrl << " " << reply.body;
        EXPECT_EQ(reply.json(), (json{{"message", testCase.message}})) << testCase.imageUrl;
    }
    // Checked once after all rows, so it also covers page.png, which was fetched but failed the
    // image check.
    EXPECT_EQ(storedCovers(), 0u);
}

KAVREL_ON_EVERY_BACKEND(ImportRoutesTest);

TEST(CatalogueClient, TmdbNeedsItsKeyAndAFailedTranslationKeepsTheText) {
    fakes::FakeCatalogues fakes;
    ImportSettings settings;
    settings.anilistUrl = fakes.anilistUrl();
    settings.tmdbUrl = fakes.tmdbUrl();
    // The AniList fake has no /translate: every translation fails.
    settings.translateUrl = fakes.anilistUrl();
    settings.timeoutSeconds = 5;

    struct Case {
        const char* key;
        const char* message;
    };
    // Both keys end in the same status, 502; only the message tells a missing configuration from a
    // catalogue that failed.
    const Case keys[] = {{"", kTextTmdbNotConfigured}, {"wrong-key", kTextTmdbFailed}};
    for (const auto& testCase : keys) {
        settings.tmdbApiKey = testCase.key;
        // The client is built inside the loop, after the key is set, so each row runs with its own
        // key.
        const auto searched = CatalogueClient(settings).searchTmdb("quiet", TmdbKind::Series);
        ASSERT_FALSE(searched) << testCase.key;
        EXPECT_EQ(searched.error().status, 502) << testCase.key;
        EXPECT_EQ(searched.error().messages, std::vector<std::string>{testCase.message}) << testCase.key;
    }

    // With a working translator title 103 comes back as "de" with a "[de] " text. Here the detail
    // must still succeed and keep the English text, with language saying so.
    const auto detail = CatalogueClient(settings).anilistDetail(103);
    ASSERT_TRUE(detail);
    EXPECT_EQ((*detail)["language"], "en");
    EXPECT_EQ((*detail)["description"], "The patrol's last night & first morning.");
}

} // namespace
} // namespace kavrel::server
