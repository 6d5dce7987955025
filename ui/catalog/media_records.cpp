/*
 * Turns the service's JSON into title and library records and derives the text that views show
 * from them: labels, badge classes, names, descriptions and countdowns. A list parser calls the
 * record parser for each element, and that reads its members through typed helpers, so a malformed
 * element costs only itself and not the list. The constant tables pair service values with label
 * keys; lookups scan them and fall back to the raw value. No function changes shared state, so
 * they can be called in any order.
 */
#include "ui/catalog/media_records.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "ui/core/language_context.h"
#include "ui/service/json_fields.h"

namespace kavrel {

namespace {

using nlohmann::json;

// `watchStatuses` exposes these rows as they stand, so their order is visible to callers. A new
// status with a new colour also needs a row in `kBadgeClasses`, or it is drawn in zinc.
constexpr WatchStatusInfo kWatchStatuses[] = {
    {"PLANNED", "titleDetail.statusPlanned", BadgeColour::Sky},
    {"WATCHING", "titleDetail.statusWatching", BadgeColour::Violet},
    {"COMPLETED", "titleDetail.statusCompleted", BadgeColour::Emerald},
    {"PAUSED", "titleDetail.statusPaused", BadgeColour::Amber},
    {"DROPPED", "titleDetail.statusDropped", BadgeColour::Red},
    {"WAITING_SEASON", "titleDetail.statusWaitingSeason", BadgeColour::Cyan},
    {"SEASON_ANNOUNCED", "titleDetail.statusSeasonAnnounced", BadgeColour::Teal},
    {"CANCELED", "titleDetail.statusCanceled", BadgeColour::Zinc},
    {"REWATCHING", "titleDetail.statusRewatching", BadgeColour::Fuchsia},
    {"NOT_INTERESTED", "titleDetail.statusNotInterested", BadgeColour::ZincDark},
    {"NEW_SEASON_AVAILABLE", "titleDetail.statusNewSeasonAvailable", BadgeColour::Pink},
};

// Searched by colour, not indexed by the enum's value, so the order of the rows carries no
// meaning.
constexpr std::pair<BadgeColour, std::string_view> kBadgeClasses[] = {
    {BadgeColour::Sky, "badge-sky"},
    {BadgeColour::Violet, "badge-violet"},
    {BadgeColour::Emerald, "badge-emerald"},
    {BadgeColour::Amber, "badge-amber"},
    {BadgeColour::Red, "badge-red"},
    {BadgeColour::Cyan, "badge-cyan"},
    {BadgeColour::Teal, "badge-teal"},
    {BadgeColour::Zinc, "badge-zinc"},
    {BadgeColour::ZincDark, "badge-zinc-dark"},
    {BadgeColour::Fuchsia, "badge-fuchsia"},
    {BadgeColour::Pink, "badge-pink"},
};

constexpr TitleTypeInfo kTitleTypes[] = {
    {"ANIME", "library.type.anime"},
    {"SERIES", "library.type.series"},
    {"MOVIE", "library.type.movies"},
};

// A slug is looked up here before its label key is used; `genreLabel` never builds a key from a
// slug it does not find.
constexpr GenreInfo kGenres[] = {
    {"action", "genre.action"},
    {"adventure", "genre.adventure"},
    {"biography", "genre.biography"},
    {"comedy", "genre.comedy"},
    {"crime", "genre.crime"},
    {"documentary", "genre.documentary"},
    {"drama", "genre.drama"},
    {"family", "genre.family"},
    {"fantasy", "genre.fantasy"},
    {"historical", "genre.historical"},
    {"horror", "genre.horror"},
    {"isekai", "genre.isekai"},
    {"mecha", "genre.mecha"},
    {"military", "genre.military"},
    {"music", "genre.music"},
    {"mystery", "genre.mystery"},
    {"psychological", "genre.psychological"},
    {"romance", "genre.romance"},
    {"school", "genre.school"},
    {"sci_fi", "genre.sci_fi"},
    {"slice_of_life", "genre.slice_of_life"},
    {"sports", "genre.sports"},
    {"superhero", "genre.superhero"},
    {"supernatural", "genre.supernatural"},
    {"thriller", "genre.thriller"},
    {"war", "genre.war"},
    {"western", "genre.western"},
    {"adult_fsk18", "genre.adult_fsk18"},
};

// Accepts integers and fractions alike, so 8 reads as 8.0, but not a number inside a string.
std::optional<double> numberField(const json& object, std::string_view key) {
    if (!object.is_object())
        return std::nullopt;
    auto found = object.find(std::string(key));
    if (found == object.end() || !found->is_number())
        return std::nullopt;
    double value = found->get<double>();
    // A json value built in code can hold NaN or infinity; both read as absent, so later
    // arithmetic and formatting see finite values.
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

// The pointer leads into `object` and is valid only as long as that document lives unchanged. Null
// covers a missing member as well as one of another type, and the parsers below treat both as an
// empty list.
const json* arrayField(const json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    auto found = object.find(std::string(key));
    if (found == object.end() || !found->is_array())
        return nullptr;
    return &*found;
}

// An object without a language is kept under an empty one. It can still be picked as the first
// record when the display rules find neither the wanted language nor German.
std::vector<TitleTranslation> parseTranslations(const json& record) {
    std::vector<TitleTranslation> translations;
    const json* list = arrayField(record, "translations");
    if (!list)
        return translations;
    for (const auto& item : *list) {
        if (!item.is_object())
            continue;
        TitleTranslation translation;
        translation.language = stringField(item, "language").value_or("");
        translation.title = stringField(item, "title");
        translation.description = stringField(item, "description");
        translations.push_back(std::move(translation));
    }
    return translations;
}

std::vector<std::string> parseTitleGenres(const json& record) {
    std::vector<std::string> slugs;
    const json* list = arrayField(record, "genres");
    if (!list)
        return slugs;
    for (const auto& item : *list) {
        // {"genre": {"slug": ...}}; a bare genre record or slug is read as well.
        const json* genre = objectField(item, "genre");
        // Once a nested genre record is found, only its slug counts: {"genre": {}} adds nothing,
        // even if the element had a slug of its own.
        std::optional<std::string> slug = genre ? stringField(*genre, "slug") : stringField(item, "slug");
        if (!slug && item.is_string())
            slug = item.get<std::string>();
        if (slug && !slug->empty())
            slugs.push_back(std::move(*slug));
    }
    return slugs;
}

// A season needs a number to be kept. Its episodes are counted by the length of the array without
// looking at the elements, so {"number": 2, "episodes": [{}, {}]} becomes number 2 with 2
// episodes, and a missing array counts as 0. Order and duplicates stay as sent.
SeasonProgress parseSeasons(const json& record) {
    SeasonProgress seasons;
    const json* list = arrayField(record, "seasons");
    if (!list)
        return seasons;
    for (const auto& item : *list) {
        auto number = integerField(item, "number");
        if (!number)
            continue;
        const json* episodes = arrayField(item, "episodes");
        seasons.push_back({*number, episodes ? static_cast<std::int64_t>(episodes->size()) : 0});
    }
    return seasons;
}

// Looks at the language alone, so a record without a title matches too. The description rules
// build on this, the name rules on `firstTitled`; the two can therefore settle on different
// records of one title.
const TitleTranslation* firstWithLanguage(const MediaTitle& title, std::string_view language) {
    for (const auto& translation : title.translations) {
        if (translation.language == language)
            return &translation;
    }
    return nullptr;
}

bool hasTitle(const TitleTranslation* translation) {
    return translation && translation->title && !translation->title->empty();
}

// Passes over untitled records of the language and goes on: with an empty "de" record followed by
// "de" "Angriff", the second is returned. The pointer leads into `title.translations`.
const TitleTranslation* firstTitled(const MediaTitle& title, std::string_view language) {
    for (const auto& translation : title.translations) {
        if (translation.language == language && hasTitle(&translation))
            return &translation;
    }
    return nullptr;
}

// Reads a field of exactly `digits` characters and moves `position` only on success. `from_chars`
// stops at the first character that does not fit, so comparing the end pointer is what rejects
// "3-" as a two-digit field. `out` may already be overwritten on failure; the callers give up
// then.
template <class Number>
bool readNumber(std::string_view text, std::size_t& position, std::size_t digits, Number& out) {
    if (position + digits > text.size())
        return false;
    auto begin = text.data() + position;
    auto [end, error] = std::from_chars(begin, begin + digits, out);
    if (error != std::errc() || end != begin + digits)
        return false;
    position += digits;
    return true;
}

// Consumes the character only when it matches, and fails at the end of the text instead of reading
// past it. The parser's `||` chains rely on this, since each step starts where the previous one
// stopped.
bool expect(std::string_view text, std::size_t& position, char wanted) {
    if (position >= text.size() || text[position] != wanted)
        return false;
    ++position;
    return true;
}

}

// Only the id is required. Other members fall back to an empty string, an empty list, zero or
// absent, so a sparse record still yields a title.
std::optional<MediaTitle> parseMediaTitle(const json& record) {
    auto id = idField(record, "id");
    if (!id)
        return std::nullopt;
    MediaTitle title;
    title.id = std::move(*id);
    title.type = stringField(record, "type").value_or("");
    title.animeFormat = stringField(record, "animeFormat");
    title.originalTitle = stringField(record, "originalTitle").value_or("");
    title.translations = parseTranslations(record);
    title.coverUrl = stringField(record, "coverUrl");
    title.releaseYear = integerField(record, "releaseYear");
    title.studio = stringField(record, "studio");
    title.genres = parseTitleGenres(record);
    title.seasons = parseSeasons(record);
    title.averageRating = numberField(record, "averageRating");
    title.ratingCount = integerField(record, "ratingCount").value_or(0);
    return title;
}

// Fails as a whole if the entry or its title lacks an id, since a card needs both: one for the
// handler, one for the title attribute.
std::optional<LibraryEntry> parseLibraryEntry(const json& record) {
    auto id = idField(record, "id");
    const json* titleRecord = objectField(record, "mediaTitle");
    if (!id || !titleRecord)
        return std::nullopt;
    auto title = parseMediaTitle(*titleRecord);
    if (!title)
        return std::nullopt;
    LibraryEntry entry;
    entry.id = std::move(*id);
    entry.mediaTitle = std::move(*title);
    entry.status = stringField(record, "status").value_or("");
    entry.currentSeason = integerField(record, "currentSeason");
    entry.currentEpisode = integerField(record, "currentEpisode");
    entry.rating = integerField(record, "rating");
    entry.isFavorite = boolField(record, "isFavorite").value_or(false);
    // Whether `ongoingInfo` is set is itself information: the card shows a countdown only when it
    // is. An object without usable members still sets it, with zero new episodes and no date.
    if (const json* ongoing = objectField(record, "ongoingInfo")) {
        OngoingInfo info;
        // Clamping keeps the card's two tests consistent. A count of -3 would otherwise suppress
        // the countdown, which wants exactly 0, and the banner too, which wants more than 0.
        info.newEpisodesForUser = std::max<std::int64_t>(0, integerField(*ongoing, "newEpisodesForUser").value_or(0));
        info.nextEpisodeAt = stringField(*ongoing, "nextEpisodeAt");
        entry.ongoingInfo = std::move(info);
    }
    return entry;
}

// Anything but an array gives an empty vector, the same as an empty list; a caller that must tell
// them apart has to look at the JSON first.
std::vector<MediaTitle> parseMediaTitles(const json& list) {
    std::vector<MediaTitle> titles;
    if (!list.is_array())
        return titles;
    titles.reserve(list.size());
    for (const auto& item : list) {
        if (auto title = parseMediaTitle(item))
            titles.push_back(std::move(*title));
    }
    return titles;
}

std::vector<LibraryEntry> parseLibraryEntries(const json& list) {
    std::vector<LibraryEntry> entries;
    if (!list.is_array())
        return entries;
    entries.reserve(list.size());
    for (const auto& item : list) {
        if (auto entry = parseLibraryEntry(item))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

// Reads the flat form, with the slug directly in each element, whereas a title's genres are
// usually wrapped in a "genre" object.
std::vector<Genre> parseGenres(const json& list) {
    std::vector<Genre> genres;
    if (!list.is_array())
        return genres;
    for (const auto& item : list) {
        auto slug = stringField(item, "slug");
        if (slug && !slug->empty())
            genres.push_back({std::move(*slug)});
    }
    return genres;
}

std::span<const WatchStatusInfo> watchStatuses() {
    return kWatchStatuses;
}

// The comparison is exact, so "watching" is unknown. A returned pointer leads into the constant
// table and stays valid for the whole run.
const WatchStatusInfo* findWatchStatus(std::string_view value) {
    for (const auto& status : kWatchStatuses) {
        if (status.value == value)
            return &status;
    }
    return nullptr;
}

std::string_view badgeClass(BadgeColour colour) {
    for (const auto& [candidate, name] : kBadgeClasses) {
        if (candidate == colour)
            return name;
    }
    // Reached only by a colour without a row in the table.
    return "badge-zinc";
}

std::span<const TitleTypeInfo> titleTypes() {
    return kTitleTypes;
}

std::span<const GenreInfo> genreTable() {
    return kGenres;
}

// "PAUSED" gives the classes "badge badge-amber". An unknown status gets "badge badge-zinc", the
// same look as "CANCELED", and differs only by its text.
StatusBadge statusBadge(std::string_view status, const LanguageContext& language) {
    if (const WatchStatusInfo* known = findWatchStatus(status))
        return {language.t(known->labelKey), "badge " + std::string(badgeClass(known->colour))};
    return {std::string(status), "badge " + std::string(badgeClass(BadgeColour::Zinc))};
}

std::string typeLabel(std::string_view type, const LanguageContext& language) {
    for (const auto& known : kTitleTypes) {
        if (known.value == type)
            return language.t(known.labelKey);
    }
    return std::string(type);
}

std::string genreLabel(std::string_view slug, const LanguageContext& language) {
    for (const auto& known : kGenres) {
        if (known.slug == slug)
            return language.t(known.labelKey);
    }
    return std::string(slug);
}

std::string displayTitle(const MediaTitle& title, std::string_view language, TitleFallback fallback) {
    if (const TitleTranslation* own = firstTitled(title, language))
        return *own->title;
    // The staff rule ends here, before German or the first record is tried; the language asked for
    // has already had its turn.
    if (fallback == TitleFallback::OnlyLanguage)
        return title.originalTitle;
    if (const TitleTranslation* german = firstTitled(title, "de"))
        return *german->title;
    // Only the very first record is tried, not the first one with a title. Asked for "en", an
    // untitled "fr" record before a titled "es" one leads to the original title.
    if (!title.translations.empty() && hasTitle(&title.translations.front()))
        return *title.translations.front().title;
    return title.originalTitle;
}

std::string staffTitleName(const MediaTitle& title) {
    return displayTitle(title, "de", TitleFallback::OnlyLanguage);
}

// Neither title nor description plays a part in the choice. The result points into `title`, so it
// must not be kept beyond the life of that object.
const TitleTranslation* displayTranslation(const MediaTitle& title, std::string_view language) {
    if (const TitleTranslation* own = firstWithLanguage(title, language))
        return own;
    if (const TitleTranslation* german = firstWithLanguage(title, "de"))
        return german;
    return title.translations.empty() ? nullptr : &title.translations.front();
}

std::optional<std::string> pageDescription(const MediaTitle& title, std::string_view language) {
    const TitleTranslation* translation = displayTranslation(title, language);
    // The search does not go on from here: if the chosen record has an empty description, the page
    // has none, even when another language has one.
    if (!translation || !translation->description || translation->description->empty())
        return std::nullopt;
    return translation->description;
}

// Walks the text once from left to right, entering each optional part only while characters
// remain. A date alone means midnight UTC, and a time without a zone is read as UTC.
std::optional<Clock::TimePoint> parseIsoInstant(std::string_view text) {
    // YYYY-MM-DD[THH:MM[:SS[.fff]]][Z|±HH:MM]
    int year = 0;
    unsigned month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    std::size_t position = 0;
    if (!readNumber(text, position, 4, year) || !expect(text, position, '-') || !readNumber(text, position, 2, month) ||
        !expect(text, position, '-') || !readNumber(text, position, 2, day))
        return std::nullopt;
    std::chrono::milliseconds fraction{0};
    std::chrono::minutes offset{0};
    if (position < text.size()) {
        if (text[position] != 'T' && text[position] != 't' && text[position] != ' ')
            return std::nullopt;
        ++position;
        if (!readNumber(text, position, 2, hour) || !expect(text, position, ':') ||
            !readNumber(text, position, 2, minute))
            return std::nullopt;
        if (position < text.size() && text[position] == ':') {
            ++position;
            if (!readNumber(text, position, 2, second))
                return std::nullopt;
            if (position < text.size() && text[position] == '.') {
                ++position;
                // The digits weigh 100, 10 and 1 milliseconds, and after that 0: ".5" gives 500 ms
                // and ".1239" gives 123. Further digits are consumed without effect, so finer
                // fractions still parse.
                int scale = 100;
                std::size_t digits = 0;
                while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
                    fraction += std::chrono::milliseconds((text[position] - '0') * scale);
                    scale /= 10;
                    ++position;
                    ++digits;
                }
                if (digits == 0)
                    return std::nullopt;
            }
        }
        if (position < text.size()) {
            char sign = text[position];
            if (sign == 'Z' || sign == 'z') {
                ++position;
            } else if (sign == '+' || sign == '-') {
                ++position;
                int offsetHours = 0, offsetMinutes = 0;
                if (!readNumber(text, position, 2, offsetHours))
                    return std::nullopt;
                // The colon is optional, so "+0200" reads like "+02:00".
                if (position < text.size() && text[position] == ':')
                    ++position;
                if (!readNumber(text, position, 2, offsetMinutes))
                    return std::nullopt;
                offset = std::chrono::minutes(offsetHours * 60 + offsetMinutes) * (sign == '-' ? -1 : 1);
            } else {
                return std::nullopt;
            }
        }
        // Text left over after the zone makes the whole instant unreadable.
        if (position != text.size())
            return std::nullopt;
    }
    std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
    // `ok` rejects dates the calendar lacks, such as 30 February. Second 60 is allowed for a leap
    // second and runs over into the next minute.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    // The offset is subtracted because local time is ahead of UTC by that much: 13:30 at +02:00 is
    // 11:30 UTC.
    auto time = std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
        std::chrono::seconds(second) + fraction - offset;
    return std::chrono::time_point_cast<Clock::TimePoint::duration>(time);
}

std::string countdownText(const std::optional<std::string>& nextEpisodeAt, Clock::TimePoint now) {
    Clock::TimePoint target{};  // an absent instant is the start of the epoch, long past
    if (nextEpisodeAt) {
        // Unreadable text leaves the target at the epoch, so it takes the same path as an absent
        // one.
        if (auto parsed = parseIsoInstant(*nextEpisodeAt))
            target = *parsed;
    }
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(target - now).count();
    if (remaining <= 0)
        return "…";
    // Integer division drops the started hour: 59 minutes give "0 Std." and 23 hours 59 minutes
    // give "23 Std.".
    std::int64_t hours = remaining / 3'600'000;
    if (hours < 24)
        return std::to_string(hours) + " Std.";
    // At least 1 here, since fewer than 24 hours returned above. 24 to 47 hours are "1 Tag", and
    // 48 hours are "2 Tage".
    std::int64_t days = hours / 24;
    return std::to_string(days) + (days == 1 ? " Tag" : " Tage");
}

}
