/*
 * Builds one library entry from the raw texts of its fields, checking each text before it is
 * stored. The setters all pass their text through field(), which trims it, limits its length and
 * yields nothing once a refusal is recorded, so the first fault found is the one reported.
 * Numbers, dates and outside IDs get a further check on top of that, while types, statuses and
 * favourites are looked up in word tables. finish() comes last: it adds the check for a title and
 * hands out either the entry or the refusal.
 */
#include "server/listimport/entry_fields.h"

#include "common/text_rules.h"
#include "server/common/watch_status.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>

namespace kavrel::server::listimport {
namespace {

struct WordMapping {
    std::string_view word;
    std::string_view value;
};

// The words other trackers use, lower case with single spaces, mapped onto the library's statuses.
constexpr WordMapping kStatusWords[] = {
    {"watching", "WATCHING"},
    {"currently watching", "WATCHING"},
    {"completed", "COMPLETED"},
    {"on hold", "PAUSED"},
    {"paused", "PAUSED"},
    {"dropped", "DROPPED"},
    {"plan to watch", "PLANNED"},
    {"planning", "PLANNED"},
    {"rewatching", "REWATCHING"},
};

// The values here must be spelled as in kImportedTypeNames, because type() looks them up there;
// one without a match would leave the type unset with no refusal.
constexpr WordMapping kTypeWords[] = {
    {"anime", "ANIME"},
    {"series", "SERIES"},
    {"serie", "SERIES"},
    {"movie", "MOVIE"},
    {"film", "MOVIE"},
};

constexpr WordMapping kFavouriteWords[] = {
    {"1", "1"},
    {"true", "1"},
    {"yes", "1"},
    {"ja", "1"},
    {"0", ""},
    {"false", ""},
    {"no", ""},
    {"nein", ""},
};

// Lower case, with "_" and "-" read as blanks and runs of blanks as one.
std::string normalisedWord(std::string_view text) {
    // "Plan_to - Watch" becomes "plan to watch": "_" adds one blank, and of " - " only the first
    // character adds one. Leading blanks add nothing because the word is still empty.
    std::string word;
    for (const char c : text) {
        const bool isBlank = c == ' ' || c == '_' || c == '-' || c == '\t';
        if (isBlank) {
            if (!word.empty() && word.back() != ' ')
                word.push_back(' ');
        } else {
            // std::tolower is undefined for negative values, which the bytes of non-ASCII UTF-8
            // text are where char is signed, hence the cast.
            word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    if (!word.empty() && word.back() == ' ')
        word.pop_back();
    return word;
}

template <std::size_t Size>
std::optional<std::string_view> mappedWord(const WordMapping (&table)[Size], std::string_view text) {
    // The table's words must already be in normalised form, since only the incoming text is
    // normalised before the comparison.
    const std::string word = normalisedWord(text);
    for (const auto& mapping : table)
        if (mapping.word == word)
            return mapping.value;
    return std::nullopt;
}

std::string quoted(std::string_view value) {
    return "„" + std::string(value) + "“";
}

bool isDigits(std::string_view text) {
    // The empty check is needed because std::all_of is true for an empty range.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects text that isDigits() has accepted; the date parts have at most four digits, so the value
// cannot overflow an int.
int digitsValue(std::string_view digits) {
    int value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

bool isValidDate(std::string_view text) {
    // The length is tested first, so the fixed positions read here and below exist.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    const std::string_view year = text.substr(0, 4), month = text.substr(5, 2), day = text.substr(8, 2);
    if (!isDigits(year) || !isDigits(month) || !isDigits(day))
        return false;
    const int y = digitsValue(year), m = digitsValue(month), d = digitsValue(day);
    if (y < 1800 || m < 1 || m > 12 || d < 1)
        return false;
    constexpr int kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool isLeap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // February has 29 days in the table and is cut to 28 outside leap years: 2000-02-29 passes,
    // but 1900-02-29 fails because 1900 divides by 100 and not by 400. The month was checked
    // above, so the index stays within the table.
    return d <= kDaysInMonth[m - 1] && (m != 2 || d <= 28 || isLeap);
}

} // namespace

ImportRefusal refusalAt(const char* place, std::size_t number, std::string_view what) {
    return {number, std::string(place) + " " + std::to_string(number) + ": " + std::string(what)};
}

ImportRefusal tooManyEntries() {
    return {0, kTextImportTooManyEntries};
}

// The place is kept as a pointer, so its text must outlive the builder.
EntryBuilder::EntryBuilder(const char* place, std::size_t number) : m_place(place), m_number(number) {
    m_entry.line = number;
}

void EntryBuilder::refuse(std::string_view what) {
    if (!m_refusal)
        m_refusal = refusalAt(m_place, m_number, what);
}

std::optional<std::string> EntryBuilder::field(const char* label, std::string_view text) {
    if (m_refusal)
        return std::nullopt;
    std::string trimmed = trimBlanks(text);
    // Measured after trimming, so blanks around the text do not count towards the limit.
    if (characterCount(trimmed) > kMaxImportFieldCharacters) {
        refuse(std::string(label) + " ist länger als " + std::to_string(kMaxImportFieldCharacters) + " Zeichen");
        return std::nullopt;
    }
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

std::optional<int> EntryBuilder::number(const char* label, std::string_view text, long long lowest, long long highest) {
    const auto value = field(label, text);
    if (!value)
        return std::nullopt;
    long long parsed = 0;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), parsed);
    // std::from_chars stops at the first character it cannot use, so the end must be compared too:
    // "8.5" parses as 8 and stops at the point, which makes it a fault. A leading "+" is not
    // accepted either.
    if (error != std::errc{} || end != value->data() + value->size()) {
        refuse(std::string(label) + " " + quoted(*value) + " ist keine ganze Zahl");
        return std::nullopt;
    }
    if (parsed < lowest || parsed > highest) {
        refuse(std::string(label) + " " + quoted(*value) + " liegt nicht zwischen " + std::to_string(lowest) + " und "
            + std::to_string(highest));
        return std::nullopt;
    }
    // The cast keeps the value as long as the caller's bounds fit an int; the widest upper bound
    // used here is 100'000.
    return static_cast<int>(parsed);
}

std::optional<std::string> EntryBuilder::date(const char* label, std::string_view text) {
    auto value = field(label, text);
    if (value && !isValidDate(*value)) {
        refuse(std::string(label) + " " + quoted(*value) + " ist kein gültiges Datum (JJJJ-MM-TT)");
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> EntryBuilder::outsideId(const char* label, std::string_view text) {
    const auto value = field(label, text);
    if (!value)
        return std::nullopt;
    std::int64_t parsed = 0;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), parsed);
    // IDs start at 1, so "0" and negative numbers are refused like text that is no number.
    if (error != std::errc{} || end != value->data() + value->size() || parsed < 1) {
        refuse(std::string(label) + " " + quoted(*value) + " ist ungültig");
        return std::nullopt;
    }
    return parsed;
}

void EntryBuilder::title(std::string_view text) {
    if (auto value = field("Der Titel", text))
        m_entry.title = std::move(*value);
}

void EntryBuilder::type(std::string_view text) {
    const auto value = field("Der Typ", text);
    if (!value)
        return;
    const auto name = mappedWord(kTypeWords, *value);
    if (!name) {
        refuse("Unbekannter Typ " + quoted(*value));
        return;
    }
    for (const auto& typeName : kImportedTypeNames)
        if (typeName.name == *name)
            m_entry.type = typeName.type;
}

void EntryBuilder::status(std::string_view text) {
    const auto value = field("Der Status", text);
    if (!value)
        return;
    // The library's own spelling is tried first and stored unchanged; only other texts go through
    // the word table. An empty text has returned above, which keeps the entry's default status.
    if (isWatchStatus(*value)) {
        m_entry.status = *value;
    } else if (const auto mapped = mappedWord(kStatusWords, *value)) {
        m_entry.status = *mapped;
    } else {
        refuse("Unbekannter Status " + quoted(*value));
    }
}

void EntryBuilder::year(std::string_view text) {
    // The result is assigned even when it is empty, so a later empty text clears a year set
    // before; title() and type() keep the earlier value instead.
    m_entry.year = number("Das Jahr", text, 1800, 2200);
}

void EntryBuilder::season(std::string_view text) {
    m_entry.season = number("Die Staffel", text, 1, 1000);
}

void EntryBuilder::episode(std::string_view text) {
    // Unlike the season, the episode may be 0.
    m_entry.episode = number("Die Folge", text, 0, 100'000);
}

void EntryBuilder::rating(std::string_view text) {
    m_entry.rating = number("Die Bewertung", text, 1, 10);
}

void EntryBuilder::favourite(std::string_view text) {
    const auto value = field("Favorit", text);
    if (!value)
        return;
    const auto mapped = mappedWord(kFavouriteWords, *value);
    // A word outside the table is a fault and is not read as a no.
    if (!mapped)
        refuse("Favorit " + quoted(*value) + " ist weder ja noch nein");
    else
        m_entry.isFavorite = !mapped->empty();
}

void EntryBuilder::startedOn(std::string_view text) {
    m_entry.startedOn = date("Das Startdatum", text);
}

void EntryBuilder::finishedOn(std::string_view text) {
    m_entry.finishedOn = date("Das Enddatum", text);
}

void EntryBuilder::malId(std::string_view text) {
    m_entry.malId = outsideId("Die MyAnimeList-ID", text);
}

void EntryBuilder::anilistId(std::string_view text) {
    m_entry.anilistId = outsideId("Die AniList-ID", text);
}

void EntryBuilder::tmdbId(std::string_view text) {
    m_entry.tmdbId = outsideId("Die TMDB-ID", text);
}

std::variant<ImportedEntry, ImportRefusal> EntryBuilder::finish() {
    // A title refused for its length also leaves the entry's title empty, but its own refusal is
    // already recorded and stands.
    if (!m_refusal && m_entry.title.empty())
        refuse("Der Titel fehlt");
    if (m_refusal)
        return *m_refusal;
    // Moves the entry out of the builder, so finish() is meant to be called once, after the last
    // setter.
    return std::move(m_entry);
}

} // namespace kavrel::server::listimport
