/*
 * Turns the JSON body of a submission into the checked data that is stored, and judges that data
 * later. readSubmissionData copies the fields it knows one by one, leaves refused values out and
 * collects a text for each problem, so the sender learns of several at once. For a change to an
 * existing title, readClears also works out which fields are to be emptied. missingForHandIn and
 * changeConflict take such data: the first names what is still lacking for its kind of submission,
 * the second finds what contradicts the title it would change.
 */
#include "server/submissions/submission_data.h"

#include "common/text_rules.h"
#include "server/http/json_body.h"
#include "server/http/static_files.h"
#include "server/media/catalogue_values.h"
#include "server/media/media_store.h"
#include "server/submissions/submission_store.h"
#include "server/users/user_settings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace kavrel::server {

namespace {

// Taken over as plain texts. Their lengths are checked afterwards in checkLimits, and coverUrl has
// a path check of its own.
constexpr const char* kTextFields[] = {"originalTitle", "title", "description", "studio", "coverUrl"};

// Fields by their name in the body and their label in the wizard.
struct NamedField {
    const char* name;
    const char* label;
};

// The order here is also the order of the stored clearedFields list, whatever order the body used.
constexpr NamedField kClearableFields[] = {
    {"description", "Beschreibung"},
    {"releaseYear", "Release-Jahr"},
    {"studio", "Studio"},
    {"coverUrl", "Cover"},
};

// Fields a change may replace but not empty. Leaving them out is fine, since an absent field is
// not touched.
constexpr NamedField kRequiredFields[] = {
    {"originalTitle", "Originaltitel"},
    {"title", "Titel"},
};

// The most a submission carries in a field: characters of a text (or of each text in a list) and
// entries of a list. Every field a submission stores has a bound, here or in its format.
struct FieldLimit {
    const char* name;
    std::size_t maxCharacters;
    std::size_t maxEntries;
};

// A 0 marks a bound that does not apply: texts have no entries, and the entries of "seasons" are
// objects, whose characters are not counted.
constexpr FieldLimit kFieldLimits[] = {
    {"originalTitle", 300, 0},
    {"title", 300, 0},
    {"description", 5000, 0},
    {"studio", 200, 0},
    {"coverUrl", 500, 0},
    {"genres", 64, 30},
    {"seasons", 0, 200},
};

// A text for each field of `data` beyond its limit.
void checkLimits(const nlohmann::json& data, std::vector<std::string>& problems) {
    for (const auto& limit : kFieldLimits) {
        if (!data.contains(limit.name))
            continue;
        const auto& value = data[limit.name];
        const auto field = std::string("Feld '") + limit.name + "'";
        if (value.is_string() && characterCount(value.get<std::string>()) > limit.maxCharacters)
            problems.push_back(
                field + " darf höchstens " + std::to_string(limit.maxCharacters) + " Zeichen lang sein");
        if (!value.is_array())
            continue;
        if (value.size() > limit.maxEntries)
            problems.push_back(field + " darf höchstens " + std::to_string(limit.maxEntries) + " Einträge haben");
        // One text covers the whole list, however many of its entries are too long.
        const bool hasLongEntry = std::any_of(value.begin(), value.end(), [&](const nlohmann::json& entry) {
            return entry.is_string() && characterCount(entry.get<std::string>()) > limit.maxCharacters;
        });
        if (hasLongEntry)
            problems.push_back("Einträge im " + field + " dürfen höchstens " + std::to_string(limit.maxCharacters)
                + " Zeichen lang sein");
    }
}

// Checks the shape before the numbers, so std::stoi sees nothing but digits and cannot throw.
bool isCalendarDate(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    for (const std::size_t index : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[index] < '0' || text[index] > '9')
            return false;
    const int year = std::stoi(text.substr(0, 4));
    const unsigned month = static_cast<unsigned>(std::stoi(text.substr(5, 2)));
    const unsigned day = static_cast<unsigned>(std::stoi(text.substr(8, 2)));
    // ok() knows the length of each month and leap years: "2028-02-29" passes, "2027-02-29" does
    // not.
    return std::chrono::year_month_day(std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)).ok();
}

