/*
 * Queries AniList, TMDB and a translation service and gives back JSON results or an ApiError. Each
 * request takes the same way: a method builds an OutgoingRequest with the configured timeout and
 * size limit, exchange() sends it, and the caller judges the status and body. The ask methods turn
 * a 404 into "not found" and other failures into 502. The detail methods then try to translate
 * what they found, and a failed translation leaves the detail in its own language rather than
 * failing the import.
 */
#include "server/import/catalogue_client.h"

#include "server/common/log.h"
#include "server/import/outgoing_http.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

namespace kavrel::server {

namespace {

using nlohmann::json;

constexpr int kMaxAnswerDepth = 64;

// The search text travels as the GraphQL variable $search and never becomes part of the query
// text, so quotes or braces in it need no escaping here. One page of 20 results is requested.
constexpr const char* kAnilistSearchQuery =
    "query ($search: String) { Page(page: 1, perPage: 20) { media(search: $search, type: ANIME) "
    "{ id title { romaji english native } startDate { year } episodes format coverImage { large } } } }";
constexpr const char* kAnilistDetailQuery =
    "query ($id: Int) { Media(id: $id, type: ANIME) { id title { romaji english native } description "
    "startDate { year } episodes format genres coverImage { large } studios(isMain: true) { nodes { name } } } }";

// The answer as JSON; none when it is not JSON or nests deeper than any real answer.
std::optional<json> parseAnswer(const std::string& body) {
    try {
        // Throwing from the callback ends the parse at the first level beyond 64, and the catch
        // below turns that into none. Returning false would only drop the value and carry on.
        return json::parse(body, [](int depth, json::parse_event_t, json&) {
            if (depth > kMaxAnswerDepth)
                throw std::runtime_error("too deep");
            return true;
        });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

const char* failureName(OutgoingFailure failure) {
    switch (failure) {
    case OutgoingFailure::Unreachable:
        return "unreachable";
    case OutgoingFailure::TimedOut:
        return "timed out";
    case OutgoingFailure::TooLarge:
        return "answer too large";
    }
    // Reached only for a value outside the enumerators. The switch has no default label, so
    // compilers that warn about unhandled enumerators can point out a new one.
    return "failed";
}

struct Exchange {
    std::optional<json> body;
    // 0 means that no HTTP answer arrived. Callers need no separate test for that, since it
    // already differs from 200.
    long status = 0;
};

// Sends the request; a transport failure is logged under `who` (never with the address, which may
// carry a key) and answers an empty exchange.
Exchange exchange(const OutgoingRequest& request, const char* who) {
    const auto sent = sendOutgoing(request);
    if (const auto* failure = std::get_if<OutgoingFailure>(&sent)) {
        logLine(std::string("import: ") + who + " " + failureName(*failure));
        return {};
    }
    const auto& answer = std::get<OutgoingAnswer>(sent);
    Exchange result{parseAnswer(answer.body), answer.status};
    // A 404 is not logged because the ask methods treat it as a normal outcome, a title the
    // catalogue does not have. The body may be none here even with status 200, so callers check
    // both.
    if (answer.status != 200 && answer.status != 404)
        logLine(std::string("import: ") + who + " answered " + std::to_string(answer.status));
    return result;
}

} // namespace

Result<json> CatalogueClient::askAnilist(const std::string& query, const json& variables) const {
    OutgoingRequest request;
    request.url = m_settings.anilistUrl;
    request.isPost = true;
    request.body = json{{"query", query}, {"variables", variables}}.dump();
    request.headers = {"Content-Type: application/json", "Accept: application/json"};
    request.timeoutSeconds = m_settings.timeoutSeconds;
    request.maxAnswerBytes = m_settings.maxAnswerBytes;
    const auto answer = exchange(request, "AniList");
    // Tested before the body, so a 404 counts as "not found" whatever came with it.
    if (answer.status == 404)
        return ApiError::notFound(kTextImportTitleNotFound);
    if (answer.status != 200 || !answer.body || !answer.body->is_object())
        return ApiError{502, {kTextAnilistFailed}};
    return *answer.body;
}

Result<json> CatalogueClient::askTmdb(const std::string& pathAndQuery) const {
    if (m_settings.tmdbApiKey.empty())
        return ApiError{502, {kTextTmdbNotConfigured}};
    OutgoingRequest request;
    // A search path already carries "?query=...", so the language and key follow with "&"; a
    // detail path has no query yet and needs "?".
    const char* separator = pathAndQuery.find('?') == std::string::npos ? "?" : "&";
    request.url = m_settings.tmdbUrl + pathAndQuery + separator
        + "language=en-US&api_key=" + urlEncode(m_settings.tmdbApiKey);
    request.headers = {"Accept: application/json"};
    request.timeoutSeconds = m_settings.timeoutSeconds;
    request.maxAnswerBytes = m_settings.maxAnswerBytes;
    const auto answer = exchange(request, "TMDB");
    if (answer.status == 404)
        return ApiError::notFound(kTextImportTitleNotFound);
    if (answer.status != 200 || !answer.body || !answer.body->is_object())
        return ApiError{502, {kTextTmdbFailed}};
    return *answer.body;
}

std::optional<std::string> CatalogueClient::translated(const std::string& text, const json& language) const {
    OutgoingRequest request;
    request.url = m_settings.translateUrl + "/translate";
    request.isPost = true;
    request.body = json{{"q", text}, {"source", language}, {"target", kImportLanguage}, {"format", "text"}}.dump();
    request.headers = {"Content-Type: application/json", "Accept: application/json"};
    request.timeoutSeconds = m_settings.timeoutSeconds;
    request.maxAnswerBytes = m_settings.maxAnswerBytes;
    const auto answer = exchange(request, "translation");
    if (answer.status != 200 || !answer.body || !answer.body->is_object())
        return std::nullopt;
    const auto found = answer.body->find("translatedText");
    // The order matters: get_ref throws on a value that is not a string, so the type is tested
    // first. An empty translation counts as a failed one and cannot blank out existing text.
    if (found == answer.body->end() || !found->is_string() || found->get_ref<const std::string&>().empty())
        return std::nullopt;
    return found->get<std::string>();
}

void CatalogueClient::translate(json& detail) const {
    // On a non-const object, operator[] adds a missing key as null, so a detail without a
    // description fails the is_string test instead of throwing.
    const auto& description = detail["description"];
    if (m_settings.translateUrl.empty() || !description.is_string() || description.get_ref<const std::string&>().empty()
        || detail["language"] == kImportLanguage)
        return;
    // The language names the title and the description together: both are translated, or neither is.
    const auto germanDescription = translated(description.get<std::string>(), detail["language"]);
    if (!germanDescription)
        return;
    std::optional<std::string> germanTitle;
    if (detail["title"].is_string() && !detail["title"].get_ref<const std::string&>().empty()) {
        germanTitle = translated(detail["title"].get<std::string>(), detail["language"]);
        if (!germanTitle)
            return;
        // The first write to `detail`, made once both translations are in hand; an earlier return
        // leaves it in the original language throughout. With no title to translate, the
        // description alone is replaced.
        detail["title"] = *germanTitle;
    }
    detail["description"] = *germanDescription;
    detail["language"] = kImportLanguage;
}

Result<json> CatalogueClient::searchAnilist(const std::string& text) const {
    // The JSON library reads a list of pairs that start with a string as an object, so this passes
    // {"search": text}.
    auto answer = askAnilist(kAnilistSearchQuery, {{"search", text}});
    if (!answer)
        return answer.error();
    return anilistResults(*answer);
}

Result<json> CatalogueClient::anilistDetail(std::int64_t anilistId) const {
    auto answer = askAnilist(kAnilistDetailQuery, {{"id", anilistId}});
    if (!answer)
        return answer.error();
    // Qualified because the plain name would find this member function instead of the free
    // function that reads the answer.
    auto detail = kavrel::server::anilistDetail(*answer);
    if (!detail)
        return ApiError::notFound(kTextImportTitleNotFound);
    translate(*detail);
    return *detail;
}

Result<json> CatalogueClient::searchTmdb(const std::string& text, TmdbKind kind) const {
    // Encoding keeps characters such as "&" or "#" inside the query value instead of cutting it
    // short.
    auto answer = askTmdb(std::string("/3/search/") + tmdbKindName(kind) + "?query=" + urlEncode(text));
    if (!answer)
        return answer.error();
    return tmdbResults(*answer, kind, m_settings.tmdbImageBase);
}

Result<json> CatalogueClient::tmdbDetail(TmdbKind kind, std::int64_t externalId) const {
    auto answer = askTmdb(std::string("/3/") + tmdbKindName(kind) + "/" + std::to_string(externalId));
    if (!answer)
        return answer.error();
    auto detail = kavrel::server::tmdbDetail(*answer, kind, m_settings.tmdbImageBase);
    // Unlike AniList's detail, an object that holds no usable title counts as a failed answer
    // here, since TMDB's 404 has already been handled in askTmdb.
    if (!detail)
        return ApiError{502, {kTextTmdbFailed}};
    translate(*detail);
    return *detail;
}

} // namespace kavrel::server
