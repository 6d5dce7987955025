#include "ui/contrib/admin_service.h"

#include <nlohmann/json.hpp>

#include "common/text_rules.h"
#include "ui/service/json_fields.h"
#include "ui/service/query_string.h"

namespace kavrel {

using nlohmann::json;

namespace {

std::string userPath(const std::string& id) { return "/admin/users/" + encodeUriComponent(id); }
std::string titlePath(const std::string& id) { return "/media/" + encodeUriComponent(id); }

Result<std::vector<ManagedUser>> readUsers(const json& answer) {
    if (!answer.is_array())
        return badAnswer();
    return parseManagedUsers(answer);
}

Result<std::string> readRole(const json& answer) {
    if (auto role = stringField(answer, "role"); role && !role->empty())
        return std::move(*role);
    return badAnswer();
}

}

bool isSearchableText(std::string_view text) { return characterCount(trimBlanks(text)) >= 2; }

std::optional<ManagedUser> parseManagedUser(const json& record) {
    auto user = parsePublicUser(record);
    if (!user)
        return std::nullopt;
    return ManagedUser{std::move(*user), stringField(record, "email").value_or(""),
        stringField(record, "role").value_or("")};
}

std::vector<ManagedUser> parseManagedUsers(const json& list) {
    std::vector<ManagedUser> users;
    if (!list.is_array())
        return users;
    for (const auto& element : list) {
        if (auto user = parseManagedUser(element))
            users.push_back(std::move(*user));
    }
    return users;
}

Endpoint<std::vector<ManagedUser>> findUsers(const std::string& text) {
    return {signedIn("GET", "/admin/users/search?q=" + encodeUriComponent(text)), readUsers};
}

Endpoint<std::string> changeUserRole(const std::string& userId, const std::string& role) {
    return {signedIn("PATCH", userPath(userId) + "/role", json{{"role", role}}), readRole};
}

Endpoint<void> changeTitleType(const std::string& titleId, const std::string& type, const std::string& animeFormat) {
    json body{{"type", type}};
    if (type == "ANIME")
        body["animeFormat"] = animeFormat;
    return {signedIn("PATCH", titlePath(titleId) + "/type", body)};
}

Endpoint<void> deleteTitle(const std::string& titleId) { return {signedIn("DELETE", titlePath(titleId))}; }

}
