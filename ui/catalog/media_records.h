#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ui/loop/clock.h"

namespace kavrel {

class LanguageContext;

// The records in which the service hands out catalogue titles and library entries, the tables that label their
// enumerations, and the display rules every view applies to them. Parsing is tolerant: an identifier may be a
// string or an integer, an optional member of the wrong type reads as absent, a list element without an id is
// left out.

struct TitleTranslation {
    std::string language;
    std::optional<std::string> title;
    std::optional<std::string> description;

    bool operator==(const TitleTranslation&) const = default;
};

// A season as progress tracking sees it: its number and how many episodes it has.
struct SeasonLine {
    std::int64_t number = 0;
    std::int64_t episodeCount = 0;

    bool operator==(const SeasonLine&) const = default;
};

// A title's seasons in the service's order (not necessarily sorted).
using SeasonProgress = std::vector<SeasonLine>;

struct MediaTitle {
    std::string id;
    std::string type;  // "ANIME", "SERIES", "MOVIE", or whatever the service sent
    std::optional<std::string> animeFormat;  // "SERIES", "MOVIE", "SPECIAL", "AMV"; anime only, absent means "SERIES"
    std::string originalTitle;
    std::vector<TitleTranslation> translations;
    std::optional<std::string> coverUrl;
    std::optional<std::int64_t> releaseYear;
    std::optional<std::string> studio;
    std::vector<std::string> genres;  // slugs, in the service's order (full record only)
    SeasonProgress seasons;           // full record only
    std::optional<double> averageRating;
    std::int64_t ratingCount = 0;

    // Anime of every format, series and unknown types have seasons; movies do not.
    bool hasSeasons() const { return type != "MOVIE"; }

    bool operator==(const MediaTitle&) const = default;
};

struct OngoingInfo {
    std::int64_t newEpisodesForUser = 0;
    std::optional<std::string> nextEpisodeAt;  // ISO 8601

    bool operator==(const OngoingInfo&) const = default;
};

struct LibraryEntry {
    std::string id;
    MediaTitle mediaTitle;
    std::string status;
    std::optional<std::int64_t> currentSeason;
    std::optional<std::int64_t> currentEpisode;
    std::optional<std::int64_t> rating;
    bool isFavorite = false;
    std::optional<OngoingInfo> ongoingInfo;

    bool operator==(const LibraryEntry&) const = default;
};

struct Genre {
    std::string slug;

    bool operator==(const Genre&) const = default;
};

// Parsing. A record without an id (or, for an entry, without a title that has one) reads as none.
std::optional<MediaTitle> parseMediaTitle(const nlohmann::json& record);
std::optional<LibraryEntry> parseLibraryEntry(const nlohmann::json& record);
std::vector<MediaTitle> parseMediaTitles(const nlohmann::json& list);
std::vector<LibraryEntry> parseLibraryEntries(const nlohmann::json& list);
std::vector<Genre> parseGenres(const nlohmann::json& list);

// Badge colours of the watch statuses; each has a CSS class "badge-<name>" in the stylesheet.
enum class BadgeColour { Sky, Violet, Emerald, Amber, Red, Cyan, Teal, Zinc, ZincDark, Fuchsia, Pink };

struct WatchStatusInfo {
    std::string_view value;
    std::string_view labelKey;
    BadgeColour colour;
};

// The eleven statuses, in the order of the status choice.
std::span<const WatchStatusInfo> watchStatuses();
const WatchStatusInfo* findWatchStatus(std::string_view value);
std::string_view badgeClass(BadgeColour colour);

struct TitleTypeInfo {
    std::string_view value;
    std::string_view labelKey;
};
std::span<const TitleTypeInfo> titleTypes();

struct GenreInfo {
    std::string_view slug;
    std::string_view labelKey;
};
// The genres the interface knows, in the order of the submission wizard's choice.
std::span<const GenreInfo> genreTable();

// A badge as drawn: its text and its CSS classes.
struct StatusBadge {
    std::string text;
    std::string classes;
};
// The translated label and colour of a status; an unknown status shows its raw text on the zinc badge.
StatusBadge statusBadge(std::string_view status, const LanguageContext& language);
// The translated type label; an unknown type shows its raw value.
std::string typeLabel(std::string_view type, const LanguageContext& language);
// The translated genre label; a slug the table lacks shows as it is.
std::string genreLabel(std::string_view slug, const LanguageContext& language);

// How far the name of a title looks beyond the language asked for before it falls back to the original title.
enum class TitleFallback {
    AnyTranslation,  // then the German translation, then the first one
    OnlyLanguage,    // no further: the staff pages, which work in German, name a title by its German title only
};
// The name a title is shown by, wherever the client shows one: the title of the first translation in `language`
// that has one, then (AnyTranslation) of the first German translation that has one, then of the first translation;
// else the original title. A translation without a title or with an empty one does not count.
std::string displayTitle(const MediaTitle& title, std::string_view language,
    TitleFallback fallback = TitleFallback::AnyTranslation);
// The name the staff pages give a title: its German title, else its original title.
std::string staffTitleName(const MediaTitle& title);
// The translation record whose description the title pages show: the first in `language`, else the first German
// one, else the first; null when there is none.
const TitleTranslation* displayTranslation(const MediaTitle& title, std::string_view language);
// The display translation's description when non-empty.
std::optional<std::string> pageDescription(const MediaTitle& title, std::string_view language);

// "…", "n Std." or "n Tag"/"n Tage" until `nextEpisodeAt`; an absent or unreadable instant counts as past.
std::string countdownText(const std::optional<std::string>& nextEpisodeAt, Clock::TimePoint now);
// An ISO 8601 date-time ("2026-03-01T18:30:00Z", fractions and offsets allowed) as an instant.
std::optional<Clock::TimePoint> parseIsoInstant(std::string_view text);

}
