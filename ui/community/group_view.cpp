/*
 * Shows one group with its members, a picker for adding friends and the titles shared into it, and
 * runs the actions on it. Mounting, a new group id and a successful add each start a load of
 * group, posts and friends, which become visible together. The parent passes new inputs through
 * setInputs(), while leaving, deleting and going back only call its callbacks and never close the
 * page themselves. Rendering derives ownership and candidates from the loaded data each time, so
 * they need no state of their own.
 */
#include "ui/community/group_view.h"

#include <algorithm>
#include <memory>

#include "ui/catalog/library_card.h"
#include "ui/catalog/media_records.h"
#include "ui/core/pieces.h"
#include "ui/kit/page.h"

namespace kavrel {

using namespace kit;

// Both conditions must hold for the same member: another member's ownership doesn't count, and an
// id that isn't among the members gives false.
bool isGroupOwner(const GroupDetail& group, const std::string& currentUserId) {
    return std::any_of(group.members.begin(), group.members.end(), [&](const GroupMember& member) {
        return member.user.id == currentUserId && member.isOwner();
    });
}

// Compares user ids, not friendship ids. With members u1 and u2 and friends u3, u2, u4 the result
// is u3, u4; with no friends it is empty.
std::vector<Friendship> memberCandidates(const GroupDetail& group, const std::vector<Friendship>& friends) {
    std::vector<Friendship> candidates;
    for (const Friendship& friendship : friends) {
        bool isMember = std::any_of(group.members.begin(), group.members.end(),
            [&](const GroupMember& member) { return member.user.id == friendship.friendUser.id; });
        if (!isMember)
            candidates.push_back(friendship);
    }
    return candidates;
}

GroupView::GroupView(AppContext& context, std::string groupId, std::string currentUserId, Callbacks callbacks)
    : AppView(context)
    , m_groupId(std::move(groupId))
    , m_currentUserId(std::move(currentUserId))
    , m_callbacks(std::move(callbacks)) { }

// User id and callbacks are taken over before the comparison, so the same group still gets the
// latest ones without a new load.
void GroupView::setInputs(AppContext&, std::string groupId, std::string currentUserId, Callbacks callbacks) {
    m_currentUserId = std::move(currentUserId);
    m_callbacks = std::move(callbacks);
    if (groupId == m_groupId)
        return;
    // The id must be stored before reload(), which builds its requests from it.
    m_groupId = std::move(groupId);
    // Loads keep old data on show, so without this reset the former group would stay visible under
    // the new id until the answers came.
    m_data.reset();
    // Drops the former group's action error, which would otherwise appear on the new page.
    m_action.reset();
    m_pickerOpen = false;
    reload();
}

void GroupView::mounted() { reload(); }

void GroupView::reload() {
    // The merging lambda's arguments follow the order of the three requests. One failure fails the
    // whole load, and data from an earlier success stays. The final callback has nothing to do
    // because render() reads the error from m_data itself.
    loadTogether(
        m_data, "Fehler beim Laden", Loadable<GroupData>::While::KeepShown,
        [](GroupDetail group, std::vector<GroupPost> posts, std::vector<Friendship> friends) {
            return GroupData{std::move(group), std::move(posts), std::move(friends)};
        },
        [](bool) { }, groupDetail(m_groupId), groupPosts(m_groupId), friendList());
}

void GroupView::addMember(const std::string& userId) {
    // render() falls back to the load error when the action has none, so an old one would show
    // through while this add is under way.
    m_data.clearError();
    // The closure keeps the group id from the time of sending. If an add to g1 is answered after
    // the page moved on to g2, the ids differ and g2 keeps its picker and data as they are.
    write(m_action, addGroupMember(m_groupId, userId), "Hinzufügen fehlgeschlagen", [this, groupId = m_groupId] {
        if (groupId != m_groupId)
            return;  // the page shows another group by now
        // Reached only on success; after a failed add the picker stays open for another try.
        m_pickerOpen = false;
        reload();
    });
}

// Nothing is sent until the question is confirmed. Only a successful answer leads back; a failure
// stays on the page as the action's error.
void GroupView::leave() {
    page().confirm(t("groups.confirmLeave"), guard([this](bool confirmed) {
        if (!confirmed)
            return;
        write(m_action, leaveGroup(m_groupId), "Verlassen fehlgeschlagen", [this] {
            // Callbacks may be left empty, and calling an empty std::function throws.
            if (m_callbacks.onBack)
                m_callbacks.onBack();
        });
    }));
}

// Works like leave(), but deletes the group for everyone; renderHeader() offers it to the owner
// only.
void GroupView::remove() {
    page().confirm(t("groups.confirmDelete"), guard([this](bool confirmed) {
        if (!confirmed)
            return;
        write(m_action, deleteGroup(m_groupId), "Löschen fehlgeschlagen", [this] {
            if (m_callbacks.onBack)
                m_callbacks.onBack();
        });
    }));
}

Node GroupView::render() {
    // The back button is added before any state is looked at, so the page can be left while
    // loading and after a failed load.
    auto page = div().id("group").cls("page social-page group-page")
                    .add(button().id("group-back").cls("link-button").onClick("back", [this] {
                        if (m_callbacks.onBack)
                            m_callbacks.onBack();
                    }).text(t("groups.back")));
    // An action's error takes precedence over a load error.
    const auto& error = m_action.error() ? m_action.error() : m_data.error();
    // Before the first success there is nothing else to show, so an error takes the place of the
    // content. Later errors appear below the header and the loaded data stays.
    if (!m_data.loaded()) {
        if (error)
            return std::move(page).add(p().id("group-error").cls("group-load-error").attr("role", "alert").text(*error));
        return std::move(page).add(loadingLine("group-loading", t("groups.loading")));
    }
    const GroupData& data = *m_data;
    return std::move(page)
        .add(renderHeader(data, isGroupOwner(data.group, m_currentUserId)))
        .add(errorLine("group-error", error))
        .add(renderMembers(data))
        .add(renderPosts(data.posts));
}

Node GroupView::renderHeader(const GroupData& data, bool owner) {
    auto names = div().cls("group-title").add(pageHeading(data.group.name, "group-name"));
    // A missing and an empty description are treated alike.
    if (data.group.description && !data.group.description->empty())
        names.add(p().id("group-description").cls("muted").text(*data.group.description));
    // The two buttons exclude each other: an owner can't leave and others can't delete. Their
    // common classes are added once, below.
    auto action = owner
        ? button().id("group-delete").onClick("deleteGroup", [this] { remove(); }).text(t("groups.deleteGroup"))
        : button().id("group-leave").onClick("leaveGroup", [this] { leave(); }).text(t("groups.leaveGroup"));
    return div().cls("group-header").add(std::move(names)).add(std::move(action).cls("text-button faint-danger"));
}

Node GroupView::renderMembers(const GroupData& data) {
    const auto& members = data.group.members;
    auto heading = div().cls("group-box-heading")
                       .add(h2().id("group-members-heading").cls("section-heading")
                               .text(t("groups.members") + " (" + std::to_string(members.size()) + ")"))
                       .add(button()
                               .id("group-add-friend")
                               .cls("link-button")
                               .attr("aria-expanded", m_pickerOpen ? "true" : "false")
                               .onClick("togglePicker", [this] { m_pickerOpen = !m_pickerOpen; })
                               .text(t("groups.addFriend")));
    auto box = div().id("group-members").cls("card group-members").add(std::move(heading));
    if (m_pickerOpen) {
        // Worked out on each render from the loaded lists, so an added friend drops out once the
        // reload has brought the new members.
        std::vector<Friendship> candidates = memberCandidates(data.group, data.friends);
        auto picker = div().id("group-picker").cls("group-picker");
        // Also true for a user without friends, who gets the same text.
        if (candidates.empty())
            picker.add(p().id("group-all-added").cls("muted").text(t("groups.allFriendsAdded")));
        for (const Friendship& candidate : candidates) {
            // Refers into the local candidates, which end with this block; the click handler
            // therefore captures a copy.
            const std::string& userId = candidate.friendUser.id;
            picker.add(button()
                    .key(userId)
                    .id("group-candidate-" + userId)
                    .cls("group-candidate")
                    .test("group-candidate")
                    .attr("data-user-id", userId)
                    .onClick("addMember", userId, [this, userId] { addMember(userId); })
                    .text(candidate.friendUser.username));
        }
        box.add(std::move(picker));
    }
    // Chips are keyed by the membership's id, while data-user-id carries the person's.
    auto chips = div().id("group-member-list").cls("member-chips").add(each(members, [this](const GroupMember& member) {
        auto chip = span()
                        .key(member.id)
                        .cls("member-chip")
                        .test("group-member")
                        .attr("data-user-id", member.user.id)
                        .add(userAvatar(member.user, AvatarSize::Chip, origin()))
                        .add(span().test("member-name").text(member.user.username));
        if (member.isOwner())
            chip.add(span().cls("member-crown").test("member-crown").text("👑"));
        return chip;
    }));
    return std::move(box).add(std::move(chips));
}

Node GroupView::renderPosts(const std::vector<GroupPost>& posts) {
    auto section = div().id("group-posts").cls("group-posts")
                       .add(h2().id("group-posts-heading").cls("section-heading")
                               .text(t("groups.sharedTitles") + " (" + std::to_string(posts.size()) + ")"));
    if (posts.empty())
        return std::move(section).add(emptyBox("group-posts-empty", t("groups.sharedTitlesEmpty")));
    return std::move(section).add(div().id("group-post-list").cls("group-post-list").add(each(posts,
        [this](const GroupPost& post) { return renderPost(post); })));
}

Node GroupView::renderPost(const GroupPost& post) {
    // The title in the current language, also passed on to the cover so that both show the same
    // one.
    std::string shownTitle = displayTitle(post.mediaTitle, language().language());
    auto body = div().cls("group-post-body")
                    .add(p().cls("group-post-title").test("post-title").text(shownTitle))
                    .add(p().cls("muted group-post-type").test("post-type").text(typeLabel(post.mediaTitle.type, language())));
    // The quotation marks belong to the note and are left out with it.
    if (post.note && !post.note->empty())
        body.add(p().cls("group-post-note").test("post-note").text("„" + *post.note + "“"));
    body.add(p().cls("group-post-by").test("post-shared-by")
            .text(t("groups.sharedBy") + " ")
            .add(span().cls("accent").text(post.user.username)));
    // Keyed by the post, so a title shared twice gives two separate rows; the click hands on the
    // title's id instead.
    return button()
        .key(post.id)
        .cls("card group-post")
        .test("group-post")
        .attr("data-title-id", post.mediaTitle.id)
        .onClick("selectTitle", post.id, [this, titleId = post.mediaTitle.id] {
            if (m_callbacks.onSelectTitle)
                m_callbacks.onSelectTitle(titleId);
        })
        .add(div().cls("group-post-cover").add(coverFrame(post.mediaTitle, shownTitle, origin())))
        .add(std::move(body));
}

}
