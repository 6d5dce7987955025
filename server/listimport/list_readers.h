#pragma once

// Readers that turn a watch list uploaded from another tracker (or exported from Kavrel) into entries for the
// user's library. They only read: matching the entries against the catalogue and writing them comes later.
//
// readImportedList finds the format from the content: a gzip file is inflated first (at most
// kMaxInflatedImportBytes), then
//   - MyAnimeList's XML export (<myanimelist> with <anime> elements),
//   - Kavrel's own JSON export (below),
//   - CSV with a header line: columns title, type, year, status, season, episode, rating, favourite, started,
//     finished, mal_id, anilist_id, tmdb_id in any order (only title is required; names case-insensitive;
//     other columns are ignored), separated by commas or semicolons (whichever the header line uses), quoted
//     as in RFC 4180, UTF-8 with or without a byte order mark.
//
// Kavrel's JSON export:
//   {"format": "kavrel-library", "version": 1, "entries": [
//     {"title": "…", "type": "ANIME" | "SERIES" | "MOVIE", "year": 2019, "status": "WATCHING",
//      "currentSeason": 2, "currentEpisode": 5, "rating": 8, "isFavorite": true,
//      "startedOn": "2024-01-31", "finishedOn": "2024-03-01", "ids": {"mal": 1, "anilist": 2, "tmdb": 3}}]}
// Only "title" is required in an entry; members the reader does not know are ignored, so later versions of the
// export may add some without raising the version.
//
// Every refusal is a short German text fit to show the user; when one entry is at fault it starts with the
// line ("Zeile 4: …", CSV) or the entry's number ("Eintrag 4: …", XML and JSON).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kavrel::server {

inline constexpr std::size_t kMaxImportBytes = 20 * 1024 * 1024;
inline constexpr std::size_t kMaxInflatedImportBytes = 100 * 1024 * 1024;
inline constexpr std::size_t kMaxImportEntries = 20'000;
// The longest text of one field, in characters.
inline constexpr std::size_t kMaxImportFieldCharacters = 500;

inline constexpr const char* kTextImportTooLarge = "Die Datei ist zu groß (höchstens 20 MB)";
inline constexpr const char* kTextImportInflatedTooLarge = "Die entpackte Datei ist zu groß (höchstens 100 MB)";
inline constexpr const char* kTextImportBadGzip = "Die gzip-Datei ist beschädigt";
inline constexpr const char* kTextImportEmpty = "Die Datei ist leer";
inline constexpr const char* kTextImportTooManyEntries = "Die Liste hat mehr als 20.000 Einträge";
inline constexpr const char* kTextImportNotMyAnimeList = "Die XML-Datei ist keine MyAnimeList-Liste";
inline constexpr const char* kTextImportEntityDeclared =
    "Die XML-Datei deklariert Entitäten; solche Dateien werden aus Sicherheitsgründen nicht gelesen";
inline constexpr const char* kTextImportNotKavrelList = "Die JSON-Datei ist keine Kavrel-Bibliothek (Version 1)";
inline constexpr const char* kTextImportJsonTooComplex =
    "Die JSON-Datei ist zu tief verschachtelt oder hat zu viele Werte";
inline constexpr const char* kTextImportNoTitleColumn = "Die CSV-Datei hat keine Spalte „title“";

enum class ImportedType { Anime, Series, Movie };

struct ImportedTypeName {
    ImportedType type;
    std::string_view name;
};

// The service's names of the types.
inline constexpr ImportedTypeName kImportedTypeNames[] = {
    {ImportedType::Anime, "ANIME"},
    {ImportedType::Series, "SERIES"},
    {ImportedType::Movie, "MOVIE"},
};

std::string_view importedTypeName(ImportedType type);

struct ImportedEntry {
    // The line (CSV) or the entry's number (XML, JSON) in the file, from 1: what a message to the user names.
    std::size_t line = 0;
    std::string title;
    std::optional<std::int64_t> malId;
    std::optional<std::int64_t> anilistId;
    std::optional<std::int64_t> tmdbId;
    std::optional<ImportedType> type;
    std::optional<int> year;
    // One of the library's statuses (kWatchStatuses); PLANNED when the file names none.
    std::string status = "PLANNED";
    std::optional<int> season;
    std::optional<int> episode;
    // 1 to 10.
    std::optional<int> rating;
    bool isFavorite = false;
    // "YYYY-MM-DD".
    std::optional<std::string> startedOn;
    std::optional<std::string> finishedOn;

    bool operator==(const ImportedEntry&) const = default;
};

struct ImportRefusal {
    // The line or entry at fault; 0 when the file as a whole is.
    std::size_t line = 0;
    std::string message;
};

using ImportedList = std::variant<std::vector<ImportedEntry>, ImportRefusal>;

// The entries of an uploaded file, whatever its format.
ImportedList readImportedList(std::string_view file);

// The readers of each format, for content known to be in it (uncompressed, at most kMaxInflatedImportBytes).
ImportedList readMyAnimeListXml(std::string_view xml);
ImportedList readCsvList(std::string_view csv);
ImportedList readKavrelJson(std::string_view json);

// The entries in Kavrel's JSON export and as CSV with every column above; their readers give the same entries
// back (with the line each is written on).
std::string writeKavrelJson(const std::vector<ImportedEntry>& entries);
std::string writeCsvList(const std::vector<ImportedEntry>& entries);

} // namespace kavrel::server
