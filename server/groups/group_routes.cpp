/*
 * Turns the HTTP requests under /groups into calls on GroupStore and the store's results into JSON
 * or an ApiError. The registration at the end wraps a handler for each route in the auth guard, so
 * a handler can read the caller from the context. Who may do what is decided by the store:
 * handlers pass the caller's id along and translate a refusal through one table. The two writes
 * that count against the WriteAllowance take from it after the input has passed its checks and
 * just before the store is changed.
 */
#include "server/groups/group_routes.h"

#include "common/text_rules.h"
#include "server/allowances/write_allowance.h"
#include "server/groups/group_store.h"
#include "server/http/auth_guard.h"
#include "server/http/json_body.h"
#include "server/http/router.h"
#include "server/media/catalogue_values.h"
#include "server/media/media_store.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kavrel::server {

namespace {

// Gives each refusal of the store its status and text. A new GroupRefusal value needs its own row
// here. 403 goes to callers who may see the group but not do this, and 409 to additions that the
// present membership rules out.
constexpr RefusalAnswer<GroupRefusal> kGroupRefusalAnswers[] = {
    {GroupRefusal::NotFound, 404, kTextGroupNotFound},
    {GroupRefusal::NotOwner, 403, kTextOnlyOwnerDeletes},
    {GroupRefusal::NotAFriend, 403, kTextOnlyFriendsJoin},
    {GroupRefusal::AlreadyMember, 409, kTextAlreadyGroupMember},
    {GroupRefusal::GroupFull, 409, kTextGroupFull},
};

ApiError refusalError(GroupRefusal refusal) {
    return refusalAnswer(kGroupRefusalAnswers, refusal);
}

// Pairs an outcome of leaving with the word the client receives. The words are part of the
// answer's format, so renaming the enum value must not change them.
struct OutcomeName {
    LeaveOutcome outcome;
    const char* name;
};

constexpr OutcomeName kOutcomeNames[] = {
    {LeaveOutcome::Left, "LEFT"},
    {LeaveOutcome::HandedOver, "HANDED_OVER"},
    {LeaveOutcome::Ended, "GROUP_ENDED"},
};

// Searches the table in order. An outcome without a row falls through to "LEFT", so a new
// LeaveOutcome also needs a row or clients will take it for an ordinary departure.
const char* outcomeName(LeaveOutcome outcome) {
    for (const auto& entry : kOutcomeNames)
        if (entry.outcome == outcome)
            return entry.name;
    return "LEFT";
}

// Looks at bytes, not characters: the bytes of a multi-byte UTF-8 character are all 0x80 or above
// and so never match.
bool hasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, "ä" (0xC3 0xA4) would be two negative values and pass the test for
        // less than 0x20. The cast keeps such letters allowed.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

struct NewGroup {
    std::string name;
    std::string description;
};

// The name and description of POST /groups, trimmed at both ends and otherwise as typed: markup stays
// text, the client shows it escaped.
Result<NewGroup> readNewGroup(const RequestContext& context) {
    auto body = parseJsonObject(context);
    if (!body)
        return body.error();
    JsonFields fields(*body);
    // A field outside this list is an error rather than ignored, so a body that also carries
    // "ownerId" is answered with 400.
    fields.refuseUnknown({"name", "description"});
    const auto name = fields.optionalString("name");
    std::optional<std::string> description;
    // An explicit null counts as leaving the description out; without this test it would reach the
    // string reader.
    if (fields.has("description") && !(*body)["description"].is_null())
        description = fields.optionalString("description");
    // The reader collects problems while the fields are read, so this has to come after the last
    // read and before the values are used.
    if (auto error = fields.error())
        return *error;

    // The limits below apply to the trimmed text: "  a  " becomes "a" and is too short, and a name
    // of blanks only counts as missing.
    NewGroup group{trimBlanks(name.value_or("")), trimBlanks(description.value_or(""))};
    // Tested before the minimum length, because an empty name would also be too short and would
    // then get the less fitting message.
    if (group.name.empty())
        return ApiError::badRequest(kTextGroupNameMissing);
    if (characterCount(group.name) < kMinGroupNameCharacters)
        return ApiError::badRequest(kTextGroupNameTooShort);
    if (characterCount(group.name) > kMaxGroupNameCharacters)
        return ApiError::badRequest(kTextGroupNameTooLong);
    // Blanks at the ends are gone by now, so a line break is refused only inside the name, as in
    // "Film\nabend".
    if (hasControlCharacter(group.name))
        return ApiError::badRequest(kTextGroupNameControl);
    if (characterCount(group.description) > kMaxGroupDescriptionCharacters)
        return ApiError::badRequest(kTextGroupDescriptionTooLong);
    // Unlike the name, the description may span several lines; only the NUL character, which JSON
    // can carry as an escape, is refused.
    if (group.description.find('\0') != std::string::npos)
        return ApiError::badRequest(kTextBadRequest);
    return group;
}

Handler listGroups(GroupStore& groups) {
    return [&groups](RequestContext& context) -> Answer {
        // Starting from an explicit array makes the answer [] for a user without groups; a default
        // json value would be null.
        auto list = nlohmann::json::array();
        for (const auto& group : groups.listForUser(context.user().id))
            list.push_back(groupSummaryJson(group));
        return Answer::json(list);
    };
}

Handler createGroup(GroupStore& groups, WriteAllowance& allowance) {
    return [&groups, &allowance](RequestContext& context) -> Answer {
        const auto group = readNewGroup(context);
        if (!group)
            return group.error();
        // Taken only once the body is valid, so a refused name does not use up the caller's
        // allowance.
        if (auto refusal = allowance.take(context.user().id, WriteKind::GroupCreation))
            return *refusal;
        const auto id = groups.create(group->name, group->description, context.user().id);
        // Reads the new group back as its creator sees it, which gives the answer the same form as
        // an entry of the list.
        const auto summary = groups.summaryFor(id, context.user().id);
        if (!summary)
            return ApiError::notFound(kTextGroupNotFound);
        return Answer::json(groupSummaryJson(*summary), 201);
    };
}

Handler getGroup(GroupStore& groups) {
    return [&groups](RequestContext& context) -> Answer {
        const auto groupId = context.idParam<GroupId>("id");
        // An id that does not parse skips the store and ends in the same 404 as a group the store
        // does not show to this caller.
        const auto detail = groupId ? groups.detailFor(*groupId, context.user().id) : std::nullopt;
        if (!detail)
            return ApiError::notFound(kTextGroupNotFound);
        return Answer::json(groupDetailJson(*detail));
    };
}

Handler deleteGroup(GroupStore& groups) {
    return [&groups](RequestContext& context) -> Answer {
        const auto groupId = context.idParam<GroupId>("id");
        if (!groupId)
            return ApiError::notFound(kTextGroupNotFound);
        // The store answers with a refusal or nothing; nothing means the group was deleted.
        if (const auto refusal = groups.remove(*groupId, context.user().id))
            return refusalError(*refusal);
        return Answer::json({{"deleted", true}});
    };
}

Handler listPosts(GroupStore& groups) {
    return [&groups](RequestContext& context) -> Answer {
        const auto groupId = context.idParam<GroupId>("id");
        // Empty means that the caller may not see the group, while a group without posts gives an
        // empty list and a 200.
        const auto posts = groupId ? groups.postsFor(*groupId, context.user().id) : std::nullopt;
        if (!posts)
            return ApiError::notFound(kTextGroupNotFound);
        auto list = nlohmann::json::array();
        for (const auto& post : *posts)
            list.push_back(groupPostJson(post));
        return Answer::json(list);
    };
}

Handler sharePost(GroupStore& groups, MediaStore& media, WriteAllowance& allowance) {
    return [&groups, &media, &allowance](RequestContext& context) -> Answer {
        const auto groupId = context.idParam<GroupId>("id");
        // Membership is settled before the body is read, so an outsider gets the 404 even with a
        // broken body and learns nothing from a validation message.
        if (!groupId || !groups.roleOf(*groupId, context.user().id))
            return ApiError::notFound(kTextGroupNotFound);

        auto body = parseJsonObject(context);
        if (!body)
            return body.error();
        JsonFields fields(*body);
        fields.refuseUnknown({"mediaTitleId", "note"});
        const auto titleId = fields.optionalId<TitleId>("mediaTitleId");
        // Separates a missing or null title from a malformed one, which is reported by the
        // reader's own error further down. Both checks must precede the use of *titleId.
        if (!fields.has("mediaTitleId") || (*body)["mediaTitleId"].is_null())
            return ApiError::badRequest("Feld 'mediaTitleId' fehlt");
        std::optional<std::string> note;
        if (fields.has("note") && !(*body)["note"].is_null())
            note = fields.optionalString("note");
        if (auto error = fields.error())
            return *error;
        if (note) {
            // A note of blanks only becomes no note at all, so "   " is stored and answered like a
            // note left out. Length is measured after trimming.
            note = trimBlanks(*note);
            if (note->empty())
                note.reset();
            else if (characterCount(*note) > kMaxGroupNoteCharacters)
                return ApiError::badRequest(kTextNoteTooLong);
            else if (note->find('\0') != std::string::npos)
                return ApiError::badRequest(kTextBadRequest);
        }
        // Looked up before the allowance is taken, so an unknown title costs the caller nothing.
        if (!media.exists(*titleId))
            return ApiError::notFound(kTextTitleNotFound);
        if (auto refusal = allowance.take(context.user().id, WriteKind::GroupPost))
            return *refusal;
        const auto post = groups.addPost(*groupId, context.user().id, *titleId, note);
        // The store may still find no group for this caller although the role was checked above,
        // for instance when the group was deleted in between.
        if (!post)
            return ApiError::notFound(kTextGroupNotFound);
        return Answer::json(groupPostJson(*post), 201);
    };
}

Handler addMember(GroupStore& groups) {
    return [&groups](RequestContext& context) -> Answer {
        const auto groupId = context.idParam<GroupId>("id");
        // As with sharing, the role comes before the body. Any member may add, not just the owner.
        if (!groupId || !groups.roleOf(*groupId, context.user().id))
            return ApiError::notFound(kTextGroupNotFound);
        auto body = parseJsonObject(context);
        if (!body)
            return body.error();
        JsonFields fields(*body);
        fields.refuseUnknown({"userId"});
        const auto userId = fields.optionalId<UserId>("userId");
        if (auto error = fields.error())
            return *error;
        // Reached without a reader error, so an empty value here means that the field was left out
        // or null.
        if (!userId)
            return ApiError::badRequest("Feld 'userId' fehlt");
        // The store checks friendship, existing membership and the size limit, and returns either
        // the new member or the refusal.
        const auto added = groups.addFriend(*groupId, context.user().id, *userId);
        if (const auto* refusal = std::get_if<GroupRefusal>(&added))
            return refusalError(*refusal);
        return Answer::json(groupMemberJson(std::get<GroupMember>(added)), 201);
    };
}

Handler leaveGroup(GroupStore& groups) {
    return [&groups](RequestContext& context) -> Answer {
        const auto groupId = context.idParam<GroupId>("id");
        if (!groupId)
            return ApiError::notFound(kTextGroupNotFound);
        // Holds a refusal or one of the three outcomes; get_if yields null for an outcome, after
        // which std::get below cannot throw.
        const auto left = groups.leave(*groupId, context.user().id);
        if (const auto* refusal = std::get_if<GroupRefusal>(&left))
            return refusalError(*refusal);
        return Answer::json({{"left", true}, {"outcome", outcomeName(std::get<LeaveOutcome>(left))}});
    };
}

} // namespace

// The handlers keep references to the stores and the allowance, so these must outlive the router's
// use of the handlers.
void registerGroupRoutes(
    Router& router, const AuthGuard& authed, GroupStore& groups, MediaStore& media, WriteAllowance& allowance) {
    router.get("/groups", authed(listGroups(groups)));
    router.post("/groups", authed(createGroup(groups, allowance)));
    router.get("/groups/:id", authed(getGroup(groups)));
    router.del("/groups/:id", authed(deleteGroup(groups)));
    router.get("/groups/:id/posts", authed(listPosts(groups)));
    router.post("/groups/:id/posts", authed(sharePost(groups, media, allowance)));
    router.post("/groups/:id/members", authed(addMember(groups)));
    router.del("/groups/:id/members/me", authed(leaveGroup(groups)));
}

} // namespace kavrel::server
