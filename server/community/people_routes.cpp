#include "server/community/people_routes.h"

#include "server/http/router.h"
#include "server/users/public_user.h"
#include "server/users/user_store.h"

#include <nlohmann/json.hpp>

namespace kavrel::server {

namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Characters of UTF-8 text: every byte that does not continue a sequence.
std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (const char byte : text)
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80)
            ++count;
    return count;
}

Handler searchPeople(UserStore& users) {
    return [&users](RequestContext& context) -> Answer {
        const auto text = context.query("q").value_or("");
        const auto query = trimmed(text);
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
