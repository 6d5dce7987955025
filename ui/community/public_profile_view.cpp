#include "ui/community/public_profile_view.h"

#include "ui/community/social_service.h"
#include "ui/core/pieces.h"

namespace kavrel {

using namespace kit;

PublicProfileView::PublicProfileView(AppContext& context, std::string userId, std::function<void()> onBack)
    : AppView(context), m_userId(std::move(userId)), m_onBack(std::move(onBack)) { }

void PublicProfileView::mounted() { load(m_profile, publicUserProfile(m_userId), "Profil nicht gefunden"); }

void PublicProfileView::sendFriendRequest() {
    if (m_request.sending() || m_request.done())
        return;
    write(m_request, kavrel::sendFriendRequest(m_userId), "Anfrage fehlgeschlagen");
}

Node PublicProfileView::render() {
    if (const PublicUser* user = m_profile.value())
        return renderProfile(*user);
    if (m_profile.error()) {
        return div().id("public-profile").cls("page public-profile-page")
            .add(backButton())
            .add(p().id("public-profile-error").cls("error-text").text(*m_profile.error()));
    }
    return div().id("public-profile").cls("page public-profile-page")
        .add(loadingLine("public-profile-loading", t("publicProfile.loading")));
}

Node PublicProfileView::backButton() {
    return button().id("public-profile-back").cls("link-button public-profile-back").onClick("back", [this] {
        if (m_onBack)
            m_onBack();
    }).text(t("publicProfile.back"));
}

Node PublicProfileView::renderProfile(const PublicUser& user) {
    // One line: a long user name gives way (cut with an ellipsis) before level and XP would wrap.
    auto handle = p().id("public-profile-handle").cls("muted public-profile-handle")
                      .add(span().cls("public-profile-user").text("@" + user.username))
                      .add(span().cls("public-profile-stats").text(" · " +
                          t("publicProfile.stats", {{"level", shownLevel(user)}, {"xp", shownXp(user)}})));
    auto card = div().id("public-profile-card").cls("card public-profile-card")
                    .add(div().cls("public-profile-top")
                            .add(userAvatar(user, AvatarSize::Profile, origin()))
                            .add(div().cls("public-profile-names")
                                    .add(h2().id("public-profile-name").cls("public-profile-name").text(shownName(user)))
                                    .add(std::move(handle)))
                            .add(renderRequestControl()))
                    .add(errorLine("public-profile-request-error", m_request.error()));
    if (user.profile && !user.profile->bio.empty())
        card.add(p().id("public-profile-bio").cls("public-profile-bio").text(user.profile->bio));
    return div().id("public-profile").cls("page public-profile-page")
        .attr("data-user-id", user.id)
        .add(backButton())
        .add(std::move(card));
}

Node PublicProfileView::renderRequestControl() {
    if (m_request.done())
        return span().id("public-profile-request-sent").cls("public-profile-sent").text(t("publicProfile.requestSent"));
    return button()
        .id("public-profile-add-friend")
        .cls("primary-button public-profile-add")
        .flag("disabled", m_request.sending())
        .attr("data-state", m_request.sending() ? "sending" : "ready")
        .onClick("sendFriendRequest", [this] { sendFriendRequest(); })
        .text(m_request.sending() ? t("publicProfile.sending") : t("publicProfile.addFriend"));
}

}
