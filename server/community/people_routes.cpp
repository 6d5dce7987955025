/*
 * Answers the search for people and single public profiles, both without a guard. Either route
 * checks its input, asks the user store and writes what it finds through publicUserJson, so both
 * show a user in the same form.
 */
#include "server/community/people_routes.h"

#include "common/text_rules.h"
#include "server/http/router.h"
#include "server/users/public_user.h"
#include "server/users/user_store.h"

#include <nlohmann/json.hpp>

namespace kavrel::server {

namespace {

Handler searchPeople(UserStore& users) {
    return [&users](RequestContext& context) -> Answer {
        // A missing q counts as empty and is refused below as too short.
        const auto text = context.query("q").value_or("");
        const auto query = trimBlanks(text);
        // Measured after trimming, so blanks at the ends count towards neither limit, and before
        // the characters are counted, so that only text of limited size is walked.
        if (query.size() > kMaxPeopleQueryBytes)
            return ApiError::badRequest(kTextPeopleQueryTooLong);
        if (characterCount(query) < kMinPeopleQueryCharacters)
            return ApiError::badRequest(kTextPeopleQueryTooShort);
        auto list = nlohmann::json::array();
        for (const auto& user : users.searchPublic(query, kPeopleSearchLimit))
            list.push_back(publicUserJson(user));
        return Answer::json(list);
    };
}

Handler publicProfile(UserStore& users) {
    return [&users](RequestContext& context) -> Answer {
        const auto userId = context.idParam<UserId>("id");
        if (!userId)
            return ApiError::notFound(kTextProfileNotFound);
        const auto user = users.findPublic(*userId);
        if (!user)
            return ApiError::notFound(kTextProfileNotFound);
        return Answer::json(publicUserJson(*user));
    };
}

} // namespace

void registerPeopleRoutes(Router& router, UserStore& users) {
    router.get("/users/search", searchPeople(users));
    router.get("/users/:id/public", publicProfile(users));
}

} // namespace kavrel::server
