#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/core/sending.h"
#include "ui/kit/node.h"

namespace kavrel {

class AppView;
class LanguageContext;

// The catalogue keys of one page's announcement texts.
struct AnnouncementTexts {
    std::string_view announceSeason;  // the toggle
    std::string_view announced;       // the confirmation once sent
    std::string_view dateLabel;
    std::string_view submit;
    std::string_view sending;
};

// The announcement of a new season that both title pages offer: the toggle (or the confirmation once sent), the
// date form and its request. Element ids start with `idPrefix` ("td", "cat").
class SeasonAnnouncement {
public:
    SeasonAnnouncement(std::string idPrefix, const AnnouncementTexts& texts)
        : m_idPrefix(std::move(idPrefix)), m_texts(texts) { }

    // Announces a season of `titleId` for the entered date when a request may start now (signed in, a date,
    // nothing sending); whether it started. The answer arrives while `owner` lives.
    bool send(AppView& owner, const std::string& titleId);
    // Why the last announcement failed, for the owner's error line; forgotten by clearError() and the next send.
    const std::optional<std::string>& error() const { return m_send.error(); }
    void clearError() { m_send.clearError(); }

    // The toggle button, or the confirmation once the announcement went through.
    kit::Node action(const LanguageContext& language);
    // The date form while it is open; `send` starts the request.
    std::optional<kit::Node> form(const LanguageContext& language, std::function<void()> send);

private:
    std::string m_idPrefix;
    AnnouncementTexts m_texts;
    std::string m_date;
    bool m_open = false;
    Sending m_send;  // done: the confirmation replaces the toggle
};

}
