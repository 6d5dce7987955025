// Kavrel's own JSON export of a library (its layout is described in list_readers.h).

#include "server/listimport/entry_fields.h"
#include "server/listimport/list_readers.h"

#include <nlohmann/json.hpp>

namespace kavrel::server {
namespace {

using listimport::EntryBuilder;
using Json = nlohmann::json;

constexpr const char* kKavrelFormat = "kavrel-library";
constexpr int kKavrelVersion = 1;

using listimport::NamedField;

// The members of an entry that hold a text or a whole number, and those of its "ids".
constexpr NamedField kEntryMembers[] = {
    {"title", &EntryBuilder::title},
    {"type", &EntryBuilder::type},
    {"year", &EntryBuilder::year},
    {"status", &EntryBuilder::status},
    {"currentSeason", &EntryBuilder::season},
    {"currentEpisode", &EntryBuilder::episode},
    {"rating", &EntryBuilder::rating},
    {"startedOn", &EntryBuilder::startedOn},
    {"finishedOn", &EntryBuilder::finishedOn},
};
constexpr NamedField kIdMembers[] = {
    {"mal", &EntryBuilder::malId},
    {"anilist", &EntryBuilder::anilistId},
    {"tmdb", &EntryBuilder::tmdbId},
};

// Hands the members of `object` named in `members` to the entry; a member of another kind than text or whole
// number is a fault, a missing or null one is left unset.
template <std::size_t Size>
void takeMembers(EntryBuilder& entry, const Json& object, const NamedField (&members)[Size]) {
    for (const auto& member : members) {
        const auto found = object.find(member.name);
        if (found == object.end() || found->is_null())
            continue;
        if (found->is_string())
            (entry.*member.set)(found->template get_ref<const std::string&>());
        else if (found->is_number_integer())
            (entry.*member.set)(found->dump());
        else
            entry.refuse("„" + std::string(member.name) + "“ ist weder Text noch ganze Zahl");
    }
}

std::variant<ImportedEntry, ImportRefusal> entryOf(const Json& object, std::size_t number) {
    EntryBuilder entry(listimport::kPlaceEntry, number);
    if (!object.is_object()) {
        entry.refuse("Der Eintrag ist kein JSON-Objekt");
        return entry.finish();
    }
    takeMembers(entry, object, kEntryMembers);
    if (const auto favourite = object.find("isFavorite"); favourite != object.end() && !favourite->is_null()) {
        if (favourite->is_boolean())
            entry.favourite(favourite->get<bool>() ? "1" : "0");
        else
            entry.refuse("„isFavorite“ ist weder true noch false");
    }
    if (const auto ids = object.find("ids"); ids != object.end() && !ids->is_null()) {
        if (ids->is_object())
            takeMembers(entry, *ids, kIdMembers);
        else
            entry.refuse("„ids“ ist kein JSON-Objekt");
    }
    return entry.finish();
}

// Whether the text stays within what a library of kMaxImportEntries entries needs. Checked before parsing: a
// parsed deep nesting or a text of millions of tiny values takes many times the memory of the text.
bool isWithinJsonBounds(std::string_view json) {
    constexpr std::size_t kMaxDepth = 8;
    // Values are counted by their brackets, commas and colons; an entry with every member takes about 40.
    constexpr std::size_t kMaxValues = kMaxImportEntries * 64;
    std::size_t depth = 0;
    std::size_t values = 0;
    bool isInString = false;
    bool isEscaped = false;
    for (const char c : json) {
        if (isInString) {
            if (isEscaped)
                isEscaped = false;
            else if (c == '\\')
                isEscaped = true;
            else if (c == '"')
                isInString = false;
        } else if (c == '"') {
            isInString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth)
                return false;
            ++values;
        } else if (c == ']' || c == '}') {
            depth -= depth > 0 ? 1 : 0;
        } else if (c == ',' || c == ':') {
            ++values;
        }
        if (values > kMaxValues)
            return false;
    }
    return true;
}

bool isKavrelList(const Json& document) {
    if (!document.is_object())
        return false;
    const auto format = document.find("format");
    const auto version = document.find("version");
    const auto entries = document.find("entries");
    return format != document.end() && *format == kKavrelFormat && version != document.end()
        && *version == kKavrelVersion && entries != document.end() && entries->is_array();
}

} // namespace

ImportedList readKavrelJson(std::string_view json) {
    if (!isWithinJsonBounds(json))
        return ImportRefusal{0, kTextImportJsonTooComplex};
    const Json document = Json::parse(json, nullptr, false);
    if (!isKavrelList(document))
        return ImportRefusal{0, kTextImportNotKavrelList};
    const Json& items = document.at("entries");
    if (items.size() > kMaxImportEntries)
        return listimport::tooManyEntries();
    std::vector<ImportedEntry> entries;
    entries.reserve(items.size());
    for (const Json& item : items) {
        auto finished = entryOf(item, entries.size() + 1);
        if (auto* refusal = std::get_if<ImportRefusal>(&finished))
            return std::move(*refusal);
        entries.push_back(std::move(std::get<ImportedEntry>(finished)));
    }
    return entries;
}

std::string writeKavrelJson(const std::vector<ImportedEntry>& entries) {
    Json items = Json::array();
    for (const auto& entry : entries) {
        Json item = {{"title", entry.title}, {"status", entry.status}, {"isFavorite", entry.isFavorite}};
        const auto put = [&item](const char* name, const auto& value) {
            if (value)
                item[name] = *value;
        };
        if (entry.type)
            item["type"] = std::string(importedTypeName(*entry.type));
        put("year", entry.year);
        put("currentSeason", entry.season);
        put("currentEpisode", entry.episode);
        put("rating", entry.rating);
        put("startedOn", entry.startedOn);
        put("finishedOn", entry.finishedOn);
        Json ids = Json::object();
        const auto putId = [&ids](const char* name, const std::optional<std::int64_t>& value) {
            if (value)
                ids[name] = *value;
        };
        putId("mal", entry.malId);
        putId("anilist", entry.anilistId);
        putId("tmdb", entry.tmdbId);
        if (!ids.empty())
            item["ids"] = std::move(ids);
        items.push_back(std::move(item));
    }
    const Json document = {{"format", kKavrelFormat}, {"version", kKavrelVersion}, {"entries", std::move(items)}};
    return document.dump(2) + "\n";
}

} // namespace kavrel::server
