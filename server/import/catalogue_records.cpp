/*
 * Builds the import records from AniList and TMDB answers that are already parsed, a list for a
 * search and one object for a detail. Members are read through member and memberPath, and text,
 * number and arrayAt turn a missing or mistyped one into an empty optional or an empty array, so
 * the builders only decide which fields are required. Both AniList functions start from
 * anilistResult, while the TMDB ones choose member names by kind. Genres run through genreNames
 * and genreSlugs, AniList descriptions through plainDescription. The answers are only read, and no
 * mutable state is shared between calls.
 */
#include "server/import/catalogue_records.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <utility>

namespace kavrel::server {

namespace {

using nlohmann::json;

struct TmdbKindName {
    TmdbKind kind;
    const char* name;
};

// Read in both directions, by tmdbKindName and tmdbKindFromName, so a new kind needs just one row
// here. Without a row its name would be an empty string.
constexpr TmdbKindName kTmdbKindNames[] = {
    {TmdbKind::Series, "tv"},
    {TmdbKind::Movie, "movie"},
};

// One row of the genre mapping. The name is compared exactly, case included.
struct GenreName {
    const char* name;
    const char* slug;
};

// AniList's genres and TMDB's (English) genre names; a name listed twice gives two slugs.
// Genres of either catalogue that the service does not know (Ecchi, Mahou Shoujo, Animation,
// Kids, News, Reality, Soap, Talk, TV Movie) are missing on purpose.
constexpr GenreName kGenreNames[] = {
    {"Action", "action"},
    {"Adventure", "adventure"},
    {"Action & Adventure", "action"},
    {"Action & Adventure", "adventure"},
    {"Comedy", "comedy"},
    {"Crime", "crime"},
    {"Documentary", "documentary"},
    {"Drama", "drama"},
    {"Family", "family"},
    {"Fantasy", "fantasy"},
    {"History", "historical"},
    {"Horror", "horror"},
    {"Mecha", "mecha"},
    {"Music", "music"},
    {"Mystery", "mystery"},
    {"Psychological", "psychological"},
    {"Romance", "romance"},
    {"Sci-Fi", "sci_fi"},
    {"Science Fiction", "sci_fi"},
    {"Sci-Fi & Fantasy", "sci_fi"},
    {"Sci-Fi & Fantasy", "fantasy"},
    {"Slice of Life", "slice_of_life"},
    {"Sports", "sports"},
    {"Supernatural", "supernatural"},
    {"Thriller", "thriller"},
    {"War", "war"},
    {"War & Politics", "war"},
    {"Western", "western"},
    {"Hentai", "adult_fsk18"},
};

// The pointer leads into the object and lives only as long as it does. A member that is present
// but null gives a pointer to a JSON null, not nullptr, so the type must still be checked
// afterwards.
const json* member(const json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Walks down one key at a time. For {"title", "romaji"} a null title ends the walk at the second
// key, because member finds nothing in a value that is not an object.
const json* memberPath(const json& object, std::initializer_list<const char*> keys) {
    const json* current = &object;
    for (const auto* key : keys) {
        current = member(*current, key);
        if (!current)
            return nullptr;
    }
    return current;
}

std::optional<std::string> text(const json& object, std::initializer_list<const char*> keys) {
    const auto* value = memberPath(object, keys);
    // An empty string counts as missing too, so a film with an empty original_title falls back to
    // its title. The type test has to come before get_ref, which throws on any other type.
    if (!value || !value->is_string() || value->get_ref<const std::string&>().empty())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::int64_t> number(const json& object, std::initializer_list<const char*> keys) {
    const auto* value = memberPath(object, keys);
    // A count sent as the text "12" or as 12.5 is missing here; nothing is parsed or rounded.
    if (!value || !value->is_number_integer())
        return std::nullopt;
    const auto result = value->get<std::int64_t>();
    // Keeps 0 to 1,000,000,000. An unsigned value too large for int64 turns negative in the
    // conversion above and is refused here as well.
    if (result < 0 || result > 1'000'000'000)
        return std::nullopt;
    return result;
}

// "2023-04-07" -> 2023.
std::optional<std::int64_t> yearOfDate(const std::optional<std::string>& date) {
    // The size test guards begin() + 4, and the digit test keeps stoll from throwing. Only the
    // first four characters matter, so "2023" alone is enough.
    if (!date || date->size() < 4
        || !std::all_of(date->begin(), date->begin() + 4, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoll(date->substr(0, 4));
}

// An absent value leaves the key out of the record altogether instead of writing null.
void setIfPresent(json& record, const char* key, const std::optional<std::string>& value) {
    if (value)
        record[key] = *value;
}

void setIfPresent(json& record, const char* key, const std::optional<std::int64_t>& value) {
    if (value)
        record[key] = *value;
}

// TMDB lists genres as objects with a name, AniList as plain strings; areObjects says which form
// to expect. Entries of the other form are skipped and the order is kept.
std::vector<std::string> genreNames(const json& record, bool areObjects) {
    std::vector<std::string> names;
    const auto* list = member(record, "genres");
    if (!list || !list->is_array())
        return names;
    for (const auto& genre : *list) {
        if (areObjects) {
            if (auto name = text(genre, {"name"}))
                names.push_back(std::move(*name));
        } else if (genre.is_string()) {
            names.push_back(genre.get<std::string>());
        }
    }
    return names;
}

// Lets callers loop without a null check. The result refers either into the given object, which
// must outlive the loop, or to the shared empty array, which is static so that the reference stays
// valid.
const json& arrayAt(const json& object, std::initializer_list<const char*> keys) {
    static const json kEmpty = json::array();
    const auto* value = memberPath(object, keys);
    return value && value->is_array() ? *value : kEmpty;
}

// Entries without a usable name are passed over, so the result is the first named entry, not
// necessarily the first one.
std::optional<std::string> firstName(const json& list) {
    for (const auto& entry : list)
        if (auto name = text(entry, {"name"}))
            return name;
    return std::nullopt;
}

// Shared by search and detail, so both refuse the same media: those without a usable id, or with
// neither a romaji nor an English title.
std::optional<json> anilistResult(const json& media) {
    const auto id = number(media, {"id"});
    const auto romaji = text(media, {"title", "romaji"});
    const auto english = text(media, {"title", "english"});
    if (!id || (!romaji && !english))
        return std::nullopt;
    json result{{"anilistId", *id}, {"title", english.value_or(*romaji)}, {"originalTitle", romaji.value_or(*english)},
        {"format", text(media, {"format"}).value_or("")}};
    setIfPresent(result, "coverImageUrl", text(media, {"coverImage", "large"}));
    setIfPresent(result, "releaseYear", number(media, {"startDate", "year"}));
    setIfPresent(result, "episodes", number(media, {"episodes"}));
    return result;
}

std::optional<std::string> posterUrl(const json& record, const std::string& imageBase) {
    const auto path = text(record, {"poster_path"});
    // The path is appended directly, so it has to bring the separating slash: base "x" and path
    // "/a.jpg" give "x/a.jpg". The base needs no slash at its end.
    if (!path || path->front() != '/')
        return std::nullopt;
    return imageBase + *path;
}

} // namespace

const char* tmdbKindName(TmdbKind kind) {
    for (const auto& entry : kTmdbKindNames)
        if (entry.kind == kind)
            return entry.name;
    return "";
}

std::optional<TmdbKind> tmdbKindFromName(std::string_view name) {
    for (const auto& entry : kTmdbKindNames)
        if (name == entry.name)
            return entry.kind;
    return std::nullopt;
}

std::vector<std::string> genreSlugs(const std::vector<std::string>& names) {
    std::vector<std::string> slugs;
    // The inner loop does not stop at a match, because a name may have two rows. "Sci-Fi &
    // Fantasy" followed by "Science Fiction" gives sci_fi and fantasy; the second name adds
    // nothing, since sci_fi is already there.
    for (const auto& name : names)
        for (const auto& entry : kGenreNames)
            if (name == entry.name && std::find(slugs.begin(), slugs.end(), entry.slug) == slugs.end())
                slugs.emplace_back(entry.slug);
    return slugs;
}

// Works in a single pass and never reads its own output again, so decoded characters cannot form a
// new tag or entity: "&amp;lt;" becomes "&lt;", not "<".
std::string plainDescription(std::string_view html) {
    struct Entity {
        std::string_view name;
        const char* text;
    };
    constexpr Entity kEntities[] = {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#039;", "'"},
        {"&#39;", "'"}, {"&nbsp;", " "}};
    std::string plain;
    for (std::size_t index = 0; index < html.size();) {
        // Every '<' is taken as the start of a tag. If no '>' follows, the rest of the text is
        // dropped.
        if (html[index] == '<') {
            const auto end = html.find('>', index);
            if (end == std::string_view::npos)
                break;
            auto tag = std::string(html.substr(index + 1, end - index - 1));
            // The lambda takes unsigned char because tolower is undefined for negative values,
            // which a plain char may hold in UTF-8 text.
            std::transform(tag.begin(), tag.end(), tag.begin(),
                [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // The prefix test covers "br", "br/" and "br /". Any other tag, closing ones included,
            // leaves nothing behind.
            if (tag.starts_with("br"))
                plain += '\n';
            index = end + 1;
            continue;
        }
        // An '&' that begins none of the listed entities falls through and is copied like any
        // other character.
        if (html[index] == '&') {
            const auto entity = std::find_if(std::begin(kEntities), std::end(kEntities),
                [&](const Entity& candidate) { return html.substr(index).starts_with(candidate.name); });
            if (entity != std::end(kEntities)) {
                plain += entity->text;
                index += entity->name.size();
                continue;
            }
        }
        // AniList sends "<br>\n": the tag already gave the line break.
        if (html[index] == '\n' && index > 0 && html[index - 1] == '>' && !plain.empty() && plain.back() == '\n') {
            ++index;
            continue;
        }
        plain += html[index++];
    }
    // Only the end is trimmed; spaces and line breaks at the start stay.
    while (!plain.empty() && (plain.back() == '\n' || plain.back() == ' '))
        plain.pop_back();
    return plain;
}

// Unusable media are left out silently, so the list can be shorter than the answer's. An answer of
// another shape gives an empty array.
json anilistResults(const json& answer) {
    auto results = json::array();
    for (const auto& media : arrayAt(answer, {"data", "Page", "media"}))
        if (auto result = anilistResult(media))
            results.push_back(std::move(*result));
    return results;
}

std::optional<json> anilistDetail(const json& answer) {
    const auto* media = memberPath(answer, {"data", "Media"});
    if (!media)
        return std::nullopt;
    // The lookups in the const result below need keys that exist; anilistResult sets title and
    // originalTitle in each record it returns.
    const auto result = anilistResult(*media);
    if (!result)
        return std::nullopt;
    json detail{{"type", "ANIME"}, {"originalTitle", (*result)["originalTitle"]}, {"language", kCatalogueLanguage},
        {"title", (*result)["title"]}, {"description", plainDescription(text(*media, {"description"}).value_or(""))},
        {"genres", genreSlugs(genreNames(*media, false))}, {"seasons", json::array()}};
    setIfPresent(detail, "releaseYear", number(*media, {"startDate", "year"}));
    setIfPresent(detail, "studio", firstName(arrayAt(*media, {"studios", "nodes"})));
    setIfPresent(detail, "coverImageUrl", text(*media, {"coverImage", "large"}));
    // Every anime but a film is one season here; AniList keeps later seasons as titles of their own.
    if (text(*media, {"format"}) != "MOVIE")
        detail["seasons"].push_back({{"number", 1}, {"episodeCount", number(*media, {"episodes"}).value_or(0)}});
    return detail;
}

json tmdbResults(const json& answer, TmdbKind kind, const std::string& imageBase) {
    auto results = json::array();
    // Films carry title, original_title and release_date, series name, original_name and
    // first_air_date. A record read with the wrong kind therefore has no title and is skipped.
    const bool isMovie = kind == TmdbKind::Movie;
    for (const auto& record : arrayAt(answer, {"results"})) {
        const auto id = number(record, {"id"});
        const auto title = text(record, {isMovie ? "title" : "name"});
        if (!id || !title)
            continue;
        json result{{"tmdbType", tmdbKindName(kind)}, {"externalId", *id}, {"title", *title},
            {"originalTitle", text(record, {isMovie ? "original_title" : "original_name"}).value_or(*title)}};
        setIfPresent(result, "coverImageUrl", posterUrl(record, imageBase));
        setIfPresent(result, "releaseYear", yearOfDate(text(record, {isMovie ? "release_date" : "first_air_date"})));
        results.push_back(std::move(result));
    }
    return results;
}

std::optional<json> tmdbDetail(const json& answer, TmdbKind kind, const std::string& imageBase) {
    const bool isMovie = kind == TmdbKind::Movie;
    const auto title = text(answer, {isMovie ? "title" : "name"});
    // The id is required although it is not copied into the detail.
    if (!number(answer, {"id"}) || !title)
        return std::nullopt;
    json detail{{"type", isMovie ? "MOVIE" : "SERIES"},
        {"originalTitle", text(answer, {isMovie ? "original_title" : "original_name"}).value_or(*title)},
        {"language", kCatalogueLanguage}, {"title", *title}, {"description", text(answer, {"overview"}).value_or("")},
        {"genres", genreSlugs(genreNames(answer, true))}, {"seasons", json::array()}};
    setIfPresent(detail, "releaseYear", yearOfDate(text(answer, {isMovie ? "release_date" : "first_air_date"})));
    // The first named production company wins. Only a series without one falls back to its
    // networks; a film then has no studio key.
    auto studio = firstName(arrayAt(answer, {"production_companies"}));
    if (!studio && !isMovie)
        studio = firstName(arrayAt(answer, {"networks"}));
    setIfPresent(detail, "studio", studio);
    setIfPresent(detail, "coverImageUrl", posterUrl(answer, imageBase));
    // A film keeps the empty seasons array from above, even when the answer lists seasons.
    if (!isMovie) {
        // Season 0 holds TMDB's specials; the catalogue counts seasons from 1.
        for (const auto& season : arrayAt(answer, {"seasons"})) {
            // A season without a readable number is skipped, while one without a readable episode
            // count is kept with 0.
            const auto seasonNumber = number(season, {"season_number"});
            if (seasonNumber && *seasonNumber >= 1)
                detail["seasons"].push_back(
                    {{"number", *seasonNumber}, {"episodeCount", number(season, {"episode_count"}).value_or(0)}});
        }
    }
    return detail;
}

} // namespace kavrel::server
