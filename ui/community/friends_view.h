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
    // The open requests and the friends, loaded and replaced together.
    struct Lists {
        std::vector<Friendship> friends;
        std::vector<FriendRequest> requests;
    };

    // Sends both lists and replaces both once both arrived; only the latest load lands.
    void reload();
    void act(const std::string& friendshipId, Action action, const char* fallback);
    void remove(const std::string& friendshipId);

    kit::Node renderRequests(const std::vector<FriendRequest>& requests);
    kit::Node renderFriends();
    kit::Node renderFriend(const Friendship& friendship);

    SelectUser m_onSelectUser;

    Loadable<Lists> m_lists;  // shown while a reload runs
    std::optional<std::string> m_loadError;  // of the last load that failed; stays until the page is left
    Sending m_action;
    std::optional<std::string> m_busyId;  // the friendship of the action started last
    // Whether a row's action is under way, or succeeded and waits for the lists it changed.
    bool busy(const std::string& friendshipId) const;
};

}
