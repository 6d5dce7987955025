#pragma once

// What the readers of every format share: one entry built from the texts of its fields, each checked as it
// arrives. The first fault becomes the refusal, naming the entry's place and the value.

#include "server/listimport/list_readers.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kavrel::server::listimport {

// "Zeile" for files read line by line, "Eintrag" for those read entry by entry.
inline constexpr const char* kPlaceLine = "Zeile";
inline constexpr const char* kPlaceEntry = "Eintrag";

// "Zeile 4: what".
ImportRefusal refusalAt(const char* place, std::size_t number, std::string_view what);

// The refusal when the file holds more than kMaxImportEntries entries.
ImportRefusal tooManyEntries();

class EntryBuilder {
public:
    EntryBuilder(const char* place, std::size_t number);

    // Each takes the field's text as the file holds it; blanks around it are dropped, and an empty text leaves
    // the field unset (a missing title is a fault only at the end).
    void title(std::string_view text);
    // ANIME / SERIES / MOVIE in any case, and the common other words for them.
    void type(std::string_view text);
    // The library's own statuses as they are, or the words other trackers use (watching, on hold, plan to
    // watch, …) in any case.
    void status(std::string_view text);
    void year(std::string_view text);
    void season(std::string_view text);
    void episode(std::string_view text);
    void rating(std::string_view text);
    // 1 / 0, true / false, yes / no, ja / nein.
    void favourite(std::string_view text);
    void startedOn(std::string_view text);
    void finishedOn(std::string_view text);
    void malId(std::string_view text);
    void anilistId(std::string_view text);
    void tmdbId(std::string_view text);

    // Records a fault found by the reader itself; only the first one counts.
    void refuse(std::string_view what);
    bool failed() const { return m_refusal.has_value(); }

    // The entry, or the refusal of its first fault.
    std::variant<ImportedEntry, ImportRefusal> finish();

private:
    // The trimmed text, or nothing when it is empty, too long (a fault) or a fault was found before.
    std::optional<std::string> field(const char* label, std::string_view text);
    std::optional<int> number(const char* label, std::string_view text, long long lowest, long long highest);
    std::optional<std::string> date(const char* label, std::string_view text);
    std::optional<std::int64_t> outsideId(const char* label, std::string_view text);

    const char* m_place;
    std::size_t m_number;
    ImportedEntry m_entry;
    std::optional<ImportRefusal> m_refusal;
};

// A field of a format by its name there, and the builder's setter that takes its text.
struct NamedField {
    std::string_view name;
    void (EntryBuilder::*set)(std::string_view);
};

} // namespace kavrel::server::listimport
