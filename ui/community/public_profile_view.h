#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ui/community/community_service.h"
#include "ui/core/app_view.h"

namespace kavrel {

// The public profile of one user: avatar, names, level, experience points and bio, with the button that sends
// the user a friend request. The button is offered whatever the relation; the service decides and its refusal
// is shown. Its texts are German in every language. Loads once when created; a different user id means a new view.
class PublicProfileView final : public AppView {
public:
    PublicProfileView(AppContext& context, std::string userId, std::function<void()> onBack);

    kit::Node render() override;

private:
    void mounted() override;
    void sendFriendRequest();

    kit::Node backButton();
    kit::Node renderProfile(const PublicUser& user);
    kit::Node renderRequestControl();

    std::string m_userId;
    std::function<void()> m_onBack;

    Loadable<PublicUser> m_profile;
    Sending m_request;  // the friend request, whose state the card shows
};

}
