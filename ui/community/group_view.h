#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/community/social_service.h"
#include "ui/core/app_view.h"

namespace kavrel {

// Whether the user `currentUserId` holds the role "OWNER" among the group's members.
bool isGroupOwner(const GroupDetail& group, const std::string& currentUserId);

// The friendships whose friend is not yet a member of the group, in the order of the friend list.
std::vector<Friendship> memberCandidates(const GroupDetail& group, const std::vector<Friendship>& friends);

// The page of one group: its members, adding friends to it, leaving or (for the owner) deleting it, and the titles
// shared into it. Lives while the root has the group selected; back, leave, delete and opening a title end it.
class GroupView final : public AppView {
public:
    struct Callbacks {
        std::function<void()> onBack;  // closes the group page; the groups list shows again
        std::function<void(const std::string& titleId)> onSelectTitle;
    };

    GroupView(AppContext& context, std::string groupId, std::string currentUserId, Callbacks callbacks);
    // The root's inputs on each of its renders; another group id starts over with that group.
    void setInputs(AppContext& context, std::string groupId, std::string currentUserId, Callbacks callbacks);

    kit::Node render() override;

private:
    // The group, its posts and the user's friends, loaded and replaced together.
    struct GroupData {
        GroupDetail group;
        std::vector<GroupPost> posts;
        std::vector<Friendship> friends;
    };

    void mounted() override;
    void reload();
    void addMember(const std::string& userId);
    void leave();
    void remove();

    kit::Node renderHeader(const GroupData& data, bool owner);
    kit::Node renderMembers(const GroupData& data);
    kit::Node renderPosts(const std::vector<GroupPost>& posts);
    kit::Node renderPost(const GroupPost& post);

    std::string m_groupId;
    std::string m_currentUserId;
    Callbacks m_callbacks;

    Loadable<GroupData> m_data;  // shown while a reload runs
    Sending m_action;  // adding a member, leaving, deleting
    bool m_pickerOpen = false;
};

}
