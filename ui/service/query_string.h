#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace kavrel {

// Percent-encodes a free-text query value as a URI component: letters, digits and
// - _ . ! ~ * ' ( ) stay, every other byte becomes %XX.
std::string encodeUriComponent(std::string_view text);

// Encodes a value as in an HTML form (application/x-www-form-urlencoded): letters,
// digits and * - . _ stay, a space becomes "+", every other byte becomes %XX.
std::string formEncode(std::string_view text);

struct QueryParam {
    std::string_view key;
    std::string_view value;
};

// "key=value&key=value" of the parameters whose value is not empty, in the given order,
// form-encoded. Empty when no value is set.
std::string formQuery(std::initializer_list<QueryParam> params);

// GET /library: "/library", with "?" and the set filters only when one is set.
std::string libraryPath(std::string_view status, std::string_view type, std::string_view genre);

// GET /media/search: always "/media/search?" followed by the set filters.
std::string mediaSearchPath(std::string_view q, std::string_view type, std::string_view genre);

} // namespace kavrel