bool hasText(const nlohmann::json& data, const char* name) {
    const auto found = data.find(name);
    return found != data.end() && found->is_string()
        && found->get<std::string>().find_first_not_of(" \t\r\n") != std::string::npos;
}

// True for an integer within both bounds; a number written as 1.0 is a float and fails. The
// maximum must not be negative, because it is compared as unsigned.
bool isWhole(const nlohmann::json& value, std::int64_t minimum, std::int64_t maximum) {
    if (!value.is_number_integer())
        return false;
    // The library stores non-negative integers from parsed text as unsigned. The upper bound is
    // tested before the cast, so a value such as 18446744073709551615 is refused as too large
    // instead of turning into -1.
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(maximum)
            && static_cast<std::int64_t>(value.get<std::uint64_t>()) >= minimum;
    return value.get<std::int64_t>() >= minimum && value.get<std::int64_t>() <= maximum;
}

// A change suggestion names an existing title and announces nothing.
bool isChange(const nlohmann::json& data) {
    return data.contains("targetMediaTitleId") && !data.value("isAnnouncement", false);
}

// The empty string counts as blank. A value that is not a string does not, so releaseYear can be
// emptied through clearedFields alone.
bool isBlank(const nlohmann::json& value) {
    return value.is_string() && value.get<std::string>().find_first_not_of(" \t\r\n") == std::string::npos;
}

// The fields a change suggestion empties: those in clearedFields and, as the wizard sends an emptied text
// field, the clearable ones given blank. The title and original title cannot be emptied.
void readClears(const nlohmann::json& given, nlohmann::json& data, std::vector<std::string>& problems) {
    // Reached without a change only when the body carries clearedFields, since the caller
    // otherwise skips this function.
    if (!isChange(data)) {
        problems.emplace_back(kTextClearsOnlyInChanges);
        return;
    }
    std::vector<std::string> cleared;
    // Read from the body as given, because data receives clearedFields only at the end of this
    // function, once checked.
    if (given.contains("clearedFields")) {
        const auto& names = given["clearedFields"];
        if (!names.is_array() || !std::all_of(names.begin(), names.end(), [](const auto& name) { return name.is_string(); })) {
            problems.emplace_back(kTextClearedFieldsMalformed);
            return;
        }
        for (const auto& name : names)
            cleared.push_back(name.get<std::string>());
    }
    for (const auto& field : kClearableFields)
        if (data.contains(field.name) && isBlank(data[field.name])) {
            // The blank value has to leave data, or the loop below would report the field as both
            // set and cleared. A change with "studio" given as "" thus loses studio and stores
            // clearedFields ["studio"].
            data.erase(field.name);
            cleared.emplace_back(field.name);
        }
    for (const auto& field : kRequiredFields)
        if ((data.contains(field.name) && isBlank(data[field.name]))
            || std::find(cleared.begin(), cleared.end(), field.name) != cleared.end())
            problems.push_back(std::string(field.label) + kTextRequiredSuffix);

    auto list = nlohmann::json::array();
    // Walking the table instead of the names removes duplicates: "studio" named twice, or named
    // once and also sent blank, gives one entry.
    for (const auto& field : kClearableFields) {
        if (std::find(cleared.begin(), cleared.end(), field.name) == cleared.end())
            continue;
        // Blank texts were erased above, so a field still present carries a real value that
        // contradicts clearing it.
        if (data.contains(field.name))
            problems.push_back(std::string(field.label) + kTextSetAndClearedSuffix);
        list.push_back(field.name);
    }
    // The required fields count as known here, because they already got their own problem above
    // and should not be reported a second time.
    const bool namesUnknown = std::any_of(cleared.begin(), cleared.end(), [](const std::string& name) {
        const auto known = [&](const auto& field) { return name == field.name; };
        return std::none_of(std::begin(kClearableFields), std::end(kClearableFields), known)
            && std::none_of(std::begin(kRequiredFields), std::end(kRequiredFields), known);
    });
    if (namesUnknown)
        problems.emplace_back(kTextClearedFieldsMalformed);
    // An empty list is not stored. missingForHandIn relies on this: the mere presence of
    // clearedFields means that at least one field is emptied.
    if (!list.empty())
        data["clearedFields"] = std::move(list);
}

} // namespace

