/*
 * Loads the first feed page when mounted and draws it as a loading line, an error, an empty box or
 * a list of cards. Rendering reads two pieces of state: the loaded page and the set of ids thanked
 * in this view. A successful thanks updates both, which locks the button and renews the item's
 * count.
 */
#include "ui/community/feed_view.h"

#include <chrono>

#include "ui/catalog/library_card.h"
#include "ui/core/pieces.h"

namespace kavrel {

using namespace kit;

std::string timeAgo(std::string_view updatedAt, Clock::TimePoint now, const LanguageContext& language) {
    auto moment = parseIsoInstant(updatedAt);
    if (!moment)
        return "";
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now - *moment).count();
    auto hours = milliseconds / 3'600'000;
    // Compared in milliseconds, so a future moment, whose difference is negative, ends here too.
    // 3,599,999 ms is still "just now"; 3,600,000 ms is one hour.
    if (milliseconds < 3'600'000)
        return language.t("community.timeAgoNow");
    if (hours < 24)
        return language.t("community.timeAgoHours", {{"n", hours}});
    // Whole days, rounded down: 47 hours give 1, 48 give 2.
    return language.t("community.timeAgoDays", {{"n", hours / 24}});
}

FeedView::FeedView(AppContext& context, SelectTitle onSelectTitle)
    : AppView(context), m_onSelectTitle(std::move(onSelectTitle)) { }

void FeedView::mounted() { load(m_feed, communityFeed(1), "Fehler beim Laden"); }

void FeedView::thank(const std::string& itemId) {
    if (m_thanked.contains(itemId))
        return;
    // No busy state: a second press before the answer sends a second request; the service decides.
    call(thankFeedItem(itemId), [this, itemId](Result<std::int64_t> count) {
        if (!count)
            return;  // a failed thanks changes nothing and leaves the button usable
        m_thanked.insert(itemId);
        // The answered count replaces the old one; nothing is added locally. A thanked button
        // shows no count, so the new number appears only in data-thanks-count.
        if (FeedPage* page = m_feed.edit()) {
            for (auto& item : page->items) {
                if (item.id == itemId)
                    item.thanksCount = *count;
            }
        }
    });
}

Node FeedView::render() {
    if (m_feed.error())
        return div().id("feed").cls("page feed-page").add(p().id("feed-error").cls("error-text").text(*m_feed.error()));
    return div().id("feed").cls("page feed-page")
        .add(pageHeading(t("community.title"), "feed-title"))
        .add(p().id("feed-subtitle").cls("muted feed-subtitle").text(t("community.subtitle")))
        .add(renderList());
}

Node FeedView::renderList() {
    const FeedPage* page = m_feed.value();
    if (!page)
        return loadingLine("feed-loading", t("community.loading"));
    // Judged by the received items, not the drawn ones: a page holding only items without a title
    // gives an empty list and no box.
    if (page->items.empty())
        return emptyBox("feed-empty", t("community.empty"));
    auto list = div().id("feed-list").cls("feed-list");
    for (const auto& item : page->items) {
        if (item.mediaTitle)
            list.add(renderItem(item, *item.mediaTitle));
    }
    return list;
}

Node FeedView::renderItem(const FeedItem& item, const MediaTitle& title) {
    std::string shownTitle = displayTitle(title, language().language());

    auto titleLine = p().cls("feed-title-line").add(span().cls("feed-item-title").test("feed-item-title").text(shownTitle));
    if (item.isAnnouncement())
        titleLine.add(span().cls("feed-new-season").test("feed-new-season").text(t("community.newSeason")));

    auto byLine = p().cls("feed-by").test("feed-by")
                      .text(t(item.isAnnouncement() ? "community.reportedBy" : "community.submittedBy") + " ");
    // A contributor who was sent with a blank name is shown as anonymous too.
    if (item.user && !item.user->username.empty())
        byLine.add(span().cls("accent").test("feed-user").text(item.user->username));
    else
        byLine.add(span().cls("feed-anonymous").test("feed-anonymous").text(t("community.anonymous")));
    // An unreadable time leaves out the separator along with the age.
    if (std::string ago = timeAgo(item.updatedAt, m_context.clock.now(), language()); !ago.empty())
        byLine.text(" · ").add(span().test("feed-time").text(std::move(ago)));

    // The card's click is registered under the item id but passes on the title id. That id is
    // copied into the handler, which therefore does not depend on the item staying in place.
    return div()
        .key(item.id)
        .id("feed-item-" + item.id)
        .cls("card feed-item")
        .test("feed-item")
        .attr("data-item-id", item.id)
        .attr("data-title-id", title.id)
        .attr("data-thanks-count", std::to_string(item.thanksCount))
        .onClick("selectTitle", item.id, [this, titleId = title.id] { m_onSelectTitle(titleId); })
        .add(div().cls("feed-cover").add(coverFrame(title, shownTitle, origin())))
        .add(div().cls("feed-body")
                .add(std::move(titleLine))
                .add(p().cls("feed-type").test("feed-type").text(typeLabel(title.type, language())))
                .add(std::move(byLine)))
        .add(renderThanksButton(item));
}

Node FeedView::renderThanksButton(const FeedItem& item) {
    auto thanks = button().id("feed-thanks-" + item.id).cls("thanks-button").test("feed-thanks");
    // Returns before onClick is attached, so a thanked button has no handler as well as being
    // disabled.
    if (m_thanked.contains(item.id))
        return std::move(thanks).cls("thanks-button given").flag("disabled").text(t("community.thanksGiven"));
    thanks.onClick("thank", item.id, [this, id = item.id] { thank(id); }).text("🙏 " + t("community.thanks"));
    // A count of zero is left out rather than shown as "(0)".
    if (item.thanksCount > 0)
        thanks.add(span().test("feed-thanks-count").text(" (" + std::to_string(item.thanksCount) + ")"));
    return thanks;
}

}
