#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/community/social_service.h"
#include "ui/core/app_view.h"

namespace kavrel {

// The page "friends": the open requests addressed to the user, with accept and decline, and the user's friends,
// each opening that user's public profile and removable after a question. Created afresh each time it is shown.
class FriendsView final : public AppView {
public:
    using SelectUser = std::function<void(const std::string& userId)>;

    FriendsView(AppContext& context, SelectUser onSelectUser);

    kit::Node render() override;

private:
    using Action = Endpoint<void> (*)(const std::string& friendshipId);

    void mounted() override;
    // Sends both lists and replaces both once both arrived; only the latest load lands. `settled` runs when this
    // load has ended, landed or not, while the view lives.
    void reload(std::function<void()> settled = [] { });
    void act(const std::string& friendshipId, Action action, const char* fallback);
    void remove(const std::string& friendshipId);

    kit::Node renderRequests(const std::vector<FriendRequest>& requests);
    kit::Node renderFriends();
    kit::Node renderFriend(const Friendship& friendship);

    SelectUser m_onSelectUser;

    std::optional<std::vector<Friendship>> m_friends;  // none until loaded
    std::optional<std::vector<FriendRequest>> m_requests;
    std::optional<std::string> m_error;  // stays until the page is left
    std::optional<std::string> m_busyId;  // the friendship of the action started last
    std::uint64_t m_latestLoad = 0;
};

}
