#pragma once

// The service's side of the outside catalogues: searches and details from AniList (GraphQL) and
// TMDB (REST), converted by catalogue_records.h, with the title and description of a detail
// translated to German when a translator is set. Every failure of a catalogue (unreachable, slow,
// an error status, an answer too large or not JSON) becomes one 502 with a German text; a failed
// translation only keeps the detail in its own language. Called from any thread.

#include "server/http/answer.h"
#include "server/import/catalogue_records.h"
#include "server/import/import_settings.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace kavrel::server {

inline constexpr const char* kTextAnilistFailed = "AniList antwortet gerade nicht. Bitte später erneut versuchen.";
inline constexpr const char* kTextTmdbFailed = "TMDB antwortet gerade nicht. Bitte später erneut versuchen.";
inline constexpr const char* kTextTmdbNotConfigured = "Für TMDB ist kein Zugang eingerichtet";
inline constexpr const char* kTextImportTitleNotFound = "Diesen Titel gibt es im Katalog nicht";

// The language descriptions are translated into.
inline constexpr const char* kImportLanguage = "de";

class CatalogueClient {
public:
    explicit CatalogueClient(ImportSettings settings) : m_settings(std::move(settings)) {}

    Result<nlohmann::json> searchAnilist(const std::string& text) const;
    Result<nlohmann::json> anilistDetail(std::int64_t anilistId) const;
    Result<nlohmann::json> searchTmdb(const std::string& text, TmdbKind kind) const;
    Result<nlohmann::json> tmdbDetail(TmdbKind kind, std::int64_t externalId) const;

    const ImportSettings& settings() const { return m_settings; }

private:
    Result<nlohmann::json> askAnilist(const std::string& query, const nlohmann::json& variables) const;
    Result<nlohmann::json> askTmdb(const std::string& pathAndQuery) const;
    // The detail's title and description in German, the language named with them; as they were when
    // either translation fails.
    void translate(nlohmann::json& detail) const;
    std::optional<std::string> translated(const std::string& text, const nlohmann::json& language) const;

    ImportSettings m_settings;
};

} // namespace kavrel::server