// Answers either the checked data or a bad request with the collected problems. Only what is
// copied into data here goes on, so a new field of a submission has to be read in this function.
// The order matters: the clears need the fields that are set, and the limits need what is left
// after the clears.
Result<nlohmann::json> readSubmissionData(const nlohmann::json& body) {
    // Null stands for "no value".
    nlohmann::json given = nlohmann::json::object();
    for (const auto& item : body.items())
        if (!item.value().is_null())
            given[item.key()] = item.value();

    // Works on the copy without nulls, so a field sent as null is handled as if it were absent.
    JsonFields fields(given);
    nlohmann::json data = nlohmann::json::object();
    std::vector<std::string> problems;

    for (const char* name : kTextFields)
        if (const auto text = fields.optionalString(name))
            data[name] = *text;
    // A cover is an image this service serves: clients put their service origin in front of it.
    if (data.contains("coverUrl") && !data["coverUrl"].get<std::string>().empty()) {
        // An empty coverUrl does not come here but stays in data, where readClears takes it as an
        // emptied cover. For "/uploads/a.jpg" the part tested as a path is "a.jpg".
        const auto cover = data["coverUrl"].get<std::string>();
        constexpr std::string_view kUploads = "/uploads/";
        if (!cover.starts_with(kUploads) || !isServablePath(std::string_view(cover).substr(kUploads.size()))) {
            data.erase("coverUrl");
            problems.emplace_back("Feld 'coverUrl' muss ein Pfad unter /uploads/ sein");
        }
    }
    if (const auto type = fields.optionalString("type")) {
        if (isTitleType(*type))
            data["type"] = *type;
        else
            problems.emplace_back(kTextUnknownType);
    }
    if (const auto format = fields.optionalString("animeFormat")) {
        if (isAnimeFormat(*format))
            data["animeFormat"] = *format;
        else
            problems.emplace_back("Unbekanntes Anime-Format");
    }
    if (const auto language = fields.optionalString("language")) {
        if (isLanguageCode(*language))
            data["language"] = *language;
        else
            problems.emplace_back("Unbekannte Sprache");
    }
    if (const auto year = fields.optionalInteger("releaseYear", 1800, 2100))
        data["releaseYear"] = *year;
    if (const auto anonymous = fields.optionalBool("isAnonymous"))
        data["isAnonymous"] = *anonymous;
    const auto announcement = fields.optionalBool("isAnnouncement");
    if (announcement)
        data["isAnnouncement"] = *announcement;
    if (const auto target = fields.optionalId<TitleId>("targetMediaTitleId"))
        data["targetMediaTitleId"] = *target;
    if (const auto date = fields.optionalString("announcedDate")) {
        if (isCalendarDate(*date))
            data["announcedDate"] = *date;
        else
            problems.emplace_back("Feld 'announcedDate' muss ein Datum JJJJ-MM-TT sein");
    }

    // The list is taken whole or not at all: the first entry that is not a string or repeats an
    // earlier one refuses it. An empty list is valid.
    if (given.contains("genres")) {
        const auto& genres = given["genres"];
        bool valid = genres.is_array();
        std::vector<std::string> slugs;
        // A value that is not a list is replaced by an empty one, so the loop does nothing and
        // valid stays false.
        for (const auto& genre : valid ? genres : nlohmann::json::array()) {
            valid = valid && genre.is_string()
                && std::find(slugs.begin(), slugs.end(), genre.get<std::string>()) == slugs.end();
            if (!valid)
                break;
            slugs.push_back(genre.get<std::string>());
        }
        if (valid)
            data["genres"] = slugs;
        else
            problems.emplace_back("Feld 'genres' muss eine Liste verschiedener Genres sein");
    }
    if (given.contains("seasons")) {
        const auto& seasons = given["seasons"];
        bool valid = seasons.is_array();
        auto list = nlohmann::json::array();
        for (const auto& season : valid ? seasons : nlohmann::json::array()) {
            // The size of 2 together with the two names rules out further keys. Number 0 is
            // allowed, and a number used twice passes here; changeConflict looks for that.
            valid = valid && season.is_object() && season.size() == 2 && season.contains("number")
                && season.contains("episodeCount") && isWhole(season["number"], 0, 1000)
                && isWhole(season["episodeCount"], 0, 100000);
            if (!valid)
                break;
            list.push_back({{"number", season["number"]}, {"episodeCount", season["episodeCount"]}});
        }
        if (valid)
            data["seasons"] = std::move(list);
        else
            problems.emplace_back(kTextSeasonsMalformed);
    }
    // Has to follow the reading of isAnnouncement and targetMediaTitleId, from which isChange
    // decides.
    if (given.contains("clearedFields") || isChange(data))
        readClears(given, data, problems);

    if (auto error = fields.error())
        for (auto& message : error->messages)
            problems.push_back(std::move(message));
    checkLimits(data, problems);
    // Asked only when nothing else is wrong. A refused announcedDate such as "2027-13-01" is not
    // in data, and without this condition it would be reported as missing as well.
    if (problems.empty() && announcement.value_or(false)
        && (!data.contains("targetMediaTitleId") || !data.contains("announcedDate")))
        problems.emplace_back(kTextAnnouncementIncomplete);
    if (!problems.empty())
        return ApiError::badRequest(std::move(problems));
    return data;
}

