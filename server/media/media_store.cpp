/*
 * Stores and reads catalogue titles with their translations, genres and seasons through SOCI, and
 * turns them into JSON. Lookups by id and search both end in loadTitleSummaries; find adds genres,
 * seasons and ratings to its result. The free functions that write work on the caller's session
 * and open no transaction, so a caller who needs all or nothing must wrap them, as create does
 * with insertTitle. The columns search_text and sort_key are derived from the titles and must be
 * computed again after each change to a title, or search works on old text.
 */
#include "server/media/media_store.h"

#include "server/common/time.h"
#include "server/db/bound_query.h"
#include "server/db/database.h"
#include "server/media/search_text.h"
#include "server/media/title_filter_sql.h"
#include "server/common/watch_status.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>
#include <unordered_map>

namespace kavrel::server {

namespace {

// An absent value becomes an explicit null, so the key stays in the answer.
nlohmann::json optionalJson(const std::optional<std::string>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Adds the titles of one slice to the map in two queries: first the title rows, then all their
// translations, matched by title id. This avoids a query per title. An id without a row simply
// gets no entry.
void loadSummarySlice(
    soci::session& sql, std::span<const TitleId> ids, std::unordered_map<TitleId, TitleSummary>& found) {
    {
        BoundQuery query;
        query << "SELECT id, type, anime_format, original_title, release_year, studio, cover_url "
                 "FROM media_titles WHERE id IN ("
              << query.bindEach(ids) << ")";
        // SOCI writes each fetched row into this one buffer, which is then copied into the map.
        // Its translations are never filled here, so each copy starts with an empty list.
        TitleSummary row;
        soci::statement statement(sql);
        query.exchangeInto(statement);
        // Columns are bound by position, so these calls must follow the order of the SELECT list.
        statement.exchange(soci::into(row.id));
        statement.exchange(soci::into(row.type));
        statement.exchange(soci::into(row.animeFormat));
        statement.exchange(soci::into(row.originalTitle));
        statement.exchange(soci::into(row.releaseYear));
        statement.exchange(soci::into(row.studio));
        statement.exchange(soci::into(row.coverUrl));
        query.execute(statement);
        while (statement.fetch())
            found[row.id] = row;
    }
    BoundQuery query;
    // Sorting by position puts the translations into each summary in their stored order, which
    // germanTitleName relies on when it takes the first one.
    query << "SELECT media_title_id, language, title, description FROM title_translations "
             "WHERE media_title_id IN ("
          << query.bindEach(ids) << ") ORDER BY media_title_id, position";
    TitleId titleId;
    TitleTranslation translation;
    soci::statement statement(sql);
    query.exchangeInto(statement);
    statement.exchange(soci::into(titleId));
    statement.exchange(soci::into(translation.language));
    statement.exchange(soci::into(translation.title));
    statement.exchange(soci::into(translation.description));
    query.execute(statement);
    while (statement.fetch()) {
        // Looked up with find because the [] operator would create an otherwise empty summary for
        // a title the first query did not return.
        const auto summary = found.find(titleId);
        if (summary != found.end())
            summary->second.translations.push_back(translation);
    }
}

} // namespace

nlohmann::json titleSummaryJson(const TitleSummary& title) {
    // Starting from array() makes a title without translations answer [] rather than null.
    auto translations = nlohmann::json::array();
    for (const auto& translation : title.translations)
        translations.push_back({{"language", translation.language}, {"title", translation.title},
            {"description", optionalJson(translation.description)}});
    return {
        {"id", title.id},
        {"type", title.type},
        {"animeFormat", optionalJson(title.animeFormat)},
        {"originalTitle", title.originalTitle},
        {"translations", std::move(translations)},
        {"coverUrl", optionalJson(title.coverUrl)},
        {"releaseYear", title.releaseYear ? nlohmann::json(*title.releaseYear) : nlohmann::json(nullptr)},
        {"studio", optionalJson(title.studio)},
    };
}

// Tries a non-empty German title, then the first translation, then the original title. Later
// translations are never used: with "de" empty in first place and "en" filled in second, the loop
// skips "de", the first translation is empty, and the original title is returned.
std::string germanTitleName(const TitleSummary& title) {
    for (const auto& translation : title.translations)
        if (translation.language == "de" && !translation.title.empty())
            return translation.title;
    if (!title.translations.empty() && !title.translations.front().title.empty())
        return title.translations.front().title;
    return title.originalTitle;
}

// Extends the summary's JSON with four more keys, so a change to titleSummaryJson shows up here as
// well. The order of genres and seasons is kept, and a season without episodes gets an empty
// array.
nlohmann::json titleDetailJson(const TitleDetail& title) {
    auto json = titleSummaryJson(title.summary);
    auto genres = nlohmann::json::array();
    // The doubled braces make an object with the single key "genre" around each genre.
    for (const auto& genre : title.genres)
        genres.push_back({{"genre", genreJson(genre)}});
    auto seasons = nlohmann::json::array();
    for (const auto& season : title.seasons) {
        auto episodes = nlohmann::json::array();
        for (const auto number : season.episodeNumbers)
            episodes.push_back({{"number", number}});
        seasons.push_back({{"number", season.number}, {"episodes", std::move(episodes)}});
    }
    json["genres"] = std::move(genres);
    json["seasons"] = std::move(seasons);
    json["averageRating"] = title.averageRating ? nlohmann::json(*title.averageRating) : nlohmann::json(nullptr);
    json["ratingCount"] = title.ratingCount;
    return json;
}

nlohmann::json genreJson(const Genre& genre) {
    return {{"id", genre.id}, {"slug", genre.slug}, {"name", genre.name}};
}

// Returns the summaries in the order of the ids, whatever order the database answers in. Ids
// without a title are left out, so the result can be shorter than the input and must not be
// matched to it by index. For the ids 7, 3, 7 with no title 3, the result is title 7 twice.
std::vector<TitleSummary> loadTitleSummaries(soci::session& sql, const std::vector<TitleId>& ids) {
    std::unordered_map<TitleId, TitleSummary> found;
    forEachIdSlice(ids, [&](std::span<const TitleId> slice) { loadSummarySlice(sql, slice, found); });
    std::vector<TitleSummary> summaries;
    summaries.reserve(ids.size());
    for (const auto id : ids) {
        const auto summary = found.find(id);
        // Copied, not moved, because a repeated id would otherwise find an emptied summary the
        // second time.
        if (summary != found.end())
            summaries.push_back(summary->second);
    }
    return summaries;
}

bool MediaStore::exists(TitleId id) {
    auto sql = m_database.session();
    TitleId found;
    *sql << "SELECT id FROM media_titles WHERE id = :id", soci::use(id), soci::into(found);
    // The value read is not needed; got_data tells whether there was a row.
    return sql->got_data();
}

std::optional<TitleSummary> MediaStore::findSummary(TitleId id) {
    auto sql = m_database.session();
    auto summaries = loadTitleSummaries(*sql, {id});
    if (summaries.empty())
        return std::nullopt;
    return std::move(summaries.front());
}

// Loads the summary first and stops there if the title does not exist, then collects genres,
// seasons with episodes, and ratings in three further queries on the same session.
std::optional<TitleDetail> MediaStore::find(TitleId id) {
    auto sql = m_database.session();
    auto summaries = loadTitleSummaries(*sql, {id});
    if (summaries.empty())
        return std::nullopt;
    TitleDetail detail;
    detail.summary = std::move(summaries.front());

    {
        Genre genre;
        // The title's own genre order comes first; the position in the genre table only decides
        // between equal positions.
        soci::statement statement = (sql->prepare << "SELECT g.id, g.slug, g.name FROM title_genres tg "
                                                     "JOIN genres g ON g.id = tg.genre_id "
                                                     "WHERE tg.media_title_id = :id ORDER BY tg.position, g.position",
            soci::use(id), soci::into(genre.id), soci::into(genre.slug), soci::into(genre.name));
        statement.execute();
        while (statement.fetch())
            detail.genres.push_back(genre);
    }
    {
        // One row per episode, or one row with a null episode for a season without episodes.
        std::int64_t seasonId = 0, number = 0;
        // Must be optional: SOCI throws when it fetches a null into a plain variable, and a season
        // without episodes yields a null here.
        std::optional<std::int64_t> episode;
        // The rows of one season must follow each other for the loop below to group them. The
        // season id in the ordering ensures that even if two seasons share a position.
        soci::statement statement = (sql->prepare << "SELECT s.id, s.number, e.number FROM title_seasons s "
                                                     "LEFT JOIN title_episodes e ON e.season_id = s.id "
                                                     "WHERE s.media_title_id = :id ORDER BY s.position, s.id, e.number",
            soci::use(id), soci::into(seasonId), soci::into(number), soci::into(episode));
        statement.execute();
        std::int64_t lastSeasonId = 0;
        while (statement.fetch()) {
            // A changed season id starts a new season; the empty check covers the first row. The
            // rows (id 5, number 2, episode 1), (5, 2, 2), (6, 1, null) become season 2 with
            // episodes 1 and 2, and season 1 with none.
            if (detail.seasons.empty() || seasonId != lastSeasonId) {
                detail.seasons.push_back({number, {}});
                lastSeasonId = seasonId;
            }
            if (episode)
                detail.seasons.back().episodeNumbers.push_back(*episode);
        }
    }
    // AVG over no rows is null, which needs the optional. The cast makes the average a
    // floating-point number, so the ratings 7 and 10 give 8.5.
    std::optional<double> average;
    *sql << "SELECT AVG(CAST(rating AS DOUBLE PRECISION)), COUNT(rating) FROM library_entries "
            "WHERE media_title_id = :id AND rating IS NOT NULL",
        soci::use(id), soci::into(average), soci::into(detail.ratingCount);
    if (detail.ratingCount > 0)
        detail.averageRating = average;
    return detail;
}

// Runs two queries with the same conditions, one for the total and one for the ids of the page,
// and then loads the summaries for those ids. The page counts from 1 and is not checked here, nor
// is the page size; the caller must have bounded both.
SearchPage MediaStore::search(const SearchQuery& search) {
    // The stored columns are folded with the same function, so folding the text too makes the
    // comparison independent of case.
    const auto folded = foldCase(search.text);
    // Only the space character counts as blank. An empty text and one of blanks alone both mean
    // that no text condition is added.
    const bool hasText = folded.find_first_not_of(' ') != std::string::npos;
    // Leading and trailing blanks do not narrow the search.
    const auto first = folded.find_first_not_of(' ');
    // For "  wolf " the first letter is at 2 and the last at 5, so 5 - 2 + 1 = 4 characters
    // remain. Without hasText, the start would be npos and substr would throw.
    const auto trimmed = hasText ? folded.substr(first, folded.find_last_not_of(' ') - first + 1) : std::string();

    // Shared by both queries so that the total always counts the same titles that are paged
    // through. The condition 1 = 1 lets each filter begin with AND, however many follow.
    auto filtered = [&](BoundQuery& query) {
        query << " FROM media_titles m WHERE 1 = 1";
        if (hasText)
            query << " AND m.search_text LIKE " << query.bind(containsPattern(trimmed)) << " ESCAPE '\\'";
        addTitleFilters(query, search.type, search.genre);
    };

    auto sql = m_database.session();
    SearchPage page;
    {
        // The count ignores page and page size, so a page past the end still answers the full
        // total with no items.
        BoundQuery query;
        query << "SELECT COUNT(*)";
        filtered(query);
        soci::statement statement(*sql);
        query.exchangeInto(statement);
        statement.exchange(soci::into(page.total));
        // The count is always a single row and is read at once, so no fetch loop follows.
        query.execute(statement, true);
    }
    std::vector<TitleId> ids;
    {
        BoundQuery query;
        query << "SELECT m.id";
        filtered(query);
        query << " ORDER BY ";
        // Titles whose original title begins with the text come first. For "wolf", a title "Wolf
        // Children" precedes "100% Wolf", although the digit sorts before the letter. A match in a
        // translation alone ranks with the second group, because sort_key holds only the original
        // title.
        if (hasText)
            query << "CASE WHEN m.sort_key LIKE " << query.bind(prefixPattern(trimmed)) << " ESCAPE '\\' THEN 0 ELSE 1 END, ";
        // The id settles the order between equal sort keys; without it such titles could change
        // places between requests and be repeated or missed across pages. Page 3 with size 20
        // skips (3 - 1) * 20 = 40 titles.
        query << "m.sort_key, m.id LIMIT " << query.bind(search.pageSize) << " OFFSET "
              << query.bind((search.page - 1) * search.pageSize);
        TitleId id;
        soci::statement statement(*sql);
        query.exchangeInto(statement);
        statement.exchange(soci::into(id));
        query.execute(statement);
        while (statement.fetch())
            ids.push_back(id);
    }
    // Keeps the order of the ids, and with it the ranking of the query. A title deleted in between
    // drops out of the items while the total still counts it.
    page.items = loadTitleSummaries(*sql, ids);
    return page;
}

std::vector<Genre> MediaStore::genres() {
    auto sql = m_database.session();
    Genre genre;
    // The id decides between genres with the same position, so the order is the same on each call.
    soci::statement statement = (sql->prepare << "SELECT id, slug, name FROM genres ORDER BY position, id",
        soci::into(genre.id), soci::into(genre.slug), soci::into(genre.name));
    statement.execute();
    std::vector<Genre> genres;
    while (statement.fetch())
        genres.push_back(genre);
    return genres;
}

namespace {

// Gives the title these genres from position 0 on, in order; a repeated slug counts once.
std::optional<UnknownGenre> insertGenres(soci::session& sql, TitleId id, const std::vector<std::string>& slugs) {
    std::vector<std::string> added;
    for (const auto& slug : slugs) {
        if (std::find(added.begin(), added.end(), slug) != added.end())
            continue;
        // Counts the genres added so far rather than the index in the input, so repeats leave no
        // gap: action, action, drama get the positions 0 for action and 1 for drama.
        const auto position = static_cast<std::int64_t>(added.size());
        // Selecting the genre by its slug inside the INSERT saves a separate lookup: an unknown
        // slug selects no row, so nothing is inserted and the affected row count is 0.
        soci::statement statement = (sql.prepare << "INSERT INTO title_genres (media_title_id, genre_id, position) "
                                                    "SELECT :title, id, :position FROM genres WHERE slug = :slug",
            soci::use(id), soci::use(position), soci::use(slug));
        statement.execute(true);
        // The genres before the unknown one are already inserted at this point, so the caller must
        // roll back to be rid of them.
        if (statement.get_affected_rows() == 0)
            return UnknownGenre{slug};
        added.push_back(slug);
    }
    return std::nullopt;
}

// Gives the title these seasons, each with its episodes numbered 1 to its count.
void insertSeasons(soci::session& sql, TitleId id, const std::vector<NewSeason>& seasons) {
    for (std::size_t index = 0; index < seasons.size(); ++index) {
        // The position is the place in the list, independent of the season number, so the seasons
        // 2, 1, 3 are read back in that order.
        const std::int64_t position = static_cast<std::int64_t>(index);
        std::int64_t seasonId = 0;
        sql << "INSERT INTO title_seasons (media_title_id, position, number) VALUES (:title, :position, :number) "
               "RETURNING id",
            soci::use(id), soci::use(position), soci::use(seasons[index].number), soci::into(seasonId);
        // A count of 3 writes the episodes 1, 2 and 3; a count of 0 writes none and leaves the
        // season empty.
        for (std::int64_t episode = 1; episode <= seasons[index].episodeCount; ++episode)
            sql << "INSERT INTO title_episodes (season_id, number) VALUES (:season, :number)", soci::use(seasonId),
                soci::use(episode);
    }
}

// Computes search_text and sort_key again from the stored original and translated titles.
void refreshSearchColumns(soci::session& sql, TitleId id) {
    // Reads the titles back from the database instead of taking them from a change, because a
    // change may carry only some of them. It must therefore run after the original title and the
    // translations are written.
    std::string originalTitle;
    sql << "SELECT original_title FROM media_titles WHERE id = :id", soci::use(id), soci::into(originalTitle);
    std::vector<std::string> titles;
    std::string title;
    soci::statement statement = (sql.prepare << "SELECT title FROM title_translations WHERE media_title_id = :id "
                                                "ORDER BY position, id",
        soci::use(id), soci::into(title));
    statement.execute();
    while (statement.fetch())
        titles.push_back(title);
    // The same two computations as in insertTitle; if one place changes, the other must follow, or
    // new and edited titles are found and sorted differently.
    const auto searchText = searchColumn(originalTitle, titles);
    const auto sortKey = foldCase(originalTitle);
    sql << "UPDATE media_titles SET search_text = :search, sort_key = :sortKey WHERE id = :id", soci::use(searchText),
        soci::use(sortKey), soci::use(id);
}

// Writes the title and description of one language: an existing translation is updated, a missing
// one is added behind the others. A change with neither value leaves the translations alone.
void applyTranslation(soci::session& sql, TitleId id, const TitleChange& change) {
    if (!change.title && !change.description)
        return;
    std::optional<std::int64_t> translationId;
    // MIN always yields one row, with null when there is no translation in this language, so the
    // optional alone decides between update and insert. If there are several, the one with the
    // lowest id is changed.
    sql << "SELECT MIN(id) FROM title_translations WHERE media_title_id = :id AND language = :language", soci::use(id),
        soci::use(change.language), soci::into(translationId);
    if (translationId) {
        // An absent value is bound as null, and COALESCE then keeps what is stored, so a new title
        // alone does not erase the description.
        sql << "UPDATE title_translations SET title = COALESCE(:title, title), "
               "description = COALESCE(:description, description) WHERE id = :id",
            soci::use(change.title), soci::use(change.description), soci::use(*translationId);
        return;
    }
    // A new translation needs a title. When only a description is given, the original title stands
    // in for it.
    std::string title;
    if (change.title)
        title = *change.title;
    else
        sql << "SELECT original_title FROM media_titles WHERE id = :id", soci::use(id), soci::into(title);
    // The new position is one above the highest: 2 after the positions 0 and 1, and 0 for the
    // first translation, through the -1. Values are bound by position, so the title id is passed
    // twice, for :title and :same, while :text takes the translated title.
    sql << "INSERT INTO title_translations (media_title_id, position, language, title, description) VALUES (:title, "
           "(SELECT COALESCE(MAX(position), -1) + 1 FROM title_translations WHERE media_title_id = :same), :language, "
           ":text, :description)",
        soci::use(id), soci::use(id), soci::use(change.language), soci::use(title), soci::use(change.description);
}

// The columns a change can empty; the title and original title are required and cannot be.
constexpr std::pair<TitleField, const char*> kClearableColumns[] = {
    {TitleField::ReleaseYear, "release_year"},
    {TitleField::Studio, "studio"},
    {TitleField::CoverUrl, "cover_url"},
};

// Empties one field, which the COALESCE updates cannot do because they read null as "keep". The
// description belongs to a translation and is cleared for the given language only; the other
// fields are columns of the title itself.
void clearField(soci::session& sql, TitleId id, const std::string& language, TitleField field) {
    if (field == TitleField::Description) {
        sql << "UPDATE title_translations SET description = NULL WHERE media_title_id = :id AND language = :language",
            soci::use(id), soci::use(language);
        return;
    }
    // A column name cannot be bound as a value, so it is put into the SQL text, and it comes only
    // from the constant table above. A field that is not in the table changes nothing.
    for (const auto& [known, column] : kClearableColumns)
        if (known == field)
            sql << "UPDATE media_titles SET " << column << " = NULL WHERE id = :id", soci::use(id);
}

} // namespace

// Writes the title, then its translations, genres and seasons, which need the new id. An unknown
// genre is returned rather than thrown, and by then the title and its translations are already
// written, so the caller must roll back in that case.
std::variant<TitleId, UnknownGenre> insertTitle(soci::session& sql, const NewTitle& title, std::int64_t now) {
    std::vector<std::string> translatedTitles;
    for (const auto& translation : title.translations)
        translatedTitles.push_back(translation.title);
    // Computed from the given titles before the INSERT, so the row is searchable from the start
    // and needs no second update.
    const auto searchText = searchColumn(title.originalTitle, translatedTitles);
    const auto sortKey = foldCase(title.originalTitle);

    TitleId id;
    // The values are bound in the order of the placeholders, so a new column has to be added at
    // the same place in both lists.
    sql << "INSERT INTO media_titles (type, anime_format, original_title, release_year, studio, cover_url, "
           "search_text, sort_key, created_at) VALUES (:type, :format, :original, :year, :studio, :cover, :search, "
           ":sortKey, :now) RETURNING id",
        soci::use(title.type), soci::use(title.animeFormat), soci::use(title.originalTitle),
        soci::use(title.releaseYear), soci::use(title.studio), soci::use(title.coverUrl), soci::use(searchText),
        soci::use(sortKey), soci::use(now), soci::into(id);

    for (std::size_t index = 0; index < title.translations.size(); ++index) {
        const auto& translation = title.translations[index];
        // The order given by the caller becomes the stored position, which makes the first
        // translation the one that germanTitleName falls back on.
        const std::int64_t position = static_cast<std::int64_t>(index);
        sql << "INSERT INTO title_translations (media_title_id, position, language, title, description) "
               "VALUES (:title, :position, :language, :text, :description)",
            soci::use(id), soci::use(position), soci::use(translation.language), soci::use(translation.title),
            soci::use(translation.description);
    }
    if (auto unknown = insertGenres(sql, id, title.genreSlugs))
        return std::move(*unknown);
    insertSeasons(sql, id, title.seasons);
    return id;
}

// Applies the parts of the change that are present and leaves the rest as stored. Returns an
// unknown genre if there is one, and std::nullopt otherwise. Earlier steps have already been
// written when a genre turns out to be unknown, so the caller must then roll back.
std::optional<UnknownGenre> updateTitle(soci::session& sql, TitleId id, const TitleChange& change) {
    // Null means "not changed" here, which is why emptying a column goes through change.cleared
    // instead.
    sql << "UPDATE media_titles SET original_title = COALESCE(:original, original_title), "
           "release_year = COALESCE(:year, release_year), studio = COALESCE(:studio, studio), "
           "cover_url = COALESCE(:cover, cover_url) WHERE id = :id",
        soci::use(change.originalTitle), soci::use(change.releaseYear), soci::use(change.studio),
        soci::use(change.coverUrl), soci::use(id);
    applyTranslation(sql, id, change);
    // Clearing comes after writing, so a field that is both set and cleared in one change ends up
    // empty.
    for (const auto& field : change.cleared)
        clearField(sql, id, change.language, field);
    // An absent list keeps the genres, while an empty one removes them all. A given list replaces
    // the old one completely, so its order is the new order.
    if (change.genreSlugs) {
        sql << "DELETE FROM title_genres WHERE media_title_id = :id", soci::use(id);
        if (auto unknown = insertGenres(sql, id, *change.genreSlugs))
            return unknown;
    }
    if (change.seasons) {
        // Seasons are replaced as a whole, so they get new ids even where their numbers stay the
        // same. Their old episodes go with them.
        sql << "DELETE FROM title_seasons WHERE media_title_id = :id", soci::use(id);
        // The new seasons must be in place before the DELETE below compares against them. With an
        // empty list nothing is left to compare with, so an ACTIVE release of this title is
        // removed whatever its season.
        insertSeasons(sql, id, *change.seasons);
        // A running season that is no longer in the catalogue ends ongoing mode, as its end by a moderator
        // would: its episode count is gone, and counting on without it would announce episodes that never come.
        sql << "DELETE FROM ongoing_releases WHERE media_title_id = :id AND status = 'ACTIVE' AND season_number NOT IN "
               "(SELECT number FROM title_seasons WHERE media_title_id = :same)",
            soci::use(id), soci::use(id);
    }
    // Comes last, after both the original title and the translations have their final text.
    refreshSearchColumns(sql, id);
    return std::nullopt;
}

// Stores the date as given, without checking its form. The affected row count tells whether the
// title exists; false means that it does not.
bool setAnnouncedDate(soci::session& sql, TitleId id, const std::string& date) {
    soci::statement statement = (sql.prepare << "UPDATE media_titles SET announced_date = :date WHERE id = :id",
        soci::use(date), soci::use(id));
    statement.execute(true);
    return statement.get_affected_rows() > 0;
}

// An anime without a format counts as a series, so ("ANIME", none) gives true. ("ANIME",
// "SPECIAL") and ("MOVIE", none) give false.
bool classificationHasSeasons(std::string_view type, const std::optional<std::string>& animeFormat) {
    if (type == "SERIES")
        return true;
    return type == "ANIME" && (!animeFormat || *animeFormat == "SERIES");
}

std::optional<TitleClassification> loadClassification(soci::session& sql, TitleId id) {
    TitleClassification classification;
    sql << "SELECT type, anime_format FROM media_titles WHERE id = :id", soci::use(id),
        soci::into(classification.type), soci::into(classification.animeFormat);
    // Without a row both fields would keep their initial values, so a missing title has to be told
    // apart here.
    if (!sql.got_data())
        return std::nullopt;
    return classification;
}

// Sets type and format, and when the new classification has no seasons, removes everything that
// depends on them. Returns the number of seasons removed, which is 0 when the classification keeps
// them. Several tables are changed one after the other, so the caller should hold a transaction
// around the call.
std::int64_t setClassification(soci::session& sql, TitleId id, const TitleClassification& classification) {
    // Only an anime has a format: for type SERIES with format "MOVIE", null is stored. The check
    // below uses this value, not the one passed in.
    const auto animeFormat = classification.type == "ANIME" ? classification.animeFormat : std::nullopt;
    sql << "UPDATE media_titles SET type = :type, anime_format = :format WHERE id = :id", soci::use(classification.type),
        soci::use(animeFormat), soci::use(id);
    if (classificationHasSeasons(classification.type, animeFormat))
        return 0;
    // A title without seasons has no running season either: its ongoing mode ends (breaks go with it).
    sql << "DELETE FROM ongoing_releases WHERE media_title_id = :id", soci::use(id);
    // Library entries lose their place in the seasons, and statuses that speak of seasons.
    sql << "UPDATE library_entries SET current_season = NULL, current_episode = NULL WHERE media_title_id = :id",
        soci::use(id);
    // One UPDATE per pair, limited to this title's entries that have exactly that status; other
    // statuses stay as they are.
    for (const auto& status : kSeasonlessStatuses) {
        const std::string from(status.seasonStatus);
        const std::string to(status.replacement);
        sql << "UPDATE library_entries SET status = :to WHERE media_title_id = :id AND status = :from", soci::use(to),
            soci::use(id), soci::use(from);
    }
    // Episodes go with their season (ON DELETE CASCADE).
    soci::statement statement = (sql.prepare << "DELETE FROM title_seasons WHERE media_title_id = :id", soci::use(id));
    // The seasons are deleted in a statement object of their own because its affected row count is
    // the return value.
    statement.execute(true);
    return statement.get_affected_rows();
}

// Returns how many library entries the title had, or std::nullopt if there was no such title, so 0
// means a deleted title that nobody had in a library.
std::optional<std::int64_t> deleteTitle(soci::session& sql, TitleId id) {
    std::int64_t libraryEntries = 0;
    // Counted before the DELETE, because the entries vanish together with the title.
    sql << "SELECT COUNT(*) FROM library_entries WHERE media_title_id = :id", soci::use(id), soci::into(libraryEntries);
    // Notifications are detached from the title first, so they remain when it is deleted.
    sql << "UPDATE notifications SET media_title_id = NULL WHERE media_title_id = :id", soci::use(id);
    // Every table that refers to a title does so with ON DELETE CASCADE.
    soci::statement statement = (sql.prepare << "DELETE FROM media_titles WHERE id = :id", soci::use(id));
    statement.execute(true);
    if (statement.get_affected_rows() == 0)
        return std::nullopt;
    return libraryEntries;
}

// Wraps insertTitle in a transaction and turns an unknown genre into an exception.
TitleId MediaStore::create(const NewTitle& title) {
    auto sql = m_database.session();
    WriteTransaction transaction(*sql, m_database.backend());
    const auto inserted = insertTitle(*sql, title, nowSeconds());
    // Thrown before commit is reached, so the rows already written for the title are never
    // committed.
    if (const auto* unknown = std::get_if<UnknownGenre>(&inserted))
        throw std::invalid_argument("unknown genre " + unknown->slug);
    transaction.commit();
    return std::get<TitleId>(inserted);
}

// Returns the id of the genre with this slug and adds it only if it is missing. An existing genre
// keeps its stored name, even if another is passed. The lookup and the INSERT share one write
// transaction.
GenreId MediaStore::ensureGenre(const std::string& slug, const std::string& name) {
    auto sql = m_database.session();
    WriteTransaction transaction(*sql, m_database.backend());
    GenreId id;
    *sql << "SELECT id FROM genres WHERE slug = :slug", soci::use(slug), soci::into(id);
    // The new genre goes to the end of the list, one above the highest position, or to 1 in an
    // empty table.
    if (!sql->got_data()) {
        *sql << "INSERT INTO genres (slug, name, position) "
                "VALUES (:slug, :name, (SELECT COALESCE(MAX(position), 0) + 1 FROM genres)) RETURNING id",
            soci::use(slug), soci::use(name), soci::into(id);
    }
    transaction.commit();
    return id;
}

// Compares type and original title exactly, without the folding that search uses and without
// looking at translations. If several titles match, the lowest id is returned, so repeated calls
// agree.
std::optional<TitleId> MediaStore::findByOriginalTitle(const std::string& type, const std::string& originalTitle) {
    auto sql = m_database.session();
    TitleId id;
    *sql << "SELECT id FROM media_titles WHERE type = :type AND original_title = :original ORDER BY id LIMIT 1",
        soci::use(type), soci::use(originalTitle), soci::into(id);
    if (!sql->got_data())
        return std::nullopt;
    return id;
}

} // namespace kavrel::server
