#include "ui/community/friends_view.h"

#include <memory>

#include "ui/core/pieces.h"
#include "ui/kit/page.h"

namespace kavrel {

using namespace kit;

namespace {

constexpr const char* kLoadFailed = "Fehler beim Laden";

std::string counted(std::string text, std::size_t count) {
    return std::move(text) + " (" + std::to_string(count) + ")";
}

}

FriendsView::FriendsView(AppContext& context, SelectUser onSelectUser)
    : AppView(context), m_onSelectUser(std::move(onSelectUser)) { }

void FriendsView::mounted() { reload(); }

void FriendsView::reload(std::function<void()> settled) {
    if (!signedIn()) {
        settled();
        return;
    }
    struct Answers {
        std::optional<Result<std::vector<Friendship>>> friends;
        std::optional<Result<std::vector<FriendRequest>>> requests;
    };
    auto answers = std::make_shared<Answers>();
    auto number = ++m_latestLoad;
    // Runs only from the guarded completions below, so only while the view lives.
    auto finish = [this, answers, number, settled = std::move(settled)] {
        if (!answers->friends || !answers->requests)
            return;
        if (number == m_latestLoad) {
            if (!*answers->friends)
                m_error = messageOr(answers->friends->error(), kLoadFailed);
            else if (!*answers->requests)
                m_error = messageOr(answers->requests->error(), kLoadFailed);
            else {
                m_friends = std::move(**answers->friends);
                m_requests = std::move(**answers->requests);
            }
        }
        settled();
    };
    call(friendList(), [answers, finish](Result<std::vector<Friendship>> friends) {
        answers->friends = std::move(friends);
        finish();
    });
    call(friendRequests(), [answers, finish](Result<std::vector<FriendRequest>> requests) {
        answers->requests = std::move(requests);
        finish();
    });
}

void FriendsView::act(const std::string& friendshipId, Action action, const char* fallback) {
    if (!signedIn())
        return;
    m_busyId = friendshipId;
    call(action(friendshipId), [this, friendshipId, fallback](Result<void> result) {
        // A later action on another row owns the busy mark; its end clears it.
        auto release = [this, friendshipId] {
            if (m_busyId == friendshipId)
                m_busyId.reset();
        };
        if (!result) {
            m_error = messageOr(result.error(), fallback);
            release();
            return;
        }
        reload(release);
    });
}

void FriendsView::remove(const std::string& friendshipId) {
    page().confirm(t("friends.confirmRemove"), guard([this, friendshipId](bool confirmed) {
        if (confirmed)
            act(friendshipId, removeFriend, "Entfernen fehlgeschlagen");
    }));
}

Node FriendsView::render() {
    auto page = div().id("friends").cls("page social-page")
                    .add(pageHeading(t("friends.title"), "friends-title"))
                    .add(errorLine("friends-error", m_error));
    if (m_requests && !m_requests->empty())
        page.add(renderRequests(*m_requests));
    return std::move(page).add(renderFriends());
}

Node FriendsView::renderRequests(const std::vector<FriendRequest>& requests) {
    auto rows = each(requests, [this](const FriendRequest& request) {
        const std::string& id = request.friendshipId;
        const std::string& userId = request.from.id;
        bool busy = m_busyId == id;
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
                            .flag("disabled", busy)
                            .onClick("accept", id, [this, id] { act(id, acceptFriendRequest, "Annehmen fehlgeschlagen"); })
                            .text(t("friends.accept")))
                    .add(button()
                            .id("friend-decline-" + userId)
                            .cls("tint-button danger-tint")
                            .test("request-decline")
                            .flag("disabled", busy)
                            .onClick("decline", id, [this, id] { act(id, declineFriendRequest, "Ablehnen fehlgeschlagen"); })
                            .text(t("friends.decline"))));
    });
    return div().id("friends-requests").cls("friends-section")
        .add(h2().id("friends-requests-heading").cls("section-heading").text(counted(t("friends.openRequests"), requests.size())))
        .add(div().cls("friend-list").add(std::move(rows)));
}

Node FriendsView::renderFriends() {
    std::string heading = t("friends.yourFriends");
    if (m_friends)
        heading = counted(std::move(heading), m_friends->size());
    auto section = div().id("friends-list").cls("friends-section")
                       .add(h2().id("friends-heading").cls("section-heading").text(std::move(heading)));
    if (!m_friends)
        return std::move(section).add(loadingLine("friends-loading", t("community.loading")));
    if (m_friends->empty())
        return std::move(section).add(emptyNote("friends-empty", t("friends.empty")).cls("empty-box"));
    return std::move(section).add(div().id("friends-rows").cls("friend-list").add(each(*m_friends,
        [this](const Friendship& friendship) { return renderFriend(friendship); })));
}

Node FriendsView::renderFriend(const Friendship& friendship) {
    const std::string& id = friendship.friendshipId;
    const PublicUser& user = friendship.friendUser;
    std::int64_t level = user.profile ? user.profile->level : 1;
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
                .flag("disabled", m_busyId == id)
                .onClick("remove", id, [this, id] { remove(id); })
                .text(t("friends.remove")));
}

}