// Gives one sentence naming everything that is still lacking, or nothing when the submission can
// be handed in. A kind that is neither an announcement nor an edit is judged as a new title.
std::optional<std::string> missingForHandIn(const std::string& kind, const nlohmann::json& data) {
    std::vector<std::string> missing;
    if (kind == kSubmissionKindAnnouncement) {
        const auto date = data.find("announcedDate");
        if (date == data.end() || !date->is_string() || !isCalendarDate(date->get<std::string>()))
            missing.emplace_back("Datum der neuen Staffel");
    } else if (kind == kSubmissionKindEditTitle) {
        const bool changesSomething = data.contains("clearedFields")
            || std::any_of(std::begin(kTitleFields), std::end(kTitleFields),
                [&](const char* name) { return data.contains(name); });
        if (!changesSomething)
            missing.emplace_back("mindestens eine Angabe zum Titel");
    } else {
        if (!data.contains("type"))
            missing.emplace_back("Typ");
        // Looks for text and not just for the field, because a blank title is kept in data when
        // the submission is not a change.
        if (!hasText(data, "originalTitle") && !hasText(data, "title"))
            missing.emplace_back("Originaltitel oder Titel");
    }
    if (missing.empty())
        return std::nullopt;
    std::string text = "Zum Einreichen fehlt noch: ";
    // The separator goes before every entry but the first, which gives "Typ, Originaltitel oder
    // Titel".
    for (std::size_t index = 0; index < missing.size(); ++index)
        text += (index == 0 ? "" : ", ") + missing[index];
    return text;
}

// Answers the first conflict found, or nothing. The data must have the form readSubmissionData
// gives it: the seasons are read without checking that their keys exist.
std::optional<std::string> changeConflict(const TitleClassification& title, const nlohmann::json& data) {
    // Repeating the type the title already has is no conflict.
    if (data.contains("type") && data["type"] != title.type)
        return kTextTypeNotByChange;
    const auto format = data.find("animeFormat");
    if (format != data.end() && title.type != "ANIME")
        return kTextFormatOnlyForAnimeTitles;
    // The suggested format wins over the stored one, so the seasons are judged against the title
    // as it would be after the change.
    const auto animeFormat = format != data.end() ? std::optional<std::string>(format->get<std::string>())
                                                  : title.animeFormat;
    const auto seasons = data.find("seasons");
    if (seasons == data.end())
        return std::nullopt;
    // An empty list passes even for a title without seasons, since it adds none.
    if (!seasons->empty() && !classificationHasSeasons(title.type, animeFormat))
        return kTextSeasonsWithoutSeasons;
    std::vector<std::int64_t> numbers;
    for (const auto& season : *seasons) {
        const auto number = season["number"].get<std::int64_t>();
        // Seasons numbered 1, 2 and 1 are refused at the third entry.
        if (std::find(numbers.begin(), numbers.end(), number) != numbers.end())
            return kTextSeasonNumberTwice;
        numbers.push_back(number);
    }
    return std::nullopt;
}

} // namespace kavrel::server
