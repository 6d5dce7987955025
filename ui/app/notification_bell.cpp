/*
 * Combines two separately loaded values and an open flag into a badge and a panel. Mounting starts
 * the polling that fills m_unread, while m_list is fetched each time toggle opens the panel.
 * choose and readAll send their change first and adjust the local values in the callback, so the
 * badge need not wait for the next poll.
 */
#include "ui/app/notification_bell.h"

#include <algorithm>

#include "ui/core/pieces.h"

namespace kavrel {

using namespace kit;

NotificationBell::NotificationBell(AppContext& context, SelectTitle onSelectTitle)
    : AppView(context), m_onSelectTitle(std::move(onSelectTitle)) { }

std::optional<std::string> NotificationBell::badgeText(std::int64_t count) {
    if (count <= 0)
        return std::nullopt;
    return count > 9 ? std::string("9+") : std::to_string(count);
}

void NotificationBell::mounted() {
    // every() first fires after a full interval, so the first count is asked for here.
    poll();
    every(kPollInterval, [this] { poll(); });
}

void NotificationBell::poll() {
    load(m_unread, unreadNotificationCount(), "", Loadable<std::int64_t>::While::KeepShown);
}

void NotificationBell::toggle() {
    m_open = !m_open;
    if (!m_open)
        return;
    load(m_list, notificationList(), "", Loadable<std::vector<Notification>>::While::KeepShown);
}

void NotificationBell::choose(const std::string& id) {
    if (!m_list.loaded())
        return;
    // The list may have been reloaded since the button was drawn, so an id that is gone is
    // ignored.
    auto found = std::find_if(m_list->begin(), m_list->end(), [&](const Notification& item) { return item.id == id; });
    if (found == m_list->end())
        return;
    // A copy, because the callback runs later, when a reload may have replaced the list that found
    // points into.
    Notification chosen = *found;
    auto finish = [this, chosen] {
        m_open = false;
        if (chosen.mediaTitleId && m_onSelectTitle)
            m_onSelectTitle(*chosen.mediaTitleId);
    };
    // A read item, or a call that returns false, finishes at once; otherwise the callback does,
    // whatever the result. The max keeps the count at 0 when a poll has already brought it there.
    if (chosen.isRead || !call(markNotificationRead(chosen.id), [this, finish](Result<void>) {
            m_unread.set(std::max<std::int64_t>(0, unread() - 1));
            finish();
        }))
        finish();
}

void NotificationBell::readAll() {
    call(markAllNotificationsRead(), [this](Result<void>) {
        m_unread.set(0);
        if (auto* list = m_list.edit()) {
            for (auto& item : *list)
                item.isRead = true;
        }
    });
}

Node NotificationBell::render() {
    auto bellButton = button().id("bell-button").cls("bell-button").attr("title", t("bell.title"))
                          .attr("aria-label", t("bell.title")).onClick("toggle", [this] { toggle(); })
                          .text("🔔");
    if (auto badge = badgeText(unread()))
        bellButton.add(span().id("bell-badge").cls("bell-badge").text(*badge));

    auto root = div().id("bell").cls("bell").add(std::move(bellButton));
    if (!m_open)
        return root;

    auto header = div().cls("bell-header").add(span().text(t("bell.title")));
    if (unread() > 0)
        header.add(button().id("bell-read-all").cls("link-button").onClick("readAll", [this] { readAll(); }).text(t("bell.readAll")));

    auto body = div().id("bell-list").cls("bell-list");
    // The loading line needs both no list and no error, so a failed load falls through to the
    // empty note.
    if (!m_list.loaded() && !m_list.error()) {
        body.add(loadingLine("bell-loading", t("bell.loading")).cls("bell-note muted pulse"));
    } else if (!m_list.loaded() || m_list->empty()) {
        body.add(emptyNote("bell-empty", t("bell.empty")).cls("bell-note muted"));
    } else {
        body.add(each(*m_list, [this](const Notification& item) {
            return button()
                .key(item.id)
                .cls(item.isRead ? "bell-item read" : "bell-item unread")
                .test("notification")
                .onClick("choose", item.id, [this, id = item.id] { choose(id); })
                .text(item.message);
        }));
    }
    return std::move(root).add(div().id("bell-panel").cls("bell-panel").add(std::move(header)).add(std::move(body)));
}

}
