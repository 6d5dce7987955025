#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/app/notifications.h"
#include "ui/core/app_view.h"

namespace kavrel {

// The bell in the top bar: polls the unread count every minute while it is shown, lists the notifications in a
// panel, marks them read and opens the title one refers to. Its texts are German in every language, and every
// failure is silent.
class NotificationBell final : public AppView {
public:
    using SelectTitle = std::function<void(const std::string& titleId)>;

    static constexpr std::chrono::milliseconds kPollInterval{60000};

    NotificationBell(AppContext& context, SelectTitle onSelectTitle);
    void setInputs(AppContext&, SelectTitle onSelectTitle) { m_onSelectTitle = std::move(onSelectTitle); }

    kit::Node render() override;

    // The badge text: none at 0, the count up to 9, "9+" above.
    static std::optional<std::string> badgeText(std::int64_t count);

private:
    void mounted() override;
    void poll();
    void toggle();
    void choose(const std::string& id);
    void readAll();

    SelectTitle m_onSelectTitle;
    bool m_open = false;
    Loadable<std::int64_t> m_unread;  // the last count stays while the next poll runs
    Loadable<std::vector<Notification>> m_list;  // a list that failed to load shows as empty

    std::int64_t unread() const { return m_unread.loaded() ? *m_unread : 0; }
};

}
