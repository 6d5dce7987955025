/*
 * Serves a user search and a role change to administrators. Each handler is wrapped twice, so a
 * request passes the sign-in guard, then the role check, then the handler itself. The handlers
 * check their input in steps and return at the first refusal, which keeps bad input away from the
 * store and the actions. The role policy is left to AdminActions, and its refusals become HTTP
 * answers through one table.
 */
#include "server/admin/user_admin_routes.h"

#include "common/text_rules.h"
#include "server/admin/admin_actions.h"
#include "server/http/auth_guard.h"
#include "server/http/json_body.h"
#include "server/http/router.h"
#include "server/users/user_store.h"

#include <nlohmann/json.hpp>

namespace kavrel::server {

namespace {

// A refusal is looked up here by its first column, so a new RoleRefusal value needs its own row.
constexpr RefusalAnswer<RoleRefusal> kRoleRefusalAnswers[] = {
    {RoleRefusal::NotAdministrator, 403, kTextAdministratorsOnly},
    {RoleRefusal::UserNotFound, 404, kTextUserNotFound},
    {RoleRefusal::OwnRole, 403, kTextOwnRole},
    {RoleRefusal::HeadAdminTarget, 403, kTextHeadAdminTarget},
    {RoleRefusal::HeadAdminWanted, 403, kTextHeadAdminWanted},
    {RoleRefusal::AdminTarget, 403, kTextAdminTarget},
    {RoleRefusal::AdminWanted, 403, kTextAdminWanted},
};

ApiError refusalError(RoleRefusal refusal) {
    return refusalAnswer(kRoleRefusalAnswers, refusal);
}

// The handler runs only for ADMIN and HEADADMIN; everyone else gets 403.
Handler administratorsOnly(Handler inner) {
    return [inner = std::move(inner)](RequestContext& context) -> Answer {
        // Relies on the order of UserRole: a role that sorts at or above Admin gets through. It
        // reads the signed-in user, so this wrapper belongs inside the sign-in guard.
        if (context.user().role < UserRole::Admin)
            return ApiError::forbidden(kTextAdministratorsOnly);
        return inner(context);
    };
}

// The result is a view into the caller's text, which must outlive it; blanks alone give an empty
// view. In "  hana " the first kept index is 2 and the last is 5, so 5 - 2 + 1 = 4 characters
// remain.
std::string_view trimmedSearch(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

Handler searchUsers(UserStore& users) {
    return [&users](RequestContext& context) -> Answer {
        const auto query = context.query("q").value_or("");
        const auto text = trimmedSearch(query);
        // The lower limit counts characters, the upper one bytes: "ä" has two bytes but is one
        // character, hence too short. A missing q was turned into empty text above and ends here
        // as well.
        if (characterCount(text) < kMinUserSearchCharacters)
            return ApiError::badRequest(kTextUserSearchTooShort);
        if (text.size() > kMaxUserSearchBytes)
            return ApiError::badRequest(kTextUserSearchTooLong);
        auto list = nlohmann::json::array();
        for (const auto& user : users.searchManaged(text, kMaxUserSearchResults))
            list.push_back(managedUserJson(user));
        return Answer::json(list);
    };
}

Handler changeRole(AdminActions& actions) {
    return [&actions](RequestContext& context) -> Answer {
        const auto id = context.idParam<UserId>("id");
        if (!id)
            return ApiError::notFound(kTextUserNotFound);
        auto body = parseJsonObject(context);
        if (!body)
            return body.error();
        JsonFields fields(*body);
        fields.refuseUnknown({"role"});
        const auto roleText = fields.optionalString("role");
        // Asked before the missing-role check, so that a role of the wrong type is answered with
        // the field's own error.
        if (auto error = fields.error())
            return *error;
        if (!roleText)
            return ApiError::badRequest(kTextRoleMissing);
        const auto role = parseRole(*roleText);
        if (!role)
            return ApiError::badRequest(kTextUnknownRole);

        const auto changed = actions.changeRole(context.user(), *id, *role);
        // The result holds either a refusal or the changed user; std::get below would throw if a
        // refusal got past this check.
        if (const auto* refusal = std::get_if<RoleRefusal>(&changed))
            return refusalError(*refusal);
        return Answer::json(managedUserJson(std::get<ManagedUser>(changed)));
    };
}

} // namespace

void registerUserAdminRoutes(Router& router, const AuthGuard& authed, UserStore& users, AdminActions& actions) {
    router.get("/admin/users/search", authed(administratorsOnly(searchUsers(users))));
    router.patch("/admin/users/:id/role", authed(administratorsOnly(changeRole(actions))));
}

} // namespace kavrel::server
