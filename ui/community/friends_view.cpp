/*
 * Shows the user's friends and the requests waiting for an answer, and lets each row be accepted,
 * declined, removed or opened. Mounting starts a load of both lists, and rendering reads only the
 * state kept in the view. A click goes through act(), directly or after a question, and a
 * successful write calls reload(), so rows change only when the service's new lists arrive. The
 * busy mark combines the last started action with the running load and keeps that row's buttons
 * disabled across both.
 */
#include "ui/community/friends_view.h"

#include <memory>

#include "ui/core/pieces.h"
#include "ui/kit/page.h"

namespace kavrel {

using namespace kit;

namespace {

// Used when the failed answer carries no message of its own; a server message such as "Wartung" is
// shown instead.
constexpr const char* kLoadFailed = "Fehler beim Laden";

// With "Your friends" and 2 this gives "Your friends (2)".
std::string counted(std::string text, std::size_t count) {
    return std::move(text) + " (" + std::to_string(count) + ")";
}

}

FriendsView::FriendsView(AppContext& context, SelectUser onSelectUser)
    : AppView(context), m_onSelectUser(std::move(onSelectUser)) { }

void FriendsView::mounted() { reload(); }

void FriendsView::reload() {
    // The merging lambda takes its arguments in the order of the requests passed last: friends
    // first, then requests. KeepShown leaves the old rows in place during a reload, which busy()
    // relies on to keep a row visible but disabled.
    loadTogether(
        m_lists, kLoadFailed, Loadable<Lists>::While::KeepShown,
        [](std::vector<Friendship> friends, std::vector<FriendRequest> requests) {
            return Lists{std::move(friends), std::move(requests)};
        },
        [this](bool landed) {
            // A success leaves m_loadError alone, so an earlier load error stays visible after a
            // later good load.
            if (landed && m_lists.error())
                m_loadError = m_lists.error();
        },
        friendList(), friendRequests());
}

// Starts one write for a row and reloads both lists once it succeeds. After a failure nothing is
// reloaded, and the server's message or the fallback shows above the unchanged rows. The id is
// marked busy only if write() reports a start; without an access token no row gets disabled.
void FriendsView::act(const std::string& friendshipId, Action action, const char* fallback) {
    // A later action on another row owns the busy mark.
    if (write(m_action, action(friendshipId), fallback, [this] { reload(); }))
        m_busyId = friendshipId;
}

bool FriendsView::busy(const std::string& friendshipId) const {
    // The second half covers the gap between the action's success and the new lists: without it
    // the old row could be clicked again. Once the reload ends, even with an error, the row is
    // usable again.
    return m_busyId == friendshipId && (m_action.sending() || (m_action.done() && m_lists.loading()));
}

void FriendsView::remove(const std::string& friendshipId) {
    // The closure keeps its own copy of the id, because the answer may come after the caller's
    // string is gone.
    page().confirm(t("friends.confirmRemove"), guard([this, friendshipId](bool confirmed) {
        if (confirmed)
            act(friendshipId, removeFriend, "Entfernen fehlgeschlagen");
    }));
}

Node FriendsView::render() {
    // An action's error hides a load error; the load error shows again once the action has none.
    auto page = div().id("friends").cls("page social-page")
                    .add(pageHeading(t("friends.title"), "friends-title"))
                    .add(errorLine("friends-error", m_action.error() ? m_action.error() : m_loadError));
    // Without requests the whole section is left out, while the friends section below is present
    // in every state.
    if (m_lists.loaded() && !m_lists->requests.empty())
        page.add(renderRequests(m_lists->requests));
    return std::move(page).add(renderFriends());
}

Node FriendsView::renderRequests(const std::vector<FriendRequest>& requests) {
    auto rows = each(requests, [this](const FriendRequest& request) {
        // These are references into the loaded lists, which a reload replaces. The click handlers
        // capture id by value and so don't depend on them. Element ids use the user's id, whereas
        // handler keys and actions use the friendship's id.
        const std::string& id = request.friendshipId;
        const std::string& userId = request.from.id;
        // Read once for both buttons, so accept and decline are disabled together.
        bool rowBusy = busy(id);
        return div()
            .key(id)
            .id("friend-request-" + userId)
            .cls("card friend-row")
            .test("friend-request")
            .attr("data-user-id", userId)
            .add(userAvatar(request.from, AvatarSize::Row, origin()))
            .add(div().cls("friend-text")
                    .add(span().cls("friend-name").test("request-name").text(request.from.username))
                    .add(span().cls("muted friend-subline").text(t("friends.wantsToBeFriends"))))
            .add(div().cls("friend-actions")
                    .add(button()
                            .id("friend-accept-" + userId)
                            .cls("tint-button success-tint")
                            .test("request-accept")
                            .flag("disabled", rowBusy)
                            .onClick("accept", id, [this, id] { act(id, acceptFriendRequest, "Annehmen fehlgeschlagen"); })
                            .text(t("friends.accept")))
                    .add(button()
                            .id("friend-decline-" + userId)
                            .cls("tint-button danger-tint")
                            .test("request-decline")
                            .flag("disabled", rowBusy)
                            .onClick("decline", id, [this, id] { act(id, declineFriendRequest, "Ablehnen fehlgeschlagen"); })
                            .text(t("friends.decline"))));
    });
    return div().id("friends-requests").cls("friends-section")
        .add(h2().id("friends-requests-heading").cls("section-heading").text(counted(t("friends.openRequests"), requests.size())))
        .add(div().cls("friend-list").add(std::move(rows)));
}

Node FriendsView::renderFriends() {
    std::string heading = t("friends.yourFriends");
    // No count before the first successful load, since a zero would claim an empty list.
    if (m_lists.loaded())
        heading = counted(std::move(heading), m_lists->friends.size());
    auto section = div().id("friends-list").cls("friends-section")
                       .add(h2().id("friends-heading").cls("section-heading").text(std::move(heading)));
    // A failed first load ends here too: the loading line stays below the error.
    if (!m_lists.loaded())
        return std::move(section).add(loadingLine("friends-loading", t("community.loading")));
    if (m_lists->friends.empty())
        return std::move(section).add(emptyBox("friends-empty", t("friends.empty")));
    return std::move(section).add(div().id("friends-rows").cls("friend-list").add(each(m_lists->friends,
        [this](const Friendship& friendship) { return renderFriend(friendship); })));
}

Node FriendsView::renderFriend(const Friendship& friendship) {
    const std::string& id = friendship.friendshipId;
    const PublicUser& user = friendship.friendUser;
    // A friend without a profile is shown at level 1.
    std::int64_t level = user.profile ? user.profile->level : 1;
    // The row is keyed by the friendship, but opening it hands the user's id to the callback,
    // copied into the handler.
    return div()
        .key(id)
        .id("friend-" + user.id)
        .cls("card friend-row")
        .test("friend-row")
        .attr("data-user-id", user.id)
        .add(button()
                .id("friend-open-" + user.id)
                .cls("friend-open")
                .test("friend-open")
                .onClick("selectUser", id, [this, userId = user.id] { m_onSelectUser(userId); })
                .add(userAvatar(user, AvatarSize::Row, origin()))
                .add(div().cls("friend-text")
                        .add(span().cls("friend-name").test("friend-name").text(user.username))
                        .add(span().cls("muted friend-subline").test("friend-level")
                                .text(t("friends.level") + " " + std::to_string(level)))))
        .add(button()
                .id("friend-remove-" + user.id)
                .cls("text-button faint-danger")
                .test("friend-remove")
                .flag("disabled", busy(id))
                .onClick("remove", id, [this, id] { remove(id); })
                .text(t("friends.remove")));
}

}
