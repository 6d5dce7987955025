/*
 * Checks the display rules and the tolerant parsing of the media records, and the requests that
 * the catalogue service builds. The display tests mostly run tables of cases through functions
 * without side effects. The service tests work through a `ViewHarness`: a call puts out a request,
 * the test reads its path, method or body back, and `respond` supplies the answer that runs the
 * callback. A harness lives for one test or one loop round, so requests do not carry over.
 */
#include "ui/catalog/media_records.h"

#include <cstdio>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/catalog/catalog_service.h"
#include "ui/core/language_context.h"
#include "ui/core/view_harness.h"

namespace kavrel {
namespace {

using nlohmann::json;
using namespace std::chrono;

// The original title differs from the translated names used in the tests, so a result shows which
// fallback step produced it.
MediaTitle titleWith(std::vector<TitleTranslation> translations) {
    MediaTitle title;
    title.id = "1";
    title.originalTitle = "Shingeki no Kyojin";
    title.translations = std::move(translations);
    return title;
}

TEST(DisplayRules, DisplayTitleFallsBackThroughLanguageGermanFirstAndOriginal) {
    struct Case {
        std::vector<TitleTranslation> translations;
        std::string language;
        std::string expected;
        // Rows that stop after three values get this default, so only the staff rows name a
        // fallback.
        TitleFallback fallback = TitleFallback::AnyTranslation;
    };
    constexpr auto kStaff = TitleFallback::OnlyLanguage;
    // Each translation lists language, title and description. Rows with several records also pin
    // the order of preference: the German name wins over an earlier French one, and the first
    // record is used only when there is no German title.
    const std::vector<Case> cases = {
        {{}, "en", "Shingeki no Kyojin"},
        {{{"de", "Angriff", {}}, {"fr", "L'Attaque", {}}}, "en", "Angriff"},
        {{{"fr", "L'Attaque", {}}, {"es", "Ataque", {}}}, "en", "L'Attaque"},
        {{{"de", "Angriff", {}}, {"en", "Attack", {}}}, "en", "Attack"},
        {{{"en", std::nullopt, {}}, {"de", "Angriff", {}}}, "en", "Angriff"},  // a record without title is skipped
        {{{"en", "", {}}}, "en", "Shingeki no Kyojin"},
        // The title pages name a title as the cards do, though the description comes from the German record.
        {{{"fr", "L'Attaque", "fr text"}, {"de", std::nullopt, "Beschreibung"}}, "en", "L'Attaque"},
        {{{"fr", "L'Attaque", "fr text"}, {"de", std::nullopt, "Beschreibung"}}, "fr", "L'Attaque"},
        // The staff pages: the German title only, else the original.
        {{{"en", "English", {}}, {"de", "Deutsch", {}}}, "de", "Deutsch", kStaff},
        {{{"en", "English", {}}}, "de", "Shingeki no Kyojin", kStaff},
        {{{"de", "", {}}}, "de", "Shingeki no Kyojin", kStaff},
        {{{"de", std::nullopt, {}}}, "de", "Shingeki no Kyojin", kStaff},
        {{}, "de", "Shingeki no Kyojin", kStaff},
        {{{"en", "Attack", {}}, {"de", "", {}}, {"de", "Angriff", {}}}, "de", "Angriff", kStaff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(displayTitle(titleWith(c.translations), c.language, c.fallback), c.expected);
        // `staffTitleName` takes no language. The comparison holds because the staff rows all ask
        // for "de", the language it uses itself.
        if (c.fallback == kStaff) {
            EXPECT_EQ(staffTitleName(titleWith(c.translations)), c.expected);
        }
    }
}

TEST(DisplayRules, DisplayTranslationPicksTheRecordOfTheDescription) {
    // Kept in a variable because `displayTranslation` returns a pointer into it. The German record
    // has no title but is still chosen for "en", whereas `displayTitle` would name the same data
    // "L'Attaque".
    auto title = titleWith({{"fr", "L'Attaque", "fr text"}, {"de", std::nullopt, "Beschreibung"}});
    EXPECT_EQ(displayTranslation(title, "en")->language, "de");
    EXPECT_EQ(pageDescription(title, "en"), "Beschreibung");
    EXPECT_EQ(pageDescription(title, "fr"), "fr text");
    EXPECT_EQ(displayTranslation(titleWith({}), "de"), nullptr);
    // An empty description counts as none.
    EXPECT_EQ(pageDescription(titleWith({{"de", "A", ""}}), "de"), std::nullopt);
}

TEST(DisplayRules, CountdownTexts) {
    // A fixed noon in UTC, so the results do not depend on when the test runs.
    const auto now = sys_days(2026y / 3 / 1) + 12h;
    // Writes an instant as ISO text with whole seconds and a Z. The offsets used below are whole
    // minutes or more, so nothing is lost when `countdownText` parses the text again.
    auto at = [](Clock::TimePoint when) {
        auto day = floor<days>(when);
        year_month_day date{day};
        hh_mm_ss time{floor<seconds>(when - day)};
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()), unsigned(date.month()),
            unsigned(date.day()), int(time.hours().count()), int(time.minutes().count()), int(time.seconds().count()));
        return std::optional<std::string>(text);
    };
    struct Case {
        std::optional<std::string> nextEpisodeAt;
        std::string expected;
    };
    // The rows sit on both sides of each step: 23:59 and 24 hours for the change to days, 47 and
    // 48 hours for the plural, and the present moment itself, which already counts as past. The
    // last row is 2 hours 30 minutes and half a second ahead, hence "2 Std.".
    const std::vector<Case> cases = {
        {at(now + 59min), "0 Std."},
        {at(now + 23h + 59min), "23 Std."},
        {at(now + 24h), "1 Tag"},
        {at(now + 47h), "1 Tag"},
        {at(now + 48h), "2 Tage"},
        {at(now + 24h * 10), "10 Tage"},
        {at(now), "…"},
        {at(now - 1h), "…"},
        {std::nullopt, "…"},
        {"kein Datum", "…"},
        {"2026-03-01T13:30:00+02:00", "…"},         // 11:30 UTC: past
        {"2026-03-01T15:30:00.500+01:00", "2 Std."},  // 14:30:00.5 UTC
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nextEpisodeAt.value_or("null"));
        EXPECT_EQ(countdownText(c.nextEpisodeAt, now), c.expected);
    }
}

