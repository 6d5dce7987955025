#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/catalog/catalog_service.h"
#include "ui/catalog/media_records.h"
#include "ui/core/app_view.h"
#include "ui/library/season_announcement.h"

namespace kavrel {

// "★ 8.0/10": the average with one decimal and a point in every language.
std::string averageRatingText(double average);
// "S1: 12 episodes · S2: 10 episodes", in the given order.
std::string seasonsLine(const SeasonProgress& seasons, const std::string& episodesWord);

// One catalogue title by id, in or out of the library: names, rating, genres, description and seasons, with
// adding to the library, sharing into a group, announcing a season, and the comment thread. A different title id
// means a new page.
class CatalogueTitleView final : public AppView {
public:
    struct Callbacks {
        std::function<void()> onBack;
        std::function<void()> onAdded;  // the button that leads to the library after adding
    };

    CatalogueTitleView(AppContext& context, std::string titleId, std::string currentUserId, Callbacks callbacks);

    kit::Node render() override;

private:
    void mounted() override;
    void add();
    void toggleGroups();
    void share(const std::string& groupId);

    kit::Node renderTitle(const MediaTitle& title);
    kit::Node renderActions(const MediaTitle& title);
    kit::Node renderGroupMenu();

    std::string m_titleId;
    std::string m_currentUserId;
    Callbacks m_callbacks;

    Loadable<MediaTitle> m_title;
    // The actions under the title; the error line shows the failure of the one started last.
    Sending m_add;
    Sending m_share;
    const std::optional<std::string>& actionError() const;
    void clearActionErrors();
    SeasonAnnouncement m_announcement{"cat", {"catalog.announceSeason", "catalog.announced",
        "catalog.announceDateLabel", "catalog.submit", "catalog.sending"}};
    bool m_groupMenuOpen = false;
    Loadable<std::vector<GroupSummary>> m_groups;  // requested when the menu first opens
    std::set<std::string> m_sharedGroups;
};

}
