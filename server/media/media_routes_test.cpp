/*
 * Checks the answers of the media routes from the request down to the stored rows. The tests put
 * titles and genres into the database directly through MediaStore, since the routes only read, and
 * then send requests and compare status and JSON. Library entries and ratings come in through the
 * library route instead, with users created for the purpose. Expected lists are compared in order,
 * so they also pin down how search sorts.
 */
#include "server/media/media_routes.h"

#include "server/media/media_store.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

#include <set>

namespace kavrel::server {
namespace {

class MediaRoutesTest : public testing::ServiceTest {
protected:
    // Goes past the HTTP layer to MediaStore::create, which throws on an unknown genre slug, so a
    // mistyped slug in a test ends that test instead of leaving a title without the genre.
    TitleId add(NewTitle title) { return MediaStore(service().database()).create(title); }

    // The original titles of a search answer, in order.
    std::vector<std::string> search(const std::string& query) {
        // The query is appended as it is, so it must begin with "?" and be percent-encoded
        // already.
        const auto reply = get("/api/v1/media/search" + query);
        EXPECT_EQ(reply.status, 200) << query << ": " << reply.body;
        std::vector<std::string> titles;
        // A named copy keeps the array alive for the whole loop below.
        const auto body = reply.json();
        for (const auto& item : body["items"])
            titles.push_back(item["originalTitle"]);
        return titles;
    }
};

// Each title is reached through another script or letter: Ä and Ö as plain umlauts, Ō with a
// macron, Hangul without case. The answer holds the original title even where only a translation
// matched, as with "leapt" or "PARASITE".
TEST_P(MediaRoutesTest, SearchMatchesOriginalAndTranslatedTitlesWithoutCase) {
    add({.type = "ANIME", .originalTitle = "Toki o Kakeru Shoujo",
        .translations = {{"de", "Das Mädchen, das durch die Zeit sprang", std::nullopt},
            {"en", "The Girl Who Leapt Through Time", std::nullopt}}});
    add({.type = "SERIES", .originalTitle = "Shōgun"});
    add({.type = "SERIES", .originalTitle = "Ödland"});
    add({.type = "MOVIE", .originalTitle = "100% Wolf"});
    add({.type = "MOVIE", .originalTitle = "기생충", .translations = {{"en", "Parasite", std::nullopt}}});

    // The encoded text is "MÄDCHEN" in capitals while the stored title has "Mädchen", so folding
    // has to reach beyond ASCII. The queries for "SHŌGUN" and "ödl" below do the same, the latter
    // from small to capital.
    EXPECT_EQ(search("?q=M%C3%84DCHEN"), std::vector<std::string>{"Toki o Kakeru Shoujo"});
    EXPECT_EQ(search("?q=leapt"), std::vector<std::string>{"Toki o Kakeru Shoujo"});
    EXPECT_EQ(search("?q=SH%C5%8CGUN"), std::vector<std::string>{"Shōgun"});
    EXPECT_EQ(search("?q=%C3%B6dl"), std::vector<std::string>{"Ödland"});
    EXPECT_EQ(search("?q=%EA%B8%B0%EC%83%9D"), std::vector<std::string>{"기생충"});
    EXPECT_EQ(search("?q=PARASITE"), std::vector<std::string>{"기생충"});
    // Wildcards are plain characters; blanks around the text do not narrow it.
    EXPECT_EQ(search("?q=100%25"), std::vector<std::string>{"100% Wolf"});
    // As a LIKE wildcard the underscore would match every title here; as a plain character it
    // occurs in none.
    EXPECT_TRUE(search("?q=_").empty());
    EXPECT_EQ(search("?q=%20%20wolf%20"), std::vector<std::string>{"100% Wolf"});
    // A text spanning two titles of one entry does not match.
    EXPECT_TRUE(search("?q=shoujo%1Fdas").empty());
    EXPECT_TRUE(search("?q=shoujodas").empty());
}

// With 60 titles the default size of 20 gives exactly three full pages, and the maximum of 50
// gives one full page and a rest of 10.
TEST_P(MediaRoutesTest, EmptyQueryAnswersTheFirstPageAndPagesAreBounded) {
    for (int index = 0; index < 60; ++index) {
        // The letter repeats after 26 titles, so insertion order differs from title order: "A
        // title 0", "A title 26" and "A title 52" come before "B title 1".
        const auto name = std::string(1, static_cast<char>('A' + index % 26)) + " title " + std::to_string(index);
        add({.type = "SERIES", .originalTitle = name});
    }

    const auto first = get("/api/v1/media/search").json();
    EXPECT_EQ(first["total"], 60);
    EXPECT_EQ(first["page"], 1);
    EXPECT_EQ(first["pageSize"], kDefaultSearchPageSize);
    ASSERT_EQ(first["items"].size(), static_cast<std::size_t>(kDefaultSearchPageSize));
    EXPECT_EQ(first["items"][0]["originalTitle"], "A title 0");

    // A text of blanks only counts as no text, so it filters nothing and fills a whole page.
    EXPECT_EQ(search("?q=%20%20").size(), static_cast<std::size_t>(kDefaultSearchPageSize));

    // A size that is too large is lowered to the maximum, unlike the values in the last loop,
    // which are refused.
    const auto big = get("/api/v1/media/search?pageSize=1000").json();
    EXPECT_EQ(big["pageSize"], kMaxSearchPageSize);
    EXPECT_EQ(big["items"].size(), static_cast<std::size_t>(kMaxSearchPageSize));
    const auto last = get("/api/v1/media/search?pageSize=50&page=2").json();
    EXPECT_EQ(last["items"].size(), 10u);

    // Each of the three pages holds at most 20 titles, so 60 different ids prove that no title is
    // repeated or lost between pages.
    std::set<std::string> seen;
    for (int page = 1; page <= 3; ++page) {
        const auto body = get("/api/v1/media/search?page=" + std::to_string(page)).json();
        for (const auto& item : body["items"])
            seen.insert(item["id"].get<std::string>());
    }
    EXPECT_EQ(seen.size(), 60u);

    // Zero, negative, non-numeric and fractional numbers are refused with 400, and so is a type
    // outside the list; each answer must carry a message.
    for (const auto* query : {"?page=0", "?page=-1", "?page=abc", "?pageSize=0", "?pageSize=2.5", "?type=CARTOON"}) {
        const auto refused = get(std::string("/api/v1/media/search") + query);
        EXPECT_EQ(refused.status, 400) << query;
        EXPECT_TRUE(refused.json()["message"].is_string()) << query;
    }
}

// The five titles cover each case of the type filter: anime as film, as series and without a
// format, then a plain film and a plain series.
TEST_P(MediaRoutesTest, TypeMovieAlsoFindsAnimeFilmsAndGenresFilter) {
    add({.type = "ANIME", .animeFormat = "MOVIE", .originalTitle = "Anime Film", .genreSlugs = {"fantasy"}});
    add({.type = "ANIME", .animeFormat = "SERIES", .originalTitle = "Anime Series", .genreSlugs = {"fantasy", "action"}});
    add({.type = "ANIME", .originalTitle = "Anime Without Format"});
    add({.type = "MOVIE", .originalTitle = "Live Film", .genreSlugs = {"action"}});
    add({.type = "SERIES", .originalTitle = "Live Series"});

    // A title of type ANIME with format MOVIE counts as a film too, but the anime without a format
    // does not.
    EXPECT_EQ(search("?type=MOVIE"), (std::vector<std::string>{"Anime Film", "Live Film"}));
    EXPECT_EQ(search("?type=ANIME"), (std::vector<std::string>{"Anime Film", "Anime Series", "Anime Without Format"}));
    EXPECT_EQ(search("?type=SERIES"), std::vector<std::string>{"Live Series"});
    EXPECT_EQ(search("?genre=fantasy"), (std::vector<std::string>{"Anime Film", "Anime Series"}));
    // The filters are combined with AND: "Anime Film" is a film but has only the genre fantasy, so
    // it drops out.
    EXPECT_EQ(search("?genre=action&type=MOVIE"), std::vector<std::string>{"Live Film"});
    EXPECT_EQ(search("?q=anime&genre=action"), std::vector<std::string>{"Anime Series"});
    // An unknown genre is no error, in contrast to an unknown type; it just finds nothing.
    EXPECT_TRUE(search("?genre=no_such_genre").empty());
    // Empty parameters count as absent, so all five titles are found.
    EXPECT_EQ(search("?type=&genre=").size(), 5u);

    // The anime film keeps its type.
    const auto film = get("/api/v1/media/search?q=anime%20film").json()["items"][0];
    EXPECT_EQ(film["type"], "ANIME");
    EXPECT_EQ(film["animeFormat"], "MOVIE");
}

// The seasons are given as number and episode count in the order 2, 1, 3, and must come back in
// that order, not sorted by number. Season 3 has no episodes and must still appear, with an empty
// list.
TEST_P(MediaRoutesTest, FullRecordKeepsSeasonOrderAndRatesFromLibraries) {
    const auto id = add({.type = "ANIME", .originalTitle = "Vinland Saga",
        .translations = {{"de", "Vinland Saga", "Ein Krieger sucht Rache."}, {"en", "Vinland Saga", std::nullopt}},
        .coverUrl = "/uploads/covers/v.png", .releaseYear = 2019, .studio = "Wit Studio",
        .genreSlugs = {"historical", "action"}, .seasons = {{2, 3}, {1, 2}, {3, 0}}});

    auto reply = get("/api/v1/media/" + id.text());
    ASSERT_EQ(reply.status, 200) << reply.body;
    // The whole object is compared, so an added, missing or renamed key fails the test too. Ids
    // are strings, absent values are null, and genres keep the order in which they were given.
    // With no library entries yet the average is null, not 0.
    EXPECT_EQ(reply.json(), nlohmann::json::parse(R"({
        "id": ")" + id.text() + R"(", "type": "ANIME", "animeFormat": null, "originalTitle": "Vinland Saga",
        "translations": [{"language": "de", "title": "Vinland Saga", "description": "Ein Krieger sucht Rache."},
                         {"language": "en", "title": "Vinland Saga", "description": null}],
        "coverUrl": "/uploads/covers/v.png", "releaseYear": 2019, "studio": "Wit Studio",
        "genres": [{"genre": {"id": "10", "slug": "historical", "name": "Historisch"}},
                   {"genre": {"id": "1", "slug": "action", "name": "Action"}}],
        "seasons": [{"number": 2, "episodes": [{"number": 1}, {"number": 2}, {"number": 3}]},
                    {"number": 1, "episodes": [{"number": 1}, {"number": 2}]},
                    {"number": 3, "episodes": []}],
        "averageRating": null, "ratingCount": 0
    })"));

    const auto target = "/api/v1/library/" + id.text();
    // The rating 0 marks a user who adds the title but never rates it. That entry must not count:
    // (7 + 10) / 2 = 8.5 with two ratings, where counting it as zero would give 17 / 3.
    for (const auto& [email, rating] : {std::pair{"a@example.com", 7}, {"b@example.com", 10}, {"c@example.com", 0}}) {
        createUser(email, "a long password");
        const auto token = login(email, "a long password").accessToken;
        // The first PUT has no body and adds the title to the library; the rating follows in a
        // second PUT to the same target.
        send("PUT", target, "", token);
        if (rating > 0) {
            EXPECT_EQ(send("PUT", target, nlohmann::json{{"rating", rating}}.dump(), token).status, 200);
        }
    }
    const auto rated = get("/api/v1/media/" + id.text()).json();
    EXPECT_DOUBLE_EQ(rated["averageRating"].get<double>(), 8.5);
    EXPECT_EQ(rated["ratingCount"], 2);
}

// Follows one title with awkward text through the detail, search and library answers. The English
// title sits in a raw string with its own delimiter x, because the text itself contains the
// characters that would end a plain raw string.
TEST_P(MediaRoutesTest, MarkupQuotesAndControlCharactersComeBackAsStored) {
    // What a catalogue entry may hold that breaks markup, scripts or JSON wherever a layer forgets to escape it.
    const NewTitle hostile{.type = "ANIME", .animeFormat = "SERIES",
        .originalTitle = R"(<b>"Fate"</b> & 'Co' \ </script>)",
        .translations = {{"de", R"(<script>alert('Schicksal')</script> & "Co")",
                             "Beschreibung mit <i>Markup</i>,\n\"Anführungszeichen\", \\ und \x01."},
            {"en", R"x(<img src=x onerror="alert(1)">)x", std::nullopt}},
        .studio = R"(Studio "Quote" & <Co>)"};
    const auto id = add(hostile);

    const auto detail = get("/api/v1/media/" + id.text());
    ASSERT_EQ(detail.status, 200) << detail.body;
    // The stored description holds the byte 0x01. JSON allows it only in escaped form, so the raw
    // byte must not be in the body, while the parsed description below must still contain it.
    EXPECT_EQ(detail.body.find('\x01'), std::string::npos) << "control characters are escaped";
    auto summary = detail.json();
    EXPECT_EQ(summary["originalTitle"], hostile.originalTitle);
    EXPECT_EQ(summary["studio"], *hostile.studio);
    ASSERT_EQ(summary["translations"].size(), 2u);
    EXPECT_EQ(summary["translations"][0]["title"], hostile.translations[0].title);
    EXPECT_EQ(summary["translations"][0]["description"], *hostile.translations[0].description);
    EXPECT_EQ(summary["translations"][1]["title"], hostile.translations[1].title);

    // The same summary inside search results and library entries.
    for (const auto* detailOnly : {"genres", "seasons", "averageRating", "ratingCount"})
        summary.erase(detailOnly);
    // The word searched for occurs only in the German title, between the markup, so this also
    // shows that the markup does not hinder a match.
    const auto found = get("/api/v1/media/search?q=schicksal").json()["items"];
    ASSERT_EQ(found.size(), 1u);
    // Once the four keys of the full record are erased, what is left must equal the search entry
    // and the library's mediaTitle exactly.
    EXPECT_EQ(found[0], summary);
    createUser("sora@example.com", "a long password");
    const auto token = login("sora@example.com", "a long password").accessToken;
    ASSERT_EQ(send("PUT", "/api/v1/library/" + id.text(), "", token).status, 200);
    const auto library = get("/api/v1/library", token).json();
    ASSERT_EQ(library.size(), 1u);
    EXPECT_EQ(library[0]["mediaTitle"], summary);
}

TEST_P(MediaRoutesTest, UnknownOrMalformedTitleIdsAnswer404) {
    // The first id is well formed but unknown. The others are text, a decoded "1 OR 1=1", numbers
    // below 1, and a number beyond the 64-bit range; they must get the same 404 rather than a 400
    // or a server error.
    for (const auto* id : {"999999", "abc", "1%20OR%201=1", "-1", "0", "99999999999999999999"}) {
        const auto reply = get(std::string("/api/v1/media/") + id);
        EXPECT_EQ(reply.status, 404) << id;
        EXPECT_EQ(reply.json()["message"], "Titel nicht gefunden") << id;
    }
}

TEST_P(MediaRoutesTest, GenresListTheStandardTableAndAddedGenresInOrder) {
    // The new genre takes the position after the highest one, so it must come last, at index 28
    // behind 28 standard genres.
    MediaStore(service().database()).ensureGenre("cyberpunk", "Cyberpunk");
    const auto genres = get("/api/v1/genres").json();
    ASSERT_EQ(genres.size(), 29u);
    EXPECT_EQ(genres[0]["slug"], "action");
    EXPECT_EQ(genres[19]["slug"], "sci_fi");
    EXPECT_EQ(genres[27]["slug"], "adult_fsk18");
    // The id is compared with itself because its value is not fixed; the line checks the other
    // values and that there are no further keys, and the next line checks that the id is a string.
    EXPECT_EQ(genres[28], nlohmann::json({{"id", genres[28]["id"]}, {"slug", "cyberpunk"}, {"name", "Cyberpunk"}}));
    EXPECT_TRUE(genres[28]["id"].is_string());
}

KAVREL_ON_EVERY_BACKEND(MediaRoutesTest);

} // namespace
} // namespace kavrel::server
