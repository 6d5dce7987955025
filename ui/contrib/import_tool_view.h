#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/contrib/contrib_records.h"
#include "ui/core/app_view.h"

namespace kavrel {

// The outside catalogues the import tool searches, in the order of their selector buttons.
enum class ImportSource { AniList, TmdbSeries, TmdbMovie };

struct ImportSourceInfo {
    ImportSource source;
    std::string_view value;        // "anilist", "tmdb_series", "tmdb_movie": the buttons' keys
    std::string_view labelKey;        // the button's text
    std::string_view placeholderKey;  // of the search field while the source is selected
    std::string_view tmdbType;     // the type of the TMDB search; "" for AniList
};

std::span<const ImportSourceInfo> importSources();
const ImportSourceInfo& importSourceInfo(ImportSource source);

// One row of the import tool's results, built from a search result of `source`.
struct ImportHit {
    std::string key;  // "anilist-{anilistId}" or "tmdb-{tmdbType}-{externalId}"
    std::string title;
    std::string originalTitle;
    std::optional<std::string> coverImageUrl;
    std::optional<std::int64_t> releaseYear;
    // AniList: the format and "{episodes} Folgen", the empty parts left out, joined by " · ".
    // TMDB: "Film" for a movie record, else "Serie".
    std::string extraInfo;

    bool operator==(const ImportHit&) const = default;
};

ImportHit makeImportHit(const ImportResult& result, ImportSource source, const LanguageContext& language);

// The row's line under the titles: the extra info and the release year, the empty parts left out, joined by " · ".
std::string importHitLine(const ImportHit& hit);

// Whether the outside address may be the source of an <img>: http and https addresses only.
bool isWebImageAddress(std::string_view address);

// The page "import": searches AniList or TMDB through the service and hands the converted record of one hit to
// the submission wizard. Created afresh each time it is shown.
class ImportToolView final : public AppView {
public:
    // Receives the prefilled draft. The application root switches to the wizard in it, which destroys this view:
    // the view calls it last and touches nothing of itself afterwards.
    using Import = std::function<void(const SubmissionData& data)>;

    ImportToolView(AppContext& context, Import onImport);

    kit::Node render() override;

private:
    void chooseSource(ImportSource source);
    void search();
    void importHit(const std::string& hitKey);
    // Ends import `number` of a hit with the failure of its detail or cover request.
    void failImport(const std::string& hitKey, std::uint64_t number, const ServiceError& error);
    bool importing(const std::string& hitKey) const;
    // Forgets the failures of the search and of every import, as one of them starts.
    void clearErrors();
    const std::optional<std::string>& error() const;
    void handOver(const std::string& hitKey, SubmissionData data);

    kit::Node renderSources();
    kit::Node renderSearchForm();
    kit::Node renderHit(const ImportHit& hit);

    Import m_onImport;

    ImportSource m_source = ImportSource::AniList;
    std::string m_query;
    // The hits of the results, in the service's order.
    std::vector<ImportHit> hits() const;

    // The results of the selected source; none before the first search and after a change of source. The last
    // results stay while the next search runs.
    Loadable<std::vector<ImportResult>> m_results;
    std::map<std::string, Sending> m_imports;  // by hit key: its detail and cover requests
    bool m_handedOver = false;          // a draft went to the wizard: later imports end quietly
};

}
