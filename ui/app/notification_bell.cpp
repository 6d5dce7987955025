#include "ui/app/notification_bell.h"

#include <algorithm>

#include "ui/app/app_context.h"
#include "ui/service/session.h"

namespace kavrel {

using namespace kit;

NotificationBell::NotificationBell(AppContext& context, SelectTitle onSelectTitle)
    : m_context(context), m_onSelectTitle(std::move(onSelectTitle)) { }

std::optional<std::string> NotificationBell::badgeText(std::int64_t count) {
    if (count <= 0)
        return std::nullopt;
    return count > 9 ? std::string("9+") : std::to_string(count);
}

void NotificationBell::mounted() {
    poll();
    every(kPollInterval, [this] { poll(); });
}

void NotificationBell::poll() {
    auto token = m_context.session.accessToken();
    if (!token)
        return;
    fetchUnreadCount(m_context.client, *token, guard([this](Result<std::int64_t> result) {
        if (result)
            m_unread = *result;
    }));
}

void NotificationBell::toggle() {
    m_open = !m_open;
    if (!m_open)
        return;
    auto token = m_context.session.accessToken();
    if (!token)
        return;
    fetchNotifications(m_context.client, *token, guard([this](Result<std::vector<Notification>> result) {
        m_list = result ? std::move(*result) : std::vector<Notification>{};
    }));
}

void NotificationBell::choose(const std::string& id) {
    if (!m_list)
        return;
    auto found = std::find_if(m_list->begin(), m_list->end(), [&](const Notification& item) { return item.id == id; });
    if (found == m_list->end())
        return;
    Notification chosen = *found;
    auto finish = [this, chosen] {
        m_open = false;
        if (chosen.mediaTitleId && m_onSelectTitle)
            m_onSelectTitle(*chosen.mediaTitleId);
    };
    auto token = m_context.session.accessToken();
    if (!token || chosen.isRead) {
        finish();
        return;
    }
    markNotificationRead(m_context.client, *token, chosen.id, guard([this, finish](Result<void>) {
        m_unread = std::max<std::int64_t>(0, m_unread - 1);
        finish();
    }));
}

void NotificationBell::readAll() {
    auto token = m_context.session.accessToken();
    if (!token)
        return;
    markAllNotificationsRead(m_context.client, *token, guard([this](Result<void>) {
        m_unread = 0;
        if (m_list) {
            for (auto& item : *m_list)
                item.isRead = true;
        }
    }));
}

Node NotificationBell::render() {
    auto bellButton = button().id("bell-button").cls("bell-button").attr("title", "Benachrichtigungen")
                          .attr("aria-label", "Benachrichtigungen").onClick("toggle", [this] { toggle(); })
                          .text("🔔");
    if (auto badge = badgeText(m_unread))
        bellButton = std::move(bellButton).add(span().id("bell-badge").cls("bell-badge").text(*badge));

    auto root = div().id("bell").cls("bell").add(std::move(bellButton));
    if (!m_open)
        return root;

    auto header = div().cls("bell-header").add(span().text("Benachrichtigungen"));
    if (m_unread > 0)
        header = std::move(header).add(
            button().id("bell-read-all").cls("link-button").onClick("readAll", [this] { readAll(); }).text("Alle gelesen"));

    auto body = div().id("bell-list").cls("bell-list");
    if (!m_list) {
        body = std::move(body).add(p().cls("bell-note pulse").text("Lädt..."));
    } else if (m_list->empty()) {
        body = std::move(body).add(p().cls("bell-note").text("Keine Benachrichtigungen."));
    } else {
        for (const auto& item : *m_list) {
            body = std::move(body).add(button()
                    .key(item.id)
                    .cls(item.isRead ? "bell-item read" : "bell-item unread")
                    .test("notification")
                    .onClick("choose", item.id, [this, id = item.id] { choose(id); })
                    .text(item.message));
        }
    }
    return std::move(root).add(div().id("bell-panel").cls("bell-panel").add(std::move(header)).add(std::move(body)));
}

}
