#pragma once

// The catalogue: titles with translations, genres, seasons and episodes, the rating
// aggregate, and search.

#include "server/common/ids.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace soci {
class session;
}

namespace kavrel::server {

class Database;

struct TitleTranslation {
    std::string language;
    std::string title;
    std::optional<std::string> description;
};

// A title in the form embedded in library entries, search results and group posts.
struct TitleSummary {
    TitleId id;
    std::string type;
    std::optional<std::string> animeFormat;
    std::string originalTitle;
    std::vector<TitleTranslation> translations;
    std::optional<std::string> coverUrl;
    std::optional<std::int64_t> releaseYear;
    std::optional<std::string> studio;
};

// The name of a title as the German interface shows it, in the texts the service writes (notifications, feed
// lines): its German title, else the title of its first translation, else its original title; an empty title
// counts as none.
std::string germanTitleName(const TitleSummary& title);

struct Genre {
    GenreId id;
    std::string slug;
    std::string name;
};

struct TitleSeason {
    std::int64_t number = 0;
    std::vector<std::int64_t> episodeNumbers;
};

// The full record of GET /media/{id}.
struct TitleDetail {
    TitleSummary summary;
    std::vector<Genre> genres;
    // In stored order, which need not be the order of their numbers.
    std::vector<TitleSeason> seasons;
    std::optional<double> averageRating;
    std::int64_t ratingCount = 0;
};

struct NewSeason {
    std::int64_t number = 1;
    std::int64_t episodeCount = 0;
};

struct NewTitle {
    std::string type{};
    std::optional<std::string> animeFormat{};
    std::string originalTitle{};
    std::vector<TitleTranslation> translations{};
    std::optional<std::string> coverUrl{};
    std::optional<std::int64_t> releaseYear{};
    std::optional<std::string> studio{};
    // Slugs of existing genres, in the order to show.
    std::vector<std::string> genreSlugs{};
    // In the order to store and show.
    std::vector<NewSeason> seasons{};
};

// The fields of a title that a change can empty.
enum class TitleField { Description, ReleaseYear, Studio, CoverUrl };

// The fields of a title that a change sets; a field without a value stays as it is. The classification is
// set apart from the rest (setClassification), with what it means for seasons and library entries.
struct TitleChange {
    std::optional<std::string> originalTitle{};
    // The translation in `language` gets the title and description that are set; a language the
    // title has no translation in yet gets a new one (named by the original title when no title
    // is set).
    std::string language = "de";
    std::optional<std::string> title{};
    std::optional<std::string> description{};
    std::optional<std::int64_t> releaseYear{};
    std::optional<std::string> studio{};
    std::optional<std::string> coverUrl{};
    // Replace the title's genres, in this order.
    std::optional<std::vector<std::string>> genreSlugs{};
    // Replace the title's seasons and their episodes. A running season (ongoing mode) that is not among
    // them ends ongoing mode.
    std::optional<std::vector<NewSeason>> seasons{};
    // Emptied; the description is that of the translation in `language`.
    std::vector<TitleField> cleared{};
};

// A genre slug that the catalogue does not have.
struct UnknownGenre {
    std::string slug;
};

struct SearchQuery {
    // Matched case-insensitively against the original title and every translated title;
    // blank matches every title.
    std::string text;
    std::optional<std::string> type;
    std::optional<std::string> genre;
    std::int64_t page = 1;
    std::int64_t pageSize = 20;
};

struct SearchPage {
    std::vector<TitleSummary> items;
    std::int64_t total = 0;
};

// {id, type, animeFormat, originalTitle, translations: [{language, title, description}],
//  coverUrl, releaseYear, studio}; ids as strings, absent values as null.
nlohmann::json titleSummaryJson(const TitleSummary& title);
// The summary with genres [{genre: {id, slug, name}}], seasons [{number, episodes: [{number}]}],
// averageRating and ratingCount.
nlohmann::json titleDetailJson(const TitleDetail& title);
nlohmann::json genreJson(const Genre& genre);

// The summaries of the titles with these ids, in the order of `ids`; unknown ids are left out.
// Runs on the caller's session, two queries per kMaxIdsPerQuery ids.
std::vector<TitleSummary> loadTitleSummaries(soci::session& sql, const std::vector<TitleId>& ids);

// Catalogue writes that are one step of a larger change: they run on the caller's session,
// inside its write transaction. A genre slug that does not exist is answered instead of the
// result, after some rows may have been written: the caller then rolls its transaction back.
std::variant<TitleId, UnknownGenre> insertTitle(soci::session& sql, const NewTitle& title, std::int64_t now);
// The title exists.
std::optional<UnknownGenre> updateTitle(soci::session& sql, TitleId id, const TitleChange& change);
// Records the date ("YYYY-MM-DD") for which a new season of the title is announced; false when
// there is no such title.
bool setAnnouncedDate(soci::session& sql, TitleId id, const std::string& date);

// Whether titles of this classification have seasons: series, and anime in the series format (an
// anime without a format is in the series format). Movies and anime movies, specials and AMVs have none.
bool classificationHasSeasons(std::string_view type, const std::optional<std::string>& animeFormat);

// The classification of a title: its type and, for anime, its format (none reads as "SERIES").
struct TitleClassification {
    std::string type;
    std::optional<std::string> animeFormat;
};

// The title's classification on the caller's session; none when there is no such title.
std::optional<TitleClassification> loadClassification(soci::session& sql, TitleId id);
// Sets the classification of an existing title on the caller's session, inside its write transaction. When the
// new one has no seasons, the title's seasons and their episodes are deleted and its ongoing mode ends; answers how
// many seasons were deleted.
std::int64_t setClassification(soci::session& sql, TitleId id, const TitleClassification& classification);
// Deletes the title on the caller's session, inside its write transaction, and with it everything that refers
// to it (translations, genres, seasons and episodes, library entries, comments, group posts, feed items and the
// submissions about it); notifications about it stay, without their link. Answers how many library entries went
// with it; none when there is no such title.
std::optional<std::int64_t> deleteTitle(soci::session& sql, TitleId id);

class MediaStore {
public:
    explicit MediaStore(Database& database) : m_database(database) {}

    bool exists(TitleId id);
    std::optional<TitleSummary> findSummary(TitleId id);
    std::optional<TitleDetail> find(TitleId id);
    // Ordered by original title, titles whose original title starts with the text first.
    SearchPage search(const SearchQuery& query);
    // In the service's order.
    std::vector<Genre> genres();

    // Stores a title with its translations, genres, seasons and episodes (numbered 1 to the
    // count). Throws std::invalid_argument for a genre slug that does not exist.
    TitleId create(const NewTitle& title);
    // The id of the genre with this slug, added at the end of the list when missing.
    GenreId ensureGenre(const std::string& slug, const std::string& name);
    std::optional<TitleId> findByOriginalTitle(const std::string& type, const std::string& originalTitle);

private:
    Database& m_database;
};

} // namespace kavrel::server
