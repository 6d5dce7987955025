#include "server/groups/group_routes.h"

#include "common/text_rules.h"
#include "server/groups/group_store.h"
#include "server/http/auth_guard.h"
#include "server/http/json_body.h"
#include "server/http/router.h"
#include "server/media/catalogue_values.h"
#include "server/media/media_store.h"

#include <nlohmann/json.hpp>

namespace kavrel::server {

namespace {

Handler listGroups(GroupStore& groups) {
    return [&groups](RequestContext& context) -> Answer {
        auto list = nlohmann::json::array();
        for (const auto& group : groups.listForUser(context.user().id))
            list.push_back(groupSummaryJson(group));
        return Answer::json(list);
    };
}

Handler sharePost(GroupStore& groups, MediaStore& media) {
    return [&groups, &media](RequestContext& context) -> Answer {
        const auto groupId = context.idParam<GroupId>("id");
        if (!groupId || !groups.exists(*groupId))
            return ApiError::notFound(kTextGroupNotFound);
        if (!groups.roleOf(*groupId, context.user().id))
            return ApiError::forbidden(kTextNotAGroupMember);

        auto body = parseJsonObject(context);
        if (!body)
            return body.error();
        JsonFields fields(*body);
        fields.refuseUnknown({"mediaTitleId", "note"});
        const auto titleId = fields.optionalId<TitleId>("mediaTitleId");
        if (!fields.has("mediaTitleId") || (*body)["mediaTitleId"].is_null())
            return ApiError::badRequest("Feld 'mediaTitleId' fehlt");
        std::optional<std::string> note;
        if (fields.has("note") && !(*body)["note"].is_null())
            note = fields.optionalString("note");
        if (auto error = fields.error())
            return *error;
        if (note) {
            note = trimBlanks(*note);
            if (note->empty())
                note.reset();
            else if (characterCount(*note) > kMaxGroupNoteCharacters)
                return ApiError::badRequest(kTextNoteTooLong);
            else if (note->find('\0') != std::string::npos)
                return ApiError::badRequest(kTextBadRequest);
        }
        if (!media.exists(*titleId))
            return ApiError::notFound(kTextTitleNotFound);
        const auto post = groups.addPost(*groupId, context.user().id, *titleId, note);
        return Answer::json(groupPostJson(post), 201);
    };
}

} // namespace

void registerGroupRoutes(Router& router, const AuthGuard& authed, GroupStore& groups, MediaStore& media) {
    router.get("/groups", authed(listGroups(groups)));
    router.post("/groups/:id/posts", authed(sharePost(groups, media)));
}

} // namespace kavrel::server
