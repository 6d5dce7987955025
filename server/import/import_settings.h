#pragma once

// Where the service looks titles up for the import tool, and how far it trusts the answers.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kavrel::server {

struct ImportSettings {
    // The GraphQL endpoint of AniList.
    std::string anilistUrl = "https://graphql.anilist.co";
    // The REST origin of TMDB, without "/3".
    std::string tmdbUrl = "https://api.themoviedb.org";
    // TMDB's v3 key; read from KAVREL_TMDB_API_KEY, never logged. Empty: TMDB requests are refused.
    std::string tmdbApiKey;
    // Poster paths of TMDB records are appended to this.
    std::string tmdbImageBase = "https://image.tmdb.org/t/p/w500";
    // A LibreTranslate origin; empty: descriptions keep the catalogue's language.
    std::string translateUrl;
    // Connecting and the whole exchange of one outgoing request, each.
    long timeoutSeconds = 10;
    // The largest answer of a catalogue or the translator.
    std::size_t maxAnswerBytes = 2 * 1024 * 1024;
    // The largest cover image fetched (ImageUploads applies its own limit after that).
    std::size_t maxCoverBytes = 5 * 1024 * 1024;
    // Hosts that cover images may be fetched from, lower case.
    std::vector<std::string> coverHosts{"s4.anilist.co", "image.tmdb.org"};

    // Tests only: a cover host may resolve to a loopback address and be asked on any port (the
    // in-process fakes).
    bool allowLoopbackCovers = false;
    // Tests only: resolves a cover host to its addresses instead of the system resolver.
    std::function<std::vector<std::string>(const std::string& host)> resolveHost;
};

} // namespace kavrel::server
