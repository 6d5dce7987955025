#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "ui/catalog/media_records.h"
#include "ui/core/app_view.h"
#include "ui/library/season_announcement.h"

namespace kavrel {

// Where one progress button leads: the body it saves (season and/or episode), or none when it does nothing,
// and whether it is drawn disabled (besides while a save is in flight).
struct ProgressMove {
    std::optional<std::int64_t> season;
    std::optional<std::int64_t> episode;
    bool disabled = false;

    bool doesSomething() const { return season || episode; }
};

// The four progress buttons and the numbers they stand beside, for an entry and its title's seasons. With known
// seasons the episode buttons cross season boundaries; with none they are free counters.
struct ProgressControls {
    bool hasKnownSeasons = false;
    std::int64_t shownSeason = 1;
    std::int64_t shownEpisode = 0;
    std::optional<std::int64_t> episodeCount;  // of the shown season, when it is in the list
    ProgressMove seasonBack;
    ProgressMove seasonForward;
    ProgressMove episodeBack;
    ProgressMove episodeForward;
};

ProgressControls progressControls(const LibraryEntry& entry, const SeasonProgress& seasons);

// The prefill of a change suggestion for this title: the submission data fields, each left out when its source is
// empty; seasons only when known (never for movies); genres when known, the format of an anime when set.
nlohmann::json suggestEditPrefill(const LibraryEntry& entry, const std::optional<SeasonProgress>& seasons,
    std::string_view language);

// One title of the library: status, progress, rating, favourite, removal, change suggestion and season
// announcement. Keeps its own copy of the entry, replaced by what the service answers to each save.
class TitleDetailView final : public AppView {
public:
    struct Callbacks {
        std::function<void()> onBack;
        std::function<void()> onRemoved;
        std::function<void(const nlohmann::json& prefill)> onSuggestEdit;
    };

    TitleDetailView(AppContext& context, LibraryEntry entry, Callbacks callbacks);
    ~TitleDetailView() override;

    kit::Node render() override;

    const LibraryEntry& entry() const { return m_entry; }

private:
    void mounted() override;
    // Starts saving the changes unless a save is running; whether it started.
    bool save(const nlohmann::json& changes);
    void move(const ProgressMove& move);
    void chooseStatus(const std::string& status);
    void toggleFavorite();
    void rate(std::int64_t value);
    void remove();
    void suggestEdit();
    void announce();

    kit::Node renderPanel();
    kit::Node renderProgress();
    kit::Node renderActions();

    LibraryEntry m_entry;
    Callbacks m_callbacks;

    // The seasons of the full record: none until it answered, none shown when it failed.
    std::optional<SeasonProgress> seasons() const;
    // The error line: of the last save, removal or announcement that failed.
    const std::optional<std::string>& error() const;

    Loadable<MediaTitle> m_record;  // the full record, for titles with seasons
    Sending m_save;
    Sending m_remove;
    std::optional<std::string> m_pendingStatus;  // the chosen status while its save runs
    SeasonAnnouncement m_announcement{"td", {"titleDetail.announceSeason", "titleDetail.announced",
        "titleDetail.announceDateLabel", "titleDetail.submit", "titleDetail.sending"}};
};

}