TEST(DisplayRules, StatusTypeAndGenreLabelsWithUnknownValuesShownRaw) {
    LanguageContext language;
    language.setLanguage("en");
    struct Case {
        std::string status;
        std::string text;
        std::string classes;
    };
    // One row for each status in the table, then "BINGEING", which the table lacks and which must
    // appear raw on the zinc badge.
    const std::vector<Case> statuses = {
        {"PLANNED", "Planned", "badge badge-sky"},
        {"WATCHING", "Watching", "badge badge-violet"},
        {"COMPLETED", "Completed", "badge badge-emerald"},
        {"PAUSED", "Paused", "badge badge-amber"},
        {"DROPPED", "Dropped", "badge badge-red"},
        {"WAITING_SEASON", "Waiting for new season", "badge badge-cyan"},
        {"SEASON_ANNOUNCED", "New season announced", "badge badge-teal"},
        {"CANCELED", "Canceled", "badge badge-zinc"},
        {"REWATCHING", "Rewatching", "badge badge-fuchsia"},
        {"NOT_INTERESTED", "Not interested", "badge badge-zinc-dark"},
        {"NEW_SEASON_AVAILABLE", "New season available", "badge badge-pink"},
        {"BINGEING", "BINGEING", "badge badge-zinc"},
    };
    for (const auto& c : statuses) {
        auto badge = statusBadge(c.status, language);
        EXPECT_EQ(badge.text, c.text);
        EXPECT_EQ(badge.classes, c.classes);
    }
    // Fails when a status is added, a reminder to extend the cases above as well.
    EXPECT_EQ(watchStatuses().size(), 11u);

    EXPECT_EQ(typeLabel("SERIES", language), "Series");
    EXPECT_EQ(typeLabel("MOVIE", language), "Movies");
    EXPECT_EQ(typeLabel("PODCAST", language), "PODCAST");
    EXPECT_EQ(genreLabel("sci_fi", language), "Sci-Fi");
    EXPECT_EQ(genreLabel("adult_fsk18", language), "Adult (18+)");
    EXPECT_EQ(genreLabel("cooking", language), "cooking");
    EXPECT_EQ(genreTable().size(), 28u);
    // Switching the same context shows that labels are looked up at each call and not remembered.
    language.setLanguage("de");
    EXPECT_EQ(typeLabel("MOVIE", language), "Filme");
    EXPECT_EQ(statusBadge("DROPPED", language).text, "Gedropped");
}

