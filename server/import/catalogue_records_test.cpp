/*
 * Feeds hand-written JSON and strings to the converters and compares the results, without any
 * network. The tests cover genre mapping, description clean-up, records of the wrong shape and the
 * seasons of each kind of title. Most go through a table of cases, with a label or the input
 * printed on failure.
 */
#include "server/import/catalogue_records.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavrel::server {
namespace {

using nlohmann::json;

// The cases also fix the order of the slugs and the removal of repeats: "Science Fiction" adds
// nothing after "Sci-Fi & Fantasy". The last case shows that matching depends on case.
TEST(CatalogueRecords, GenresMapOntoSlugsAndUnknownOnesAreDropped) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> slugs;
    };
    const Case cases[] = {
        {{"Action", "Sci-Fi", "Mecha", "Ecchi"}, {"action", "sci_fi", "mecha"}},
        {{"Slice of Life", "Mahou Shoujo", "Hentai"}, {"slice_of_life", "adult_fsk18"}},
        {{"Action & Adventure", "Crime", "Reality"}, {"action", "adventure", "crime"}},
        {{"Sci-Fi & Fantasy", "Kids", "Science Fiction"}, {"sci_fi", "fantasy"}},
        {{"History", "War & Politics", "TV Movie", "Animation"}, {"historical", "war"}},
        {{"action", "ACTION", ""}, {}},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(genreSlugs(testCase.names), testCase.slugs) << testCase.names.size();
}

// The first case has two tags and one raw line break but expects two breaks, as the one after a
// tag is swallowed. In the second the decoded "<b>" must survive as text, and "cut <i" loses both
// the open tag and the space before it.
TEST(CatalogueRecords, DescriptionsLoseTheirMarkupButKeepTheirLines) {
    struct Case {
        const char* html;
        const char* plain;
    };
    const Case cases[] = {
        {"One.<br><br>\n<i>(Source: X)</i>", "One.\n\n(Source: X)"},
        {"Tom &amp; Jerry&#039;s &lt;b&gt; day", "Tom & Jerry's <b> day"},
        {"<b>bold</b> <BR/>next", "bold \nnext"},
        {"cut <i", "cut"},
        {"", ""},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(plainDescription(testCase.html), testCase.plain) << testCase.html;
}

TEST(CatalogueRecords, RecordsOfTheWrongShapeAreSkippedOrUnusable) {
    // Only the third entry survives: the first has its id as text, the second has no title and the
    // last is no object. The third loses its text episodes and its negative year but is kept.
    const json results = {{"data",
        {{"Page",
            {{"media",
                {
                    {{"id", "7"}, {"title", {{"romaji", "Text id"}}}},
                    {{"id", 8}, {"title", {{"romaji", nullptr}, {"english", nullptr}}}},
                    {{"id", 9}, {"title", {{"romaji", "Kept"}}}, {"episodes", "12"}, {"startDate", {{"year", -3}}}},
                    42,
                }}}}}}};
    const auto converted = anilistResults(results);
    ASSERT_EQ(converted.size(), 1u);
    EXPECT_EQ(converted[0], (json{{"anilistId", 9}, {"title", "Kept"}, {"originalTitle", "Kept"}, {"format", ""}}));

    const json unusable[] = {json(), json::array(), json{{"data", nullptr}}, json{{"data", {{"Media", {{"id", 1}}}}}}};
    for (const auto& answer : unusable)
        EXPECT_FALSE(anilistDetail(answer)) << answer.dump();
    EXPECT_EQ(anilistResults(json{{"data", {{"Page", {{"media", "none"}}}}}}), json::array());
    // One record lacks the name, the other the id, so neither is converted. Below, a film's
    // "title" does not count when the record is read as a series.
    EXPECT_EQ(tmdbResults(json{{"results", {{{"id", 1}}, {{"name", "no id"}}}}}, TmdbKind::Series, "x"), json::array());
    EXPECT_FALSE(tmdbDetail(json{{"id", 1}, {"title", "A film"}}, TmdbKind::Series, "x"));
}

TEST(CatalogueRecords, SeasonsFollowTheKindOfTitle) {
    struct Case {
        const char* name;
        std::optional<json> detail;
        json seasons;
    };
    // For a series, season 0 is left out, season 2 gets 0 episodes for want of a count, and the
    // season numbered with the text "3" is skipped.
    const json tvSeasons = {{{"season_number", 0}, {"episode_count", 3}}, {{"season_number", 1}, {"episode_count", 10}},
        {{"season_number", 2}}, {{"season_number", "3"}, {"episode_count", 1}}};
    const Case cases[] = {
        {"anime series",
            anilistDetail(
                {{"data", {{"Media", {{"id", 1}, {"title", {{"romaji", "A"}}}, {"episodes", 12}, {"format", "TV"}}}}}}),
            {{{"number", 1}, {"episodeCount", 12}}}},
        {"anime still airing",
            anilistDetail({{"data", {{"Media", {{"id", 1}, {"title", {{"romaji", "A"}}}, {"episodes", nullptr}}}}}}),
            {{{"number", 1}, {"episodeCount", 0}}}},
        {"anime film",
            anilistDetail({{"data",
                {{"Media", {{"id", 1}, {"title", {{"romaji", "A"}}}, {"episodes", 1}, {"format", "MOVIE"}}}}}}),
            json::array()},
        {"series", tmdbDetail({{"id", 1}, {"name", "S"}, {"seasons", tvSeasons}}, TmdbKind::Series, "x"),
            {{{"number", 1}, {"episodeCount", 10}}, {{"number", 2}, {"episodeCount", 0}}}},
        {"film", tmdbDetail({{"id", 1}, {"title", "F"}, {"seasons", tvSeasons}}, TmdbKind::Movie, "x"), json::array()},
    };
    for (const auto& testCase : cases) {
        // Must come before the lookups, which dereference the optional; a failure here ends the
        // test.
        ASSERT_TRUE(testCase.detail) << testCase.name;
        EXPECT_EQ((*testCase.detail)["seasons"], testCase.seasons) << testCase.name;
        EXPECT_EQ((*testCase.detail)["language"], kCatalogueLanguage) << testCase.name;
    }
}

} // namespace
} // namespace kavrel::server
