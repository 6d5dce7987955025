#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "ui/kit/node.h"
#include "ui/service/result.h"

namespace kavrel {

class LanguageContext;
class ServiceClient;

// The announcement of a new season that both title pages offer: the toggle (or the confirmation once sent), the
// date form and its request. Element ids start with `idPrefix` ("td", "cat"), texts are looked up under
// `textPrefix` ("titleDetail", "catalog").
class SeasonAnnouncement {
public:
    SeasonAnnouncement(std::string idPrefix, std::string textPrefix)
        : m_idPrefix(std::move(idPrefix)), m_textPrefix(std::move(textPrefix)) { }

    // Announces a season of `titleId` for the entered date when a request may start now (signed in, a date,
    // nothing sending); whether it started. `done`, guarded by the owning view, hands the answer to finish().
    bool send(ServiceClient& client, const std::string& titleId, Completion<nlohmann::json> done);
    // Takes the service's answer; returns the message to show when it failed.
    std::optional<std::string> finish(const Result<nlohmann::json>& result);

    // The toggle button, or the confirmation once the announcement went through.
    kit::Node action(const LanguageContext& language);
    // The date form while it is open; `send` starts the request.
    std::optional<kit::Node> form(const LanguageContext& language, std::function<void()> send);

private:
    std::string m_idPrefix;
    std::string m_textPrefix;
    std::string m_date;
    bool m_open = false;
    bool m_sending = false;
    bool m_announced = false;
};

}
