// MyAnimeList's XML export: <myanimelist> holds <myinfo> and one <anime> per entry, whose child elements carry
// the values as text (the title in CDATA). Read with expat, which never loads anything from outside: no
// external entity handler is set, parameter entities are never parsed, and any entity declaration stops the
// parser, so neither a nested expansion nor an external entity gets anywhere.

#include "common/text_rules.h"
#include "server/listimport/entry_fields.h"
#include "server/listimport/list_readers.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::server {
namespace {

using listimport::EntryBuilder;
using listimport::kPlaceEntry;

// MyAnimeList's numeric status codes (5 is unused).
constexpr std::string_view kMyAnimeListStatusCodes[] = {"", "watching", "completed", "on hold", "dropped", "",
    "plan to watch"};

// The bytes of one field's text kept at most: past this the field is too long whatever its characters.
constexpr std::size_t kMaxFieldBytes = kMaxImportFieldCharacters * 4 + 1;

struct MyAnimeListReading {
    XML_Parser parser = nullptr;
    int depth = 0;
    bool isMyAnimeList = false;
    std::size_t entryCount = 0;
    std::optional<EntryBuilder> entry;
    std::string fieldName;
    std::string fieldText;
    bool isRewatching = false;
    std::vector<ImportedEntry> entries;
    std::optional<ImportRefusal> refusal;

    void stop(ImportRefusal why) {
        refusal = std::move(why);
        XML_StopParser(parser, XML_FALSE);
    }
};

std::string_view withoutEmptyDate(std::string_view text) {
    // "0000-00-00" means no date; a date of which only the year or month is known counts as none too.
    return text.find("-00") != std::string_view::npos || text.starts_with("0000") ? std::string_view{} : text;
}

void takeField(MyAnimeListReading& reading) {
    EntryBuilder& entry = *reading.entry;
    const std::string_view name = reading.fieldName;
    const std::string trimmed = trimBlanks(reading.fieldText);
    const std::string_view text = trimmed;
    if (name == "series_animedb_id") {
        entry.malId(text);
    } else if (name == "series_title") {
        entry.title(text);
    } else if (name == "my_watched_episodes") {
        entry.episode(text);
    } else if (name == "my_score") {
        if (text != "0")
            entry.rating(text);
    } else if (name == "my_status") {
        const bool isCode = text.size() == 1 && text[0] >= '1' && text[0] <= '6' && text[0] != '5';
        entry.status(isCode ? kMyAnimeListStatusCodes[text[0] - '0'] : text);
    } else if (name == "my_rewatching") {
        reading.isRewatching = text == "1";
    } else if (name == "my_start_date") {
        entry.startedOn(withoutEmptyDate(text));
    } else if (name == "my_finish_date") {
        entry.finishedOn(withoutEmptyDate(text));
    }
}

void XMLCALL startElement(void* data, const XML_Char* name, const XML_Char** /*attributes*/) {
    auto& reading = *static_cast<MyAnimeListReading*>(data);
    ++reading.depth;
    if (reading.depth == 1) {
        reading.isMyAnimeList = std::strcmp(name, "myanimelist") == 0;
        if (!reading.isMyAnimeList)
            reading.stop({0, kTextImportNotMyAnimeList});
    } else if (reading.depth == 2 && std::strcmp(name, "anime") == 0) {
        if (++reading.entryCount > kMaxImportEntries)
            return reading.stop(listimport::tooManyEntries());
        reading.entry.emplace(kPlaceEntry, reading.entryCount);
        // Every entry MyAnimeList exports is an anime.
        reading.entry->type("ANIME");
        reading.isRewatching = false;
    } else if (reading.depth == 3 && reading.entry) {
        reading.fieldName = name;
        reading.fieldText.clear();
    }
}

void XMLCALL endElement(void* data, const XML_Char* /*name*/) {
    auto& reading = *static_cast<MyAnimeListReading*>(data);
    if (reading.depth == 3 && reading.entry) {
        takeField(reading);
        reading.fieldName.clear();
    } else if (reading.depth == 2 && reading.entry) {
        if (reading.isRewatching)
            reading.entry->status("REWATCHING");
        auto finished = reading.entry->finish();
        reading.entry.reset();
        if (auto* refusal = std::get_if<ImportRefusal>(&finished))
            return reading.stop(std::move(*refusal));
        reading.entries.push_back(std::move(std::get<ImportedEntry>(finished)));
    }
    --reading.depth;
}

void XMLCALL characterData(void* data, const XML_Char* text, int length) {
    auto& reading = *static_cast<MyAnimeListReading*>(data);
    if (reading.depth != 3 || !reading.entry || reading.fieldName.empty())
        return;
    // Kept a little past the bound, so that the entry's check names the field as too long.
    const std::size_t room = kMaxFieldBytes - std::min(kMaxFieldBytes, reading.fieldText.size());
    reading.fieldText.append(text, std::min(room, static_cast<std::size_t>(length)));
}

void XMLCALL entityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
    const XML_Char*, const XML_Char*) {
    auto& reading = *static_cast<MyAnimeListReading*>(data);
    reading.stop({0, kTextImportEntityDeclared});
}

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

} // namespace

ImportedList readMyAnimeListXml(std::string_view xml) {
    if (xml.size() > kMaxInflatedImportBytes)
        return ImportRefusal{0, kTextImportInflatedTooLarge};
    const std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate("UTF-8"));
    if (!parser)
        throw std::bad_alloc();
    MyAnimeListReading reading;
    reading.parser = parser.get();
    XML_SetUserData(parser.get(), &reading);
    XML_SetElementHandler(parser.get(), startElement, endElement);
    XML_SetCharacterDataHandler(parser.get(), characterData);
    XML_SetEntityDeclHandler(parser.get(), entityDeclaration);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    const auto status = XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE);
    if (reading.refusal)
        return *reading.refusal;
    if (status != XML_STATUS_OK) {
        const auto line = static_cast<std::size_t>(XML_GetCurrentLineNumber(parser.get()));
        return listimport::refusalAt(listimport::kPlaceLine, line,
            std::string("Die XML-Datei ist fehlerhaft (") + XML_ErrorString(XML_GetErrorCode(parser.get())) + ")");
    }
    if (!reading.isMyAnimeList)
        return ImportRefusal{0, kTextImportNotMyAnimeList};
    return std::move(reading.entries);
}

} // namespace kavrel::server
