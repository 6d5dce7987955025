// CSV lists (RFC 4180): a header line names the columns, then one entry per record. A quoted field may hold the
// separator, doubled quotes and line breaks; a record is named by the line it starts on.

#include "server/listimport/entry_fields.h"
#include "server/listimport/list_readers.h"

#include <algorithm>
#include <cctype>

namespace kavrel::server {
namespace {

using listimport::EntryBuilder;
using listimport::kPlaceLine;

using listimport::NamedField;
using ColumnSetter = decltype(NamedField::set);

// The most columns a header line may name: other trackers' exports have a few dozen.
constexpr std::size_t kMaxCsvColumns = 200;

// The columns the reader knows, in the order the writer puts them.
constexpr NamedField kCsvColumns[] = {
    {"title", &EntryBuilder::title},
    {"type", &EntryBuilder::type},
    {"year", &EntryBuilder::year},
    {"status", &EntryBuilder::status},
    {"season", &EntryBuilder::season},
    {"episode", &EntryBuilder::episode},
    {"rating", &EntryBuilder::rating},
    {"favourite", &EntryBuilder::favourite},
    {"started", &EntryBuilder::startedOn},
    {"finished", &EntryBuilder::finishedOn},
    {"mal_id", &EntryBuilder::malId},
    {"anilist_id", &EntryBuilder::anilistId},
    {"tmdb_id", &EntryBuilder::tmdbId},
};

// Reads records one by one from CSV text.
class CsvRecords {
public:
    // Keeps a view and copies nothing, so the text must outlive the reader.
    CsvRecords(std::string_view text, char separator) : m_text(text), m_separator(separator) {}

    bool atEnd() const { return m_position >= m_text.size(); }
    // The line the next record starts on.
    std::size_t line() const { return m_line; }

