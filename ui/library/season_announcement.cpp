/*
 * Takes one announcement from the toggle to the confirmation. The form stores the date and calls
 * back to the owner, which calls `send`; the state of that request then decides whether toggle,
 * form or confirmation is drawn.
 */
#include "ui/library/season_announcement.h"

#include <nlohmann/json.hpp>

#include "ui/catalog/catalog_service.h"
#include "ui/core/app_view.h"
#include "ui/core/language_context.h"
#include "ui/core/pieces.h"

namespace kavrel {

using namespace kit;

bool SeasonAnnouncement::send(AppView& owner, const std::string& titleId) {
    if (m_date.empty() || m_send.sending())
        return false;
    auto number = m_send.begin();
    // The callback uses `this`, so it is bound to the life of the owner; `number` ties the answer
    // to the send that began it.
    bool started = announceSeason(owner.client(), titleId, m_date,
        owner.whileAlive([this, number](Result<nlohmann::json> result) {
            // After a failure the form stays open and keeps its date for another try.
            m_send.finish(number, result, "Ankündigung fehlgeschlagen");
            if (result)
                m_open = false;
        }));
    // begin() ran before it was known whether a request starts; without the reset the form would
    // stay busy.
    if (!started)
        m_send.reset();  // no access token: nothing was sent
    return started;
}

Node SeasonAnnouncement::action(const LanguageContext& language) {
    if (m_send.done())
        return span().id(m_idPrefix + "-announced").cls("success").text(language.t(m_texts.announced));
    return button()
        .id(m_idPrefix + "-announce")
        .cls("text-button")
        .onClick("toggleAnnounce", [this] { m_open = !m_open; })
        .text(language.t(m_texts.announceSeason));
}

std::optional<Node> SeasonAnnouncement::form(const LanguageContext& language, std::function<void()> send) {
    if (!m_open || m_send.done())
        return std::nullopt;
    const std::string dateId = m_idPrefix + "-announce-date";
    return kit::form()
        .id(m_idPrefix + "-announce-form")
        .cls("card announce-form")
        .onSubmit("announce", [this, send = std::move(send)](const Event& event) {
            // The date must be stored before `send` runs, which gives up on an empty one. An empty
            // field keeps the date typed earlier.
            if (auto date = event.field("date"); !date.empty())
                m_date = std::string(date);
            send();
        })
        .add(label().attr("for", dateId).text(language.t(m_texts.dateLabel)))
        .add(input("date")
                .id(dateId)
                .attr("name", "date")
                .flag("required")
                .value(m_date)
                .onInput("announceDate", [this](const std::string& value) { m_date = value; }))
        .add(busyButton(m_idPrefix + "-announce-submit", m_send.sending(), language.t(m_texts.submit),
            language.t(m_texts.sending), m_date.empty()));
}

}