TEST(Records, ParsingIsTolerant) {
    // Five elements, of which two survive. The first has wrong types in optional members, the
    // second lacks its own id, the third has a title without an id, the fourth is minimal but
    // complete, and the last is no object.
    auto entries = parseLibraryEntries(json::parse(R"([
        {"id": 5, "status": "WATCHING", "currentSeason": "2", "currentEpisode": 3, "rating": 7.5, "isFavorite": "yes",
         "ongoingInfo": {"newEpisodesForUser": 2, "nextEpisodeAt": null},
         "mediaTitle": {"id": 12, "type": "ANIME", "originalTitle": "X", "releaseYear": "2020", "coverUrl": 3,
                        "translations": [{"language": "de", "title": "Y"}, "junk", {"language": "en", "title": 4}]}},
        {"status": "WATCHING", "mediaTitle": {"id": 1}},
        {"id": "e7", "mediaTitle": {"type": "SERIES"}},
        {"id": "e8", "status": "PLANNED", "mediaTitle": {"id": "t8"}, "ongoingInfo": null},
        42
    ])"));
    // An assertion that stops the test, because the lines below index into the list.
    ASSERT_EQ(entries.size(), 2u);
    const LibraryEntry& first = entries[0];
    EXPECT_EQ(first.id, "5");
    EXPECT_EQ(first.mediaTitle.id, "12");
    // The string "2" is not converted to a number, and further down the rating 7.5 is dropped, not
    // rounded.
    EXPECT_EQ(first.currentSeason, std::nullopt);
    EXPECT_EQ(first.currentEpisode, 3);
    EXPECT_EQ(first.rating, std::nullopt);
    EXPECT_FALSE(first.isFavorite);
    EXPECT_EQ(first.mediaTitle.releaseYear, std::nullopt);
    EXPECT_EQ(first.mediaTitle.coverUrl, std::nullopt);
    // "junk" is left out, while the English record stays and loses only its title of the wrong
    // type.
    ASSERT_EQ(first.mediaTitle.translations.size(), 2u);
    EXPECT_EQ(first.mediaTitle.translations[1].title, std::nullopt);
    ASSERT_TRUE(first.ongoingInfo);
    EXPECT_EQ(first.ongoingInfo->newEpisodesForUser, 2);
    EXPECT_EQ(entries[1].id, "e8");
    EXPECT_FALSE(entries[1].ongoingInfo);

    // The third season has no number and is dropped; the other two keep the order 2, 1. The genre
    // without a slug vanishes, but "cooking" stays although the genre table lacks it, since slugs
    // are not checked during parsing.
    auto title = parseMediaTitle(json::parse(R"({"id": "9", "type": "SERIES", "averageRating": 8, "ratingCount": 1,
        "animeFormat": "SPECIAL",
        "genres": [{"genre": {"slug": "drama"}}, {"genre": {}}, {"genre": {"slug": "cooking"}}],
        "seasons": [{"number": 2, "episodes": [{}, {}]}, {"number": 1, "episodes": [{}, {}, {}]}, {"episodes": []}]})"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->averageRating, 8.0);
    EXPECT_EQ(title->animeFormat, "SPECIAL");
    EXPECT_EQ(parseMediaTitle(json::parse(R"({"id": "3", "animeFormat": 2})"))->animeFormat, std::nullopt);
    EXPECT_EQ(title->genres, (std::vector<std::string>{"drama", "cooking"}));
    ASSERT_EQ(title->seasons.size(), 2u);
    EXPECT_EQ(title->seasons[0].number, 2);
    EXPECT_EQ(title->seasons[0].episodeCount, 2);
    EXPECT_EQ(title->seasons[1].episodeCount, 3);
    EXPECT_EQ(parseGenres(json::parse(R"([{"slug":"action"},{"name":"x"},{"slug":""}])")).size(), 1u);
}

