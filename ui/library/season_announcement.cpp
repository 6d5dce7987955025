#include "ui/library/season_announcement.h"

#include <nlohmann/json.hpp>

#include "ui/app/language_context.h"
#include "ui/library/library_service.h"
#include "ui/service/service_client.h"
#include "ui/service/session.h"

namespace kavrel {

using namespace kit;

bool SeasonAnnouncement::send(ServiceClient& client, const std::string& titleId, Completion<nlohmann::json> done) {
    auto token = client.session().accessToken();
    if (!token || m_date.empty() || m_sending)
        return false;
    m_sending = true;
    announceSeason(client, *token, titleId, m_date, std::move(done));
    return true;
}

std::optional<std::string> SeasonAnnouncement::finish(const Result<nlohmann::json>& result) {
    m_sending = false;
    if (!result)
        return messageOr(result.error(), "Ankündigung fehlgeschlagen");
    m_announced = true;
    m_open = false;
    return std::nullopt;
}

Node SeasonAnnouncement::action(const LanguageContext& language) {
    if (m_announced)
        return span().id(m_idPrefix + "-announced").cls("success").text(language.t(m_textPrefix + ".announced"));
    return button()
        .id(m_idPrefix + "-announce")
        .cls("text-button")
        .onClick("toggleAnnounce", [this] { m_open = !m_open; })
        .text(language.t(m_textPrefix + ".announceSeason"));
}

std::optional<Node> SeasonAnnouncement::form(const LanguageContext& language, std::function<void()> send) {
    if (!m_open || m_announced)
        return std::nullopt;
    const std::string dateId = m_idPrefix + "-announce-date";
    return kit::form()
        .id(m_idPrefix + "-announce-form")
        .cls("card announce-form")
        .onSubmit("announce", [this, send = std::move(send)](const Event& event) {
            if (auto date = event.field("date"); !date.empty())
                m_date = std::string(date);
            send();
        })
        .add(label().attr("for", dateId).text(language.t(m_textPrefix + ".announceDateLabel")))
        .add(input("date")
                .id(dateId)
                .attr("name", "date")
                .flag("required")
                .value(m_date)
                .onInput("announceDate", [this](const std::string& value) { m_date = value; }))
        .add(button()
                .attr("type", "submit")
                .id(m_idPrefix + "-announce-submit")
                .cls("primary-button")
                .flag("disabled", m_sending || m_date.empty())
                .text(language.t(m_textPrefix + (m_sending ? ".sending" : ".submit"))));
}

}
