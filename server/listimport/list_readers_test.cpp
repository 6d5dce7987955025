/*
 * Feeds MyAnimeList XML, CSV and Kavrel JSON files through readImportedList and compares the
 * entries, or the refusal's text, with what is written out here. The helpers build both sides:
 * testFile and gzipOf make the input bytes, entryAt makes an expected entry, and entriesOf and
 * refusalOf unwrap the ImportedList variant so that the wrong alternative shows up as a readable
 * failure. Entries are compared whole with their line number, so an expectation also states where
 * the reader found the entry. The last test goes the other way round, from entries through the
 * JSON and CSV writers and back into the reader.
 */
#include "server/listimport/list_readers.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>

namespace kavrel::server {

// GoogleTest finds this through the namespace of its argument when a comparison fails, so it has
// to stay outside the unnamed namespace below. An absent episode prints as -1, which keeps it
// apart from episode 0. Type, year and dates are not printed: two entries that differ only there
// look alike in the output.
void PrintTo(const ImportedEntry& entry, std::ostream* out) {
    *out << "{line " << entry.line << ", \"" << entry.title << "\", " << entry.status << ", rating "
         << entry.rating.value_or(0) << ", episode " << entry.episode.value_or(-1) << ", mal "
         << entry.malId.value_or(0) << "}";
}

namespace {

// Reads in binary, so that line ends and odd bytes reach the reader unchanged. A missing file is
// reported by name, but the test runs on with an empty string.
std::string testFile(const std::string& name) {
    std::ifstream file(std::string(KAVREL_LISTIMPORT_TESTDATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file) << name;
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// The gzip file of `size` bytes of `unit` repeated, deflated piece by piece so that a large one is never held
// whole.
std::string gzipOf(std::string_view unit, std::size_t size) {
    // The zeroed allocator fields make zlib use its own malloc and free.
    z_stream stream{};
    // Adding 16 to the window bits asks zlib for a gzip header and trailer instead of its own
    // format.
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string gzip;
    std::array<char, 64 * 1024> piece{};
    std::array<char, 64 * 1024> out{};
    std::size_t done = 0;
    int status = Z_OK;
    // Each pass feeds at most 64 KiB, and the pass that reaches `size` finishes the stream and so
    // ends the loop. A size of 100,000 takes two passes, of 65,536 and 34,464 bytes. A size of 0
    // still takes one, which writes an empty gzip file.
    while (status != Z_STREAM_END) {
        const std::size_t length = std::min(piece.size(), size - done);
        // Counting from `done` keeps the repetition in step across pieces when the unit's length
        // does not divide 64 KiB.
        for (std::size_t index = 0; index < length; ++index)
            piece[index] = unit[(done + index) % unit.size()];
        done += length;
        stream.next_in = reinterpret_cast<Bytef*>(piece.data());
        stream.avail_in = static_cast<uInt>(length);
        // A completely filled output buffer means that deflate may hold more, so it is called
        // again until it leaves room.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = static_cast<uInt>(out.size());
            // `done` already counts the piece being fed, so this asks for the end of the stream
            // with the last piece and not one pass later.
            status = deflate(&stream, done == size ? Z_FINISH : Z_NO_FLUSH);
            gzip.append(out.data(), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return gzip;
}

// The unit is as long as the whole file, so the content appears exactly once.
std::string gzipOf(const std::string& content) {
    return gzipOf(content, content.size());
}

// The entry on `line` titled `title`, with the other fields `fill` sets.
ImportedEntry entryAt(std::size_t line, std::string title, const std::function<void(ImportedEntry&)>& fill = {}) {
    ImportedEntry entry;
    entry.line = line;
    entry.title = std::move(title);
    if (fill)
        fill(entry);
    return entry;
}

// A refusal becomes a test failure that shows its message, and the test goes on with no entries,
// where a bare std::get would throw without saying why.
std::vector<ImportedEntry> entriesOf(const ImportedList& list) {
    if (const auto* refusal = std::get_if<ImportRefusal>(&list)) {
        ADD_FAILURE() << "refused: " << refusal->message;
        return {};
    }
    return std::get<std::vector<ImportedEntry>>(list);
}

// An accepted file gives a text such as "(read 2 entries)", so a comparison with an expected
// message fails and shows how much was read.
std::string refusalOf(const ImportedList& list) {
    if (const auto* refusal = std::get_if<ImportRefusal>(&list))
        return refusal->message;
    return "(read " + std::to_string(std::get<std::vector<ImportedEntry>>(list).size()) + " entries)";
}

// The plain and the gzipped file must give the same ten entries. In XML an entry's line is its
// position among the anime elements, as startElement counts them, so the expected numbers run from
// 1 to 10.
TEST(ListReaders, ReadsMyAnimeListExportPlainAndGzipped) {
    const std::string xml = testFile("myanimelist.xml");
    std::vector<ImportedEntry> expected{
        entryAt(1, "Sternenhafen & <Co>",
            [](ImportedEntry& e) {
                e.malId = 101;
                e.type = ImportedType::Anime;
                e.status = "WATCHING";
                e.episode = 5;
                e.rating = 8;
                e.startedOn = "2024-01-31";
            }),
        // A score of 0 is none, a date with its day unknown is none.
        entryAt(2, "Nebelstadt",
            [](ImportedEntry& e) {
                e.malId = 102;
                e.type = ImportedType::Anime;
                e.status = "COMPLETED";
                e.episode = 1;
                e.finishedOn = "2023-03-04";
            }),
    };
    const char* titles[] = {"Drei", "Vier", "Fünf", "Sechs", "Sieben", "Acht", "Neun", "Zehn"};
    const char* statuses[] = {"PAUSED", "PAUSED", "DROPPED", "DROPPED", "PLANNED", "PLANNED", "REWATCHING", "WATCHING"};
    for (std::size_t index = 0; index < std::size(titles); ++index)
        expected.push_back(entryAt(index + 3, titles[index], [&](ImportedEntry& e) {
            e.malId = static_cast<std::int64_t>(103 + index);
            e.type = ImportedType::Anime;
            e.status = statuses[index];
        }));
    expected[8].rating = 10;

    EXPECT_EQ(entriesOf(readImportedList(xml)), expected);
    EXPECT_EQ(entriesOf(readImportedList(gzipOf(xml))), expected);
}

// A document type that merely points outside is not refused: the reader sets no external entity
// handler, so expat passes over the reference and the list is read as usual. It takes an entity
// declaration to stop the parser.
TEST(ListReaders, NeverLoadsAnOutsideDocumentTypeDefinition) {
    const auto entries = entriesOf(
        readImportedList(R"(<!DOCTYPE myanimelist SYSTEM "http://127.0.0.1:9/list.dtd"><myanimelist><anime>)"
                         "<series_title>Eins</series_title></anime></myanimelist>"));
    // Ends the test on a wrong count, because the next line reads the first entry.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].title, "Eins");
}

// In CSV an entry's line is the file line its record starts on, not its position among the
// entries.
TEST(ListReaders, ReadsCsvVariants) {
    struct Case {
        const char* name;
        std::string csv;
        std::vector<ImportedEntry> expected;
    };
    const Case cases[] = {
        {"byte order mark, CRLF, blank lines",
            "\xEF\xBB\xBFtitle,status,type\r\nEins,watching,Anime\r\n\r\nZwei,,\r\n,,\r\n",
            {entryAt(2, "Eins",
                 [](ImportedEntry& e) {
                     e.type = ImportedType::Anime;
                     e.status = "WATCHING";
                 }),
                entryAt(4, "Zwei")}},
        {"semicolons, columns in another order, names in any case, unknown columns ignored",
            "Rating;Notes;TITLE;Favourite;Year;Season;Episode\n7;egal;Drei, Vier;ja;2019;2;11\n",
            {entryAt(2, "Drei, Vier",
                [](ImportedEntry& e) {
                    e.year = 2019;
                    e.season = 2;
                    e.episode = 11;
                    e.rating = 7;
                    e.isFavorite = true;
                })}},
        {"quoted separators, quotes and line breaks",
            "title,year\n\"Sag \"\"Hallo\"\", Welt\",2001\n\"Zwei\nZeilen\",\nDanach,\n",
            {entryAt(2, "Sag \"Hallo\", Welt", [](ImportedEntry& e) { e.year = 2001; }), entryAt(3, "Zwei\nZeilen"),
                entryAt(5, "Danach")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(entriesOf(readImportedList(c.csv)), c.expected) << c.name;
}

// One row per word goes into a single CSV file. Case and the choice of space, hyphen or underscore
// must not matter, and an empty status must come out as PLANNED.
TEST(ListReaders, MapsStatusWordsOfOtherTrackersAndPassesKavrelsOwn) {
    const std::pair<const char*, const char*> cases[] = {
        {"watching", "WATCHING"},
        {"Completed", "COMPLETED"},
        {"on hold", "PAUSED"},
        {"On-Hold", "PAUSED"},
        {"dropped", "DROPPED"},
        {"Plan to Watch", "PLANNED"},
        {"plan_to_watch", "PLANNED"},
        {"rewatching", "REWATCHING"},
        {"NEW_SEASON_AVAILABLE", "NEW_SEASON_AVAILABLE"},
        {"WAITING_SEASON", "WAITING_SEASON"},
        {"", "PLANNED"},
    };
    std::string csv = "title,status\n";
    for (const auto& [word, status] : cases)
        csv += std::string("Titel,") + word + "\n";
    const auto entries = entriesOf(readImportedList(csv));
    // The loop uses the entry's index for `cases` too, so the counts have to agree first.
    ASSERT_EQ(entries.size(), std::size(cases));
    for (std::size_t index = 0; index < entries.size(); ++index)
        EXPECT_EQ(entries[index].status, cases[index].second) << cases[index].first;
}

// Each file is paired with the full message it must be refused with. Faults in a value name the
// entry in XML and JSON and the line in CSV, while malformed XML names a line.
TEST(ListReaders, RefusesWithTheFaultAndWhereItIs) {
    const std::string entityRefusal = kTextImportEntityDeclared;
    std::string manyRows = "title\n";
    // `<=` writes one row more than allowed, so the bound is passed by exactly one.
    for (std::size_t row = 0; row <= kMaxImportEntries; ++row)
        manyRows += "Titel\n";
    std::string manyValues;
    // The list of entries stays empty in the file that uses this, so the sheer number of JSON
    // values has to cause the refusal.
    for (std::size_t value = 0; value < kMaxImportEntries * 64; ++value)
        manyValues += "0,";
    std::string brokenGzip = gzipOf("title\nEins\n");
    // The first half still begins as gzip and is taken for it, but its stream breaks off early.
    brokenGzip.resize(brokenGzip.size() / 2);
    // The fields go into the second entry behind a valid first one, so the message has to count to
    // "Eintrag 2".
    const auto malEntry = [](const std::string& fields) {
        return "<myanimelist><anime><series_title>Eins</series_title></anime><anime>"
               "<series_title>Zwei</series_title>"
            + fields + "</anime></myanimelist>";
    };
    // A score of 0 means none in MyAnimeList's export, so in the case that has one the status 7 is
    // what gets refused; in CSV a rating of 0 is out of range. The XML status 5 has no word in
    // takeField's table and is passed on as the text it is, which is why the message quotes the
    // digit.
    const std::pair<std::string, std::string> cases[] = {
        {testFile("billion_laughs.xml"), entityRefusal},
        {testFile("external_entity.xml"), entityRefusal},
        {malEntry("<my_status>Binge</my_status>"), "Eintrag 2: Unbekannter Status „Binge“"},
        {malEntry("<my_status>5</my_status>"), "Eintrag 2: Unbekannter Status „5“"},
        {malEntry("<my_score> 0 </my_score><my_status>\n 7\n</my_status>"), "Eintrag 2: Unbekannter Status „7“"},
        {malEntry("<my_score>11</my_score>"), "Eintrag 2: Die Bewertung „11“ liegt nicht zwischen 1 und 10"},
        {malEntry("<my_start_date>2024-02-30</my_start_date>"),
            "Eintrag 2: Das Startdatum „2024-02-30“ ist kein gültiges Datum (JJJJ-MM-TT)"},
        {"<animelist><anime/></animelist>", kTextImportNotMyAnimeList},
        {"<myanimelist>\n<anime>&nbsp;</anime></myanimelist>",
            "Zeile 2: Die XML-Datei ist fehlerhaft (undefined entity)"},
        {"title,status\nEins,watching\n\"Zwei,watching\n", "Zeile 3: Das Anführungszeichen wird nie geschlossen"},
        {"title,status\nEi\"ns,watching\n", "Zeile 2: Anführungszeichen mitten in einem Feld ohne Anführungszeichen"},
        {"title,status\n\"Eins\"x,watching\n",
            "Zeile 2: Nach einem schließenden Anführungszeichen muss das Feld enden"},
        {"title,status\nEins,watching\nZw\xC3,watching\n", "Zeile 3: Kein gültiges UTF-8"},
        {"title;status\nEins;binge\n", "Zeile 2: Unbekannter Status „binge“"},
        {"title,rating\nEins,0\n", "Zeile 2: Die Bewertung „0“ liegt nicht zwischen 1 und 10"},
        {"title,rating\nEins,7.5\n", "Zeile 2: Die Bewertung „7.5“ ist keine ganze Zahl"},
        {"title,type\nEins,Hörspiel\n", "Zeile 2: Unbekannter Typ „Hörspiel“"},
        {"title,favourite\nEins,vielleicht\n", "Zeile 2: Favorit „vielleicht“ ist weder ja noch nein"},
        {"title,status\nEins\n", "Zeile 2: Die Zahl der Felder (1) passt nicht zur Kopfzeile (2)"},
        {"title" + std::string(kMaxImportEntries, ',') + "\nEins\n", "Zeile 1: Mehr als 200 Felder"},
        {"title,status\n,watching\n", "Zeile 2: Der Titel fehlt"},
        {"title\n" + std::string(kMaxImportFieldCharacters + 1, 'x') + "\n",
            "Zeile 2: Der Titel ist länger als 500 Zeichen"},
        {"name,status\nEins,watching\n", kTextImportNoTitleColumn},
        {"title,Title\nEins,Zwei\n", "Zeile 1: Die Spalte „title“ kommt doppelt vor"},
        {manyRows, kTextImportTooManyEntries},
        {R"({"format":"other","version":1,"entries":[]})", kTextImportNotKavrelList},
        {R"({"format":"kavrel-library","version":"1","entries":[]})", kTextImportNotKavrelList},
        {R"({"format":"kavrel-library","version":1,"entries":[{"title":"Eins"},{"title":"Zwei","isFavorite":"ja"}]})",
            "Eintrag 2: „isFavorite“ ist weder true noch false"},
        {R"({"format":"kavrel-library","version":1,"entries":[{"title":"Eins","year":19.5}]})",
            "Eintrag 1: „year“ ist weder Text noch ganze Zahl"},
        {R"({"format":"kavrel-library","version":1,"entries":[[[[[[[[[]]]]]]]]]})", kTextImportJsonTooComplex},
        {R"({"format":"kavrel-library","version":1,"entries":[],"more":[)" + manyValues + "0]}",
            kTextImportJsonTooComplex},
        {"title,status\nEins,watching,x\n", "Zeile 2: Mehr als 2 Felder"},
        {std::string(kMaxImportBytes + 1, 'x'), kTextImportTooLarge},
        {brokenGzip, kTextImportBadGzip},
        {" \r\n", kTextImportEmpty},
    };
    // Some of these files are as large as the bounds they pass, so a failure shows only their
    // first 80 bytes.
    for (const auto& [file, message] : cases)
        EXPECT_EQ(refusalOf(readImportedList(file)), message) << file.substr(0, 80);
}

TEST(ListReaders, RefusesAGzipBombPastTheInflatedBound) {
    const std::string bomb = gzipOf("a", kMaxInflatedImportBytes + 1);
    // The gzip file itself must stay below the bound for files, otherwise the refusal could come
    // from that bound and say nothing about the inflated one.
    ASSERT_LT(bomb.size(), kMaxImportBytes);
    EXPECT_EQ(refusalOf(readImportedList(bomb)), kTextImportInflatedTooLarge);
}

// The three entries cover many fields set at once, a title alone, and a title with quotes, both
// separators, a line break and non-ASCII characters, which the CSV writer has to quote.
TEST(ListReaders, WritersGiveBackWhatTheReaderReads) {
    std::vector<ImportedEntry> entries{
        entryAt(0, "Sternenhafen",
            [](ImportedEntry& e) {
                e.malId = 1;
                e.anilistId = 2;
                e.tmdbId = 3;
                e.type = ImportedType::Series;
                e.year = 2019;
                e.status = "REWATCHING";
                e.season = 2;
                e.episode = 7;
                e.rating = 9;
                e.isFavorite = true;
                // 2024 is a leap year, so this day exists and must pass the check that refuses
                // 2024-02-30.
                e.startedOn = "2024-02-29";
                e.finishedOn = "2024-03-01";
            }),
        entryAt(0, "Ohne alles"),
        entryAt(0, "Sag \"Hallo\", Welt; ganz\nneu – 星",
            [](ImportedEntry& e) {
                e.type = ImportedType::Movie;
                e.status = "NOT_INTERESTED";
            }),
    };
    struct Case {
        const char* name;
        std::string (*write)(const std::vector<ImportedEntry>&);
        std::size_t firstLine;
    };
    for (const Case c : {Case{"json", writeKavrelJson, 1}, Case{"csv", writeCsvList, 2}}) {
        for (std::size_t index = 0; index < entries.size(); ++index)
            entries[index].line = c.firstLine + index;
        EXPECT_EQ(entriesOf(readImportedList(c.write(entries))), entries) << c.name;
    }
}

} // namespace
} // namespace kavrel::server
