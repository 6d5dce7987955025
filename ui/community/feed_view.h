#pragma once

#include <functional>
#include <set>
#include <string>

#include "ui/community/community_service.h"
#include "ui/core/app_view.h"

namespace kavrel {

// How long ago `updatedAt` was at `now`, in whole hours: "just now" under an hour (a moment in the future
// included), "{n}h ago" under a day, else "{n} day(s) ago". Empty when `updatedAt` cannot be read.
std::string timeAgo(std::string_view updatedAt, Clock::TimePoint now, const LanguageContext& language);

// The page "community": the community's newly submitted titles and season announcements, page 1 of the feed,
// each opening its catalogue title and each with a thanks button that thanks its contributor once in this view.
// Created afresh each time it is shown; loads once and never refreshes by itself.
class FeedView final : public AppView {
public:
    using SelectTitle = std::function<void(const std::string& titleId)>;

    FeedView(AppContext& context, SelectTitle onSelectTitle);

    kit::Node render() override;

private:
    void mounted() override;
    void thank(const std::string& itemId);

    kit::Node renderList();
    kit::Node renderItem(const FeedItem& item, const MediaTitle& title);
    kit::Node renderThanksButton(const FeedItem& item);

    SelectTitle m_onSelectTitle;

    Loadable<FeedPage> m_feed;
    std::set<std::string> m_thanked;  // item ids thanked in this view
};

}