TEST(LibraryService, RequestsCarryOnlyTheSetFiltersAndEncodedIds) {
    ViewHarness h;
    std::vector<std::string> outcomes;
    // This request stays unanswered until the end of the test, so `outcomes` is empty until then.
    send<std::vector<LibraryEntry>>(h.client, libraryList({}), [&](Result<std::vector<LibraryEntry>> result) {
        outcomes.push_back(result ? std::to_string(result->size()) : result.error().message);
    });
    EXPECT_EQ(h.lastPath(), "/library");
    EXPECT_EQ(h.transport.requests().back().headers.size() > 0, true);
    // The empty middle filter must not appear in the query at all.
    send<std::vector<LibraryEntry>>(h.client, libraryList({"WATCHING", "", "sci_fi"}), [](auto) {});
    EXPECT_EQ(h.lastPath(), "/library?status=WATCHING&genre=sci_fi");
    send<std::vector<MediaTitle>>(h.client, searchTitles("", "", ""), [](auto) {});
    // Without any filter the question mark remains.
    EXPECT_EQ(h.lastPath(), "/media/search?");
    // Two spaces are not an empty search: they are sent, each encoded as "+".
    send<std::vector<MediaTitle>>(h.client, searchTitles("  ", "ANIME", ""), [](auto) {});
    EXPECT_EQ(h.lastPath(), "/media/search?q=++&type=ANIME");
    // Slash and question mark in the id must be encoded, or they would split the path or start a
    // query.
    send<LibraryEntry>(h.client, saveLibraryEntry("a/b?c", json::object()), [](auto) {});
    EXPECT_EQ(h.lastPath(), "/library/a%2Fb%3Fc");
    EXPECT_EQ(h.lastBody(), "{}");
    EXPECT_EQ(h.transport.requests().back().method, "PUT");

    // A successful status with an object instead of a list must reach the callback as an error,
    // although `parseLibraryEntries` alone would turn it into an empty list.
    h.respond("GET", "/library", 200, R"({"not":"a list"})");
    EXPECT_EQ(outcomes, (std::vector<std::string>{"Ungültige Antwort des Servers"}));
}

TEST(LibraryService, AnnouncementCreatesThenSubmitsAndFailsWithTheFailingStep) {
    // Both rounds share the creation step and differ only in how the submission is answered.
    for (bool submitFails : {false, true}) {
        SCOPED_TRACE(submitFails);
        ViewHarness h;
        // Empty means that the callback has not run yet.
        std::optional<std::string> outcome;
        announceSeason(h.client, "12", "2026-05-01", [&](Result<json> result) {
            outcome = result ? "ok " + result->value("kind", "") : result.error().message;
        });
        EXPECT_EQ(h.lastPath(), "/submissions");
        // Compared as parsed JSON, so the order of the members does not matter.
        EXPECT_EQ(json::parse(h.lastBody()),
            json::parse(R"({"targetMediaTitleId":"12","isAnnouncement":true,"announcedDate":"2026-05-01"})"));
        h.respond("POST", "/submissions", 201, R"({"id": 31, "kind": "ANNOUNCEMENT"})");
        // The number 31 from the first answer becomes part of the second path, so the submission
        // can only go out after the creation has succeeded.
        EXPECT_EQ(h.lastPath(), "/submissions/31/submit");
        EXPECT_FALSE(h.transport.requests().back().body);
        // Creation alone must not report success; the caller hears nothing until the submission is
        // answered.
        EXPECT_FALSE(outcome);
        if (submitFails)
            h.respond("POST", "/submissions/31/submit", 403, R"({"message":"Nicht erlaubt"})");
        else
            h.respond("POST", "/submissions/31/submit", 200, R"({"id": 31})");
        // The submission's answer has no "kind", so "ANNOUNCEMENT" proves that the callback
        // receives the record from the creation step. On failure it gets the message of the step
        // that failed.
        EXPECT_EQ(outcome, submitFails ? "Nicht erlaubt" : "ok ANNOUNCEMENT");
    }
}

}
}
