#pragma once

// The type and genre filters of the catalogue and the library, as SQL on media_titles m.
// For the .cpp files of stores only.

#include "server/db/bound_query.h"

#include <optional>
#include <string>

namespace kavrel::server {

// Appends " AND ..." conditions for the filters that are set. The type "MOVIE" also takes
// anime in the movie format (their type stays "ANIME").
inline void addTitleFilters(
    BoundQuery& query, const std::optional<std::string>& type, const std::optional<std::string>& genre) {
    if (type) {
        query << " AND (m.type = " << query.bind(*type);
        if (*type == "MOVIE")
            query << " OR (m.type = 'ANIME' AND m.anime_format = 'MOVIE')";
        query << ")";
    }
    if (genre) {
        query << " AND EXISTS (SELECT 1 FROM title_genres tg JOIN genres g ON g.id = tg.genre_id "
                 "WHERE tg.media_title_id = m.id AND g.slug = "
              << query.bind(*genre) << ")";
    }
}

} // namespace kavrel::server