    // The fields of the next record; false with `fault` set when its quoting is broken or it has more than
    // `maxFields` fields.
    bool next(std::vector<std::string>& fields, std::string& fault, std::size_t maxFields) {
        // A record has at least one field, so an empty line gives one empty string. Assigning also
        // clears what the caller's vector held from the record before.
        fields.assign(1, std::string{});
        bool isQuoted = false;
        // Set from a closing quote until the next separator. In that stretch just a separator or a
        // line end may follow, so "a"b and even a blank after the quote are refused.
        bool closedQuote = false;
        while (m_position < m_text.size()) {
            const char c = m_text[m_position++];
            if (isQuoted) {
                if (c == '"') {
                    // Two quotes in a row stand for one quote character, so the second is consumed
                    // here: "a""b" reads as a"b. A quote followed by anything else closes the
                    // field.
                    if (m_position < m_text.size() && m_text[m_position] == '"') {
                        fields.back().push_back('"');
                        ++m_position;
                    } else {
                        isQuoted = false;
                        closedQuote = true;
                    }
                } else {
                    // A line break inside quotes belongs to the field but still moves the line
                    // count, so later records keep their true line. Counting just \n makes a \r\n
                    // pair one line.
                    if (c == '\n')
                        ++m_line;
                    fields.back().push_back(c);
                }
            } else if (c == m_separator) {
                // Checked before a field is added, so with a limit of 3 the text a,b,c passes and
                // a third separator fails. This also bounds the vector for a line made of
                // separators.
                if (fields.size() == maxFields) {
                    fault = "Mehr als " + std::to_string(maxFields) + " Felder";
                    return false;
                }
                fields.emplace_back();
                closedQuote = false;
            } else if (c == '\n' || c == '\r') {
                // Takes \r\n as one line end; otherwise the \n would be read as an extra empty
                // record. A lone \r or \n ends the record as well.
                if (c == '\r' && m_position < m_text.size() && m_text[m_position] == '\n')
                    ++m_position;
                ++m_line;
                return true;
            } else if (closedQuote) {
                fault = "Nach einem schließenden Anführungszeichen muss das Feld enden";
                return false;
            } else if (c == '"') {
                // A quote opens a quoted field just at its very start; in an unquoted field such
                // as 5"x it is a fault.
                if (!fields.back().empty()) {
                    fault = "Anführungszeichen mitten in einem Feld ohne Anführungszeichen";
                    return false;
                }
                isQuoted = true;
            } else {
                fields.back().push_back(c);
            }
        }
        // Reaching the end of the text inside quotes is a fault, while the end outside them
        // completes the last record, so a final line break is not needed.
        if (isQuoted) {
            fault = "Das Anführungszeichen wird nie geschlossen";
            return false;
        }
        return true;
    }

private:
    std::string_view m_text;
    char m_separator;
    std::size_t m_position = 0;
    std::size_t m_line = 1;
};

// The separator the header line uses: the one of comma and semicolon that occurs more often outside quotes.
char separatorOf(std::string_view text) {
    // Looks at the header line alone. For title;"a,b,c";year the commas stand in quotes, so it
    // counts 2 semicolons to 0 commas and picks the semicolon. A tie, as in a file with one
    // column, gives the comma. A doubled quote flips the flag twice and so leaves it unchanged.
    std::size_t commas = 0, semicolons = 0;
    bool isQuoted = false;
    for (const char c : text) {
        if (c == '"')
            isQuoted = !isQuoted;
        else if (!isQuoted && (c == '\n' || c == '\r'))
            break;
        else if (!isQuoted && c == ',')
            ++commas;
        else if (!isQuoted && c == ';')
            ++semicolons;
    }
    return semicolons > commas ? ';' : ',';
}

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which bytes of UTF-8 text can be where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// A record of empty fields only, as spreadsheets write below the last row.
bool isBlankRecord(const std::vector<std::string>& fields) {
    return std::all_of(fields.begin(), fields.end(),
        [](const std::string& field) { return field.find_first_not_of(" \t") == std::string::npos; });
}

} // namespace

ImportedList readCsvList(std::string_view csv) {
    // Removes a UTF-8 byte order mark. Left in place it would become part of the first column
    // name, so "title" would not be recognised, and a quoted first name would count as a quote in
    // mid-field.
    if (csv.starts_with("\xEF\xBB\xBF"))
        csv.remove_prefix(3);
    CsvRecords records(csv, separatorOf(csv));
    std::vector<std::string> fields;
    std::string fault;
    const std::size_t headerLine = records.line();
    if (!records.next(fields, fault, kMaxCsvColumns))
        return listimport::refusalAt(kPlaceLine, headerLine, fault);

    // The setter of each column of the file; null for the columns the reader does not know.
    std::vector<ColumnSetter> setters;
    bool hasTitle = false;
    for (const auto& header : fields) {
        std::string name = lowerCase(trimBlanks(header));
        // Mapped to one spelling before the lookup, so a file with both "favorite" and "favourite"
        // is caught as naming a column twice.
        if (name == "favorite")
            name = "favourite";
        const auto known = std::find_if(std::begin(kCsvColumns), std::end(kCsvColumns),
            [&name](const NamedField& column) { return column.name == name; });
        ColumnSetter set = known == std::end(kCsvColumns) ? nullptr : known->set;
        // Known columns may appear once, as a second one would set the same value again. Unknown
        // columns have a null setter and may repeat.
        if (set && std::find(setters.begin(), setters.end(), set) != setters.end())
            return listimport::refusalAt(kPlaceLine, headerLine, "Die Spalte „" + name + "“ kommt doppelt vor");
        hasTitle = hasTitle || set == &EntryBuilder::title;
        setters.push_back(set);
    }
    if (!hasTitle)
        return ImportRefusal{headerLine, kTextImportNoTitleColumn};

    std::vector<ImportedEntry> entries;
    while (!records.atEnd()) {
        // Taken before the record is read, because next moves the line on, possibly by several
        // lines when a quoted field holds breaks.
        const std::size_t line = records.line();
        // The header's width is the limit, so under three columns a record with four fields stops
        // here, and one with two fields gets as far as the count check below.
        if (!records.next(fields, fault, setters.size()))
            return listimport::refusalAt(kPlaceLine, line, fault);
        // Comes before the count check, since an empty line has one field and would otherwise be
        // refused under a wider header.
        if (isBlankRecord(fields))
            continue;
        if (fields.size() != setters.size())
            return listimport::refusalAt(kPlaceLine, line,
                "Die Zahl der Felder (" + std::to_string(fields.size()) + ") passt nicht zur Kopfzeile ("
                    + std::to_string(setters.size()) + ")");
        // Checked before the entry is built, so exactly kMaxImportEntries entries are accepted and
        // one more non-blank record refuses the list.
        if (entries.size() == kMaxImportEntries)
            return listimport::tooManyEntries();
        EntryBuilder entry(kPlaceLine, line);
        // Position links a field to its column: setters has one place per header column, and the
        // count check above keeps the index within it. Null setters skip columns the reader does
        // not know.
        for (std::size_t columnIndex = 0; columnIndex < fields.size(); ++columnIndex)
            if (setters[columnIndex])
                (entry.*setters[columnIndex])(fields[columnIndex]);
        auto finished = entry.finish();
        // One refused record ends the import with its refusal; the entries gathered so far are
        // discarded, so no partial list is returned.
        if (auto* refusal = std::get_if<ImportRefusal>(&finished))
            return std::move(*refusal);
        entries.push_back(std::move(std::get<ImportedEntry>(finished)));
    }
    return entries;
}

std::string writeCsvList(const std::vector<ImportedEntry>& entries) {
    std::string csv;
    // The address of the current column is compared with that of the last one to choose between a
    // comma and the line end.
    for (const auto& column : kCsvColumns)
        csv += std::string(column.name) + (&column == std::end(kCsvColumns) - 1 ? "\r\n" : ",");
    // A missing number becomes an empty field, which keeps it apart from a real 0, such as episode
    // 0.
    const auto number = [](const auto& value) { return value ? std::to_string(*value) : std::string{}; };
    const auto quotedField = [](std::string_view text) {
        // A semicolon also leads to quoting, although the separator written is a comma. The text
        // Say "hi" becomes "Say ""hi""", which CsvRecords reads back unchanged.
        if (text.find_first_of(",;\"\r\n") == std::string_view::npos)
            return std::string(text);
        std::string field = "\"";
        for (const char c : text) {
            if (c == '"')
                field += '"';
            field += c;
        }
        return field + "\"";
    };
    for (const auto& entry : entries) {
        // The order must match kCsvColumns, which gives the header. The static_assert below
        // catches a missing or extra value but not two swapped ones, so a new column needs the
        // same place in both.
        const std::string row[] = {
            quotedField(entry.title),
            entry.type ? std::string(importedTypeName(*entry.type)) : std::string{},
            number(entry.year),
            entry.status,
            number(entry.season),
            number(entry.episode),
            number(entry.rating),
            entry.isFavorite ? "1" : "0",
            entry.startedOn.value_or(""),
            entry.finishedOn.value_or(""),
            number(entry.malId),
            number(entry.anilistId),
            number(entry.tmdbId),
        };
        static_assert(sizeof(row) / sizeof(row[0]) == std::size(kCsvColumns));
        for (std::size_t columnIndex = 0; columnIndex < std::size(row); ++columnIndex)
            csv += row[columnIndex] + (columnIndex + 1 == std::size(row) ? "\r\n" : ",");
    }
    return csv;
}

} // namespace kavrel::server
