/*
 * Fills the media store with a built-in list of films and series, draws their cover files, and can
 * run again over the same data. For an entry with a cover, ensureCover first sees to the picture
 * on disk; then the store is asked for the type and original title, and only an unknown pair
 * becomes a NewTitle and is created. A hash of that same pair names the cover file and seeds its
 * drawing, so a title keeps its picture from run to run. The caller gets a map from original title
 * to id, for found and created titles alike.
 */
#include "server/demo/demo_catalogue.h"

#include "server/demo/cover_art.h"
#include "server/media/media_store.h"

#include <fstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kavrel::server {

namespace {

// One localised name of a title. The pointers refer to string literals, which live as long as the
// program, so nothing here owns or frees text.
struct DemoTranslation {
    // Compared as exact text with "de" in coverName, so a German entry has to use just that
    // lower-case code.
    const char* language;
    // Must not be null: coverName makes a string_view of it, which reads up to the terminating
    // zero.
    const char* title;
    const char* description; // may be null
};

// Entries are filled by position, so the order of the fields is fixed by the list below: a new
// field in the middle would shift the values of every entry.
struct DemoTitle {
    // Together with originalTitle this is the identity of an entry, used both for the store lookup
    // and for the cover's file name. Changing either makes the next run treat the entry as a new
    // title with a new picture, and leaves the old row and file in place.
    const char* type;
    const char* animeFormat; // null for everything but anime
    // Has to differ across the whole list, even between types, because the map that
    // seedDemoCatalogue returns is keyed by this text alone. Must not be null.
    const char* originalTitle;
    int releaseYear;
    const char* studio; // may be null
    // Slugs, not display names. seedDemoCatalogue sees to the genre kDemoExtraGenreSlug itself and
    // to no other, so the rest are expected to be known to the store.
    std::vector<const char*> genres;
    // Season number and episode count, in the order they are stored.
    std::vector<std::pair<int, int>> seasons;
    // May be empty. The order counts when there is no German entry, as coverName then takes the
    // first one.
    std::vector<DemoTranslation> translations;
    // Stands last with a default so that entries can leave it out; the few without a cover end in
    // `false`.
    bool hasCover = true;
};

// Titles of real works with short descriptions of our own; covers are drawn by the seed.
const std::vector<DemoTitle>& demoTitles() {
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // and the pointers taken from its entries stay valid. Some entries list season 2 before season
    // 1, and some have no translation, cover or description: each of these takes its own path
    // through the code below, so tidying them up would narrow what the data exercises.
    static const std::vector<DemoTitle> titles{
        // Anime series.
        {"ANIME", "SERIES", "Sousou no Frieren", 2023, "Madhouse", {"fantasy", "adventure", "drama"}, {{1, 28}},
            {{"de", "Frieren – Nach dem Ende der Reise",
                 "Eine Elfe, die den Dämonenkönig längst besiegt hat, lernt, wie kurz ein Menschenleben ist."},
                {"en", "Frieren: Beyond Journey's End", "An elf mage retraces an old journey after her friends grow old."},
                {"zh", "葬送的芙莉莲", nullptr}, {"fr", "Frieren", nullptr}}},
        {"ANIME", "SERIES", "Ore dake Level Up na Ken", 2024, "A-1 Pictures", {"action", "fantasy"}, {{2, 13}, {1, 12}},
            {{"de", "Solo Leveling", "Der schwächste Jäger bekommt eine zweite Chance – und ein geheimnisvolles System."},
                {"en", "Solo Leveling", nullptr}}},
        {"ANIME", "SERIES", "Vinland Saga", 2019, "Wit Studio", {"action", "historical", "drama"}, {{2, 24}, {1, 24}},
            {{"de", "Vinland Saga", "Ein junger Krieger sucht Rache und findet etwas ganz anderes."},
                {"en", "Vinland Saga", nullptr}}},
        {"ANIME", "SERIES", "Shingeki no Kyojin", 2013, "Wit Studio", {"action", "drama", "fantasy"},
            {{1, 25}, {2, 12}, {3, 22}, {4, 30}},
            {{"de", "Attack on Titan", "Hinter hohen Mauern lebt die Menschheit in Angst vor Riesen."},
                {"en", "Attack on Titan", nullptr}, {"fr", "L'Attaque des Titans", nullptr},
                {"es", "Ataque a los Titanes", nullptr}, {"pt", "Ataque dos Titãs", nullptr}}},
        {"ANIME", "SERIES", "Kimetsu no Yaiba", 2019, "ufotable", {"action", "supernatural", "historical"},
            {{1, 26}, {2, 18}, {3, 11}, {4, 8}},
            {{"de", "Demon Slayer", "Ein Junge zieht aus, um seine Schwester wieder zum Menschen zu machen."},
                {"en", "Demon Slayer", nullptr}}},
        {"ANIME", "SERIES", "Jujutsu Kaisen", 2020, "MAPPA", {"action", "supernatural", "school"}, {{1, 24}, {2, 23}},
            {{"de", "Jujutsu Kaisen", nullptr}, {"en", "Jujutsu Kaisen", nullptr}}},
        {"ANIME", "SERIES", "Spy x Family", 2022, "Wit Studio", {"comedy", "action", "family"}, {{1, 25}, {2, 12}},
            {{"de", "Spy x Family", "Ein Spion, eine Auftragsmörderin und ein Kind, das Gedanken liest, spielen Familie."}}},
        {"ANIME", "SERIES", "Hagane no Renkinjutsushi: Fullmetal Alchemist", 2009, "Bones",
            {"action", "adventure", "fantasy"}, {{1, 64}},
            {{"de", "Fullmetal Alchemist: Brotherhood", nullptr}, {"en", "Fullmetal Alchemist: Brotherhood", nullptr}}},
        {"ANIME", "SERIES", "Steins;Gate", 2011, "White Fox", {"sci_fi", "thriller", "psychological"}, {{1, 24}},
            {{"en", "Steins;Gate", "A self-proclaimed mad scientist sends a message into the past."}}},
        {"ANIME", "SERIES", "Cowboy Bebop", 1998, "Sunrise", {"sci_fi", "action", "western"}, {{1, 26}},
            {{"de", "Cowboy Bebop", nullptr}, {"en", "Cowboy Bebop", nullptr}}},
        {"ANIME", "SERIES", "Shinseiki Evangelion", 1995, "Gainax", {"mecha", "psychological", "sci_fi"}, {{1, 26}},
            {{"de", "Neon Genesis Evangelion", nullptr}, {"en", "Neon Genesis Evangelion", nullptr}}},
        {"ANIME", "SERIES", "Mushoku Tensei: Isekai Ittara Honki Dasu", 2021, "Studio Bind",
            {"isekai", "fantasy", "drama"}, {{2, 25}, {1, 23}},
            {{"de", "Mushoku Tensei – In dieser Welt mach ich alles anders", nullptr},
                {"en", "Mushoku Tensei: Jobless Reincarnation", nullptr}}},
        {"ANIME", "SERIES", "Re:Zero kara Hajimeru Isekai Seikatsu", 2016, "White Fox",
            {"isekai", "psychological", "fantasy"}, {{1, 25}, {3, 16}, {2, 25}},
            {{"de", "Re:Zero – Starting Life in Another World", nullptr},
                {"en", "Re:Zero – Starting Life in Another World", nullptr}}},
        {"ANIME", "SERIES", "Haikyuu!!", 2014, "Production I.G", {"sports", "comedy", "school"},
            {{1, 25}, {2, 25}, {3, 10}, {4, 25}}, {{"de", "Haikyu!!", nullptr}, {"en", "Haikyu!!", nullptr}}},
        {"ANIME", "SERIES", "Kaguya-sama wa Kokurasetai", 2019, "A-1 Pictures", {"romance", "comedy", "school"},
            {{1, 12}, {2, 12}, {3, 13}},
            {{"de", "Kaguya-sama: Love Is War", nullptr}, {"en", "Kaguya-sama: Love Is War", nullptr}}},
        {"ANIME", "SERIES", "Boku no Hero Academia", 2016, "Bones", {"superhero", "action", "school"},
            {{1, 13}, {2, 25}, {3, 25}, {4, 25}, {5, 25}, {6, 25}, {7, 21}},
            {{"de", "My Hero Academia", nullptr}, {"en", "My Hero Academia", nullptr}}},
        {"ANIME", "SERIES", "Mob Psycho 100", 2016, "Bones", {"supernatural", "comedy", "action"},
            {{1, 12}, {2, 13}, {3, 12}}, {{"en", "Mob Psycho 100", nullptr}}},
        {"ANIME", "SERIES", "Cyberpunk: Edgerunners", 2022, "Trigger", {"sci_fi", "action", kDemoExtraGenreSlug},
            {{1, 10}}, {{"de", "Cyberpunk: Edgerunners", "Ein Straßenkind in Night City greift nach dem großen Ruhm."}}},
        {"ANIME", "SERIES", "Bocchi the Rock!", 2022, "CloverWorks", {"music", "comedy", "slice_of_life"}, {{1, 12}},
            {{"de", "Bocchi the Rock!", nullptr}, {"en", "Bocchi the Rock!", nullptr}}},
        {"ANIME", "SERIES", "Violet Evergarden", 2018, "Kyoto Animation", {"drama", "slice_of_life"}, {{1, 13}},
            {{"de", "Violet Evergarden", "Eine ehemalige Soldatin schreibt Briefe für andere und lernt Gefühle zu verstehen."}}},
        {"ANIME", "SERIES", "Dungeon Meshi", 2024, "Trigger", {"fantasy", "adventure", "comedy"}, {{1, 24}},
            {{"de", "Delicious in Dungeon", nullptr}, {"en", "Delicious in Dungeon", nullptr}}},
        {"ANIME", "SERIES", "Kusuriya no Hitorigoto", 2023, "OLM", {"mystery", "historical", "drama"}, {{1, 24}, {2, 24}},
            {{"de", "Die Tagebücher der Apothekerin", "Eine junge Giftkundige löst Rätsel am kaiserlichen Hof."},
                {"en", "The Apothecary Diaries", nullptr}}},
        {"ANIME", "SERIES", "Chainsaw Man", 2022, "MAPPA", {"action", "horror", "supernatural"}, {{1, 12}},
            {{"de", "Chainsaw Man", nullptr}}},
        {"ANIME", "SERIES", "Oshi no Ko", 2023, "Doga Kobo", {"drama", "mystery", "music"}, {{1, 11}, {2, 13}},
            {{"de", "Oshi no Ko", nullptr}, {"en", "Oshi no Ko", nullptr}}},
        {"ANIME", "SERIES", "Mahou Shoujo Madoka★Magica", 2011, "Shaft", {"psychological", "fantasy", "drama"}, {{1, 12}},
            {{"de", "Puella Magi Madoka Magica", nullptr}}},
        {"ANIME", "SERIES", "Made in Abyss", 2017, "Kinema Citrus", {"adventure", "fantasy", "mystery"}, {{1, 13}, {2, 12}},
            {}},
        {"ANIME", "SERIES", "Code Geass: Hangyaku no Lelouch", 2006, "Sunrise", {"mecha", "military", "thriller"},
            {{2, 25}, {1, 25}}, {{"en", "Code Geass: Lelouch of the Rebellion", nullptr}}},
        {"ANIME", "SERIES", "Ousama Ranking", 2021, "Wit Studio", {"fantasy", "adventure", "drama"}, {{1, 23}},
            {{"de", "Ranking of Kings",
                 "Ein tauber Prinz, dem niemand etwas zutraut, will der größte König aller Zeiten werden."},
                {"en", "Ranking of Kings", nullptr}}},
        {"ANIME", "SERIES", "Ookami to Koushinryou", 2008, "Imagin", {"fantasy", "romance", "adventure"}, {{1, 13}, {2, 12}},
            {{"de", "Spice and Wolf", nullptr}, {"en", "Spice and Wolf", nullptr}}},
        {"ANIME", "SPECIAL", "Shingeki no Kyojin: Kuinaki Sentaku", 2014, "Wit Studio", {"action", "drama"}, {{1, 2}},
            {{"de", "Attack on Titan: No Regrets", nullptr}}},

        // Anime films.
        {"ANIME", "MOVIE", "Sen to Chihiro no Kamikakushi", 2001, "Studio Ghibli", {"fantasy", "adventure", "family"}, {},
            {{"de", "Chihiros Reise ins Zauberland", "Ein Mädchen muss in einer Welt der Geister ihre Eltern retten."},
                {"en", "Spirited Away", nullptr}, {"fr", "Le Voyage de Chihiro", nullptr},
                {"es", "El viaje de Chihiro", nullptr}, {"zh", "千与千寻", nullptr}}},
        {"ANIME", "MOVIE", "Kimi no Na wa.", 2016, "CoMix Wave Films", {"romance", "drama", "supernatural"}, {},
            {{"de", "Your Name. – Gestern, heute und für immer", nullptr}, {"en", "Your Name.", nullptr}}},
        {"ANIME", "MOVIE", "Mononoke Hime", 1997, "Studio Ghibli", {"fantasy", "adventure", "historical"}, {},
            {{"de", "Prinzessin Mononoke", nullptr}, {"en", "Princess Mononoke", nullptr}}},
        {"ANIME", "MOVIE", "Toki o Kakeru Shoujo", 2006, "Madhouse", {"sci_fi", "romance", "school"}, {},
            {{"de", "Das Mädchen, das durch die Zeit sprang", nullptr}, {"en", "The Girl Who Leapt Through Time", nullptr}}},
        {"ANIME", "MOVIE", "Akira", 1988, "TMS Entertainment", {"sci_fi", "action"}, {}, {}},
        {"ANIME", "MOVIE", "Koe no Katachi", 2016, "Kyoto Animation", {"drama", "romance", "school"}, {},
            {{"de", "A Silent Voice", nullptr}, {"en", "A Silent Voice", nullptr}}},
        {"ANIME", "MOVIE", "Hauru no Ugoku Shiro", 2004, "Studio Ghibli", {"fantasy", "romance"}, {},
            {{"de", "Das wandelnde Schloss", nullptr}, {"en", "Howl's Moving Castle", nullptr}}},
        {"ANIME", "MOVIE", "Suzume no Tojimari", 2022, "CoMix Wave Films", {"adventure", "fantasy"}, {},
            {{"de", "Suzume", nullptr}}},
        {"ANIME", "MOVIE", "Kimitachi wa Dou Ikiru ka", 2023, "Studio Ghibli", {"fantasy", "drama"}, {},
            {{"de", "Der Junge und der Reiher", nullptr}, {"en", "The Boy and the Heron", nullptr}}},
        {"ANIME", "MOVIE", "Gekijouban Kimetsu no Yaiba: Mugen Ressha-hen", 2020, "ufotable", {"action", "supernatural"},
            {}, {{"de", "Demon Slayer: Mugen Train", nullptr}}},
        {"ANIME", "MOVIE", "Perfect Blue", 1997, "Madhouse", {"psychological", "thriller"}, {}, {}, false},
        {"ANIME", "MOVIE", "Tonari no Totoro", 1988, "Studio Ghibli", {"family", "fantasy"}, {},
            {{"de", "Mein Nachbar Totoro", nullptr}, {"en", "My Neighbor Totoro", nullptr}}},

        // Series.
        {"SERIES", nullptr, "Breaking Bad", 2008, "Sony Pictures Television", {"crime", "drama", "thriller"},
            {{1, 7}, {2, 13}, {3, 13}, {4, 13}, {5, 16}},
            {{"de", "Breaking Bad", "Ein Chemielehrer wird zum Drogenkoch."}}},
        {"SERIES", nullptr, "Dark", 2017, "Wiedemann & Berg", {"sci_fi", "mystery", "thriller"}, {{1, 10}, {2, 8}, {3, 8}},
            {{"de", "Dark", "In einer Kleinstadt verschwinden Kinder – und die Zeit gerät aus den Fugen."}}},
        {"SERIES", nullptr, "Stranger Things", 2016, "21 Laps Entertainment", {"sci_fi", "horror", "drama"},
            {{1, 8}, {2, 9}, {3, 8}, {4, 9}}, {{"de", "Stranger Things", nullptr}}},
        {"SERIES", nullptr, "Babylon Berlin", 2017, "X Filme Creative Pool", {"crime", "historical", "drama"},
            {{1, 8}, {2, 8}, {3, 12}, {4, 12}}, {{"en", "Babylon Berlin", nullptr}}},
        {"SERIES", nullptr, "The Office", 2005, "NBC", {"comedy"}, {{1, 6}, {2, 22}, {3, 25}},
            {{"de", "Das Büro", nullptr}}},
        {"SERIES", nullptr, "Game of Thrones", 2011, "HBO", {"fantasy", "drama", "war"},
            {{1, 10}, {2, 10}, {3, 10}, {4, 10}, {5, 10}, {6, 10}, {7, 7}, {8, 6}},
            {{"de", "Game of Thrones – Das Lied von Eis und Feuer", nullptr}}},
        {"SERIES", nullptr, "Chernobyl", 2019, "HBO", {"historical", "drama"}, {{1, 5}}, {}},
        {"SERIES", nullptr, "Arcane", 2021, "Fortiche", {"action", "fantasy", "sci_fi"}, {{2, 9}, {1, 9}},
            {{"de", "Arcane", nullptr}, {"fr", "Arcane", nullptr}}},
        {"SERIES", nullptr, "Severance", 2022, "Red Hour", {"sci_fi", "mystery", "psychological"}, {{1, 9}, {2, 10}},
            {{"de", "Severance", nullptr}}},
        {"SERIES", nullptr, "La casa de papel", 2017, "Vancouver Media", {"crime", "thriller"}, {{1, 15}, {2, 16}},
            {{"de", "Haus des Geldes", nullptr}, {"en", "Money Heist", nullptr}}},
        {"SERIES", nullptr, "House M.D.", 2004, "Heel and Toe Films", {"drama", "mystery"}, {{1, 22}, {2, 24}},
            {{"de", "Dr. House", nullptr}}},
        {"SERIES", nullptr, "Sherlock", 2010, "Hartswood Films", {"crime", "mystery"}, {{1, 3}, {2, 3}, {3, 3}, {4, 3}},
            {{"de", "Sherlock", nullptr}}},
        {"SERIES", nullptr, "Shōgun", 2024, "FX Productions", {"historical", "drama", "war"}, {{1, 10}},
            {{"de", "Shōgun", "Ein englischer Seefahrer gerät im Japan des Jahres 1600 zwischen die Fronten."}}},
        {"SERIES", nullptr, "Das Boot", 2018, "Bavaria Fiction", {"historical", "war", "drama"}, {{1, 8}, {2, 8}, {3, 8}},
            {{"en", "Das Boot", nullptr}}},
        {"SERIES", nullptr, "오징어 게임", 2021, "Siren Pictures", {"thriller", "drama"}, {{1, 9}, {2, 7}},
            {{"de", "Squid Game", nullptr}, {"en", "Squid Game", nullptr}}},
        {"SERIES", nullptr, "The Mandalorian", 2019, "Lucasfilm", {"sci_fi", "action", "western", "adventure"},
            {{1, 8}, {2, 8}, {3, 8}}, {{"de", "The Mandalorian", nullptr}}},
        {"SERIES", nullptr, "Fleabag", 2016, "Two Brothers Pictures", {"comedy", "drama"}, {{1, 6}, {2, 6}}, {}},
        {"SERIES", nullptr, "Die Pfefferkörner", 1999, "Studio Hamburg", {"family", "crime"}, {{1, 13}}, {}, false},

        // Films.
        {"MOVIE", nullptr, "Das Leben der Anderen", 2006, "Wiedemann & Berg", {"drama", "thriller", "historical"}, {},
            {{"en", "The Lives of Others", nullptr}, {"fr", "La Vie des autres", nullptr}}},
        {"MOVIE", nullptr, "Inception", 2010, "Syncopy", {"sci_fi", "thriller", "action"}, {},
            {{"de", "Inception", "Ein Dieb stiehlt Geheimnisse aus Träumen – diesmal soll er eine Idee einpflanzen."}}},
        {"MOVIE", nullptr, "Der Schuh des Manitu", 2001, "herbX film", {"comedy", "western"}, {}, {}},
        {"MOVIE", nullptr, "기생충", 2019, "Barunson E&A", {"thriller", "drama"}, {},
            {{"de", "Parasite", nullptr}, {"en", "Parasite", nullptr}}},
        {"MOVIE", nullptr, "Le Fabuleux Destin d'Amélie Poulain", 2001, "Claudie Ossard Productions",
            {"romance", "comedy"}, {}, {{"de", "Die fabelhafte Welt der Amélie", nullptr}, {"en", "Amélie", nullptr}}},
        {"MOVIE", nullptr, "Interstellar", 2014, "Syncopy", {"sci_fi", "drama", "adventure"}, {},
            {{"de", "Interstellar", nullptr}}},
        {"MOVIE", nullptr, "Lola rennt", 1998, "X Filme Creative Pool", {"thriller", "action"}, {},
            {{"en", "Run Lola Run", nullptr}}},
        {"MOVIE", nullptr, "Im Westen nichts Neues", 2022, "Amusement Park", {"war", "drama", "historical"}, {},
            {{"en", "All Quiet on the Western Front", nullptr}}},
        {"MOVIE", nullptr, "The Dark Knight", 2008, "Syncopy", {"superhero", "action", "crime"}, {},
            {{"de", "The Dark Knight", nullptr}}},
        {"MOVIE", nullptr, "Everything Everywhere All at Once", 2022, "A24", {"sci_fi", "comedy", "action"}, {}, {}},
        {"MOVIE", nullptr, "Good Bye, Lenin!", 2003, "X Filme Creative Pool", {"comedy", "drama", "historical"}, {}, {}},
        {"MOVIE", nullptr, "Mad Max: Fury Road", 2015, "Kennedy Miller Mitchell", {"action", "sci_fi", "adventure"}, {},
            {{"de", "Mad Max: Fury Road", nullptr}}},
        {"MOVIE", nullptr, "Dune: Part Two", 2024, "Legendary Pictures", {"sci_fi", "adventure"}, {},
            {{"de", "Dune: Part Two", nullptr}}},
        {"MOVIE", nullptr, "Oppenheimer", 2023, "Syncopy", {"biography", "historical", "drama"}, {}, {}},
        {"MOVIE", nullptr, "Free Solo", 2018, "National Geographic Documentary Films",
            {"documentary", "sports", "biography"}, {}, {}, false},
    };
    return titles;
}

// FNV-1a in 64 bits. Its results end up in file names on disk, so it has to give the same value in
// every run and on every platform, which std::hash does not promise. An empty text gives the start
// value unchanged.
std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (const char character : text) {
        // The cast matters for non-ASCII titles such as "Shōgun": where char is signed, their
        // bytes are negative and would be widened with ones, flipping the upper 56 bits too and
        // giving another hash than on a platform with unsigned char.
        hash ^= static_cast<unsigned char>(character);
        // The byte is mixed in before the multiplication, which spreads it upwards; swapping the
        // two steps would change every hash. The product wraps modulo 2^64, as unsigned arithmetic
        // does.
        hash *= 0x100000001B3ULL;
    }
    return hash;
}

// Always gives 16 lower-case digits with leading zeros, so the cover file names all have the same
// length.
std::string hex(std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(16, '0');
    // Fills from the right, four bits at a time: for 0x2A index 15 becomes 'a', index 14 becomes
    // '2', and the rest stay '0'. The index is signed because the loop ends by going below 0.
    for (int index = 15; index >= 0; --index, value >>= 4)
        text[static_cast<std::size_t>(index)] = kDigits[value & 0xF];
    return text;
}

// The name a cover's initial is taken from: the German title, else the first, else the original.
std::string_view coverName(const DemoTitle& title) {
    // The string_view makes this a comparison of characters; comparing the bare pointers would
    // only ask whether both literals share an address. The result points into the static list, so
    // it outlives the call. "기생충" gets its initial 'P' here, from the German title "Parasite".
    for (const auto& translation : title.translations)
        if (std::string_view(translation.language) == "de")
            return translation.title;
    // "Lola rennt" has only an English title, "Run Lola Run", so its cover shows 'R'.
    if (!title.translations.empty())
        return title.translations.front().title;
    // Reached by entries without translations: "Akira" gives 'A'.
    return title.originalTitle;
}

// Draws the cover unless the file exists; answers its service path.
std::string ensureCover(const DemoTitle& title, const std::filesystem::path& coversDir) {
    // The line break keeps type and title apart, so that two different pairs cannot run together
    // into the same text. The translations are left out on purpose of stability: editing a German
    // title changes neither the file name nor the seed, and so does not redraw a cover that
    // exists.
    const auto hash = fnv1a(std::string(title.type) + "\n" + title.originalTitle);
    const auto fileName = "demo-" + hex(hash) + ".png";
    const auto file = coversDir / fileName;
    // A file under the final name counts as finished and is never opened or compared. After a
    // change to the drawing code, existing covers keep their old look until their files are
    // deleted.
    if (!std::filesystem::exists(file)) {
        // The hash serves as the seed too, so a deleted cover comes back with the same colours and
        // shapes.
        const auto png = renderCoverPng(coverInitial(coverName(title)), hash);
        // The partial file lies in the same directory as the final one, which keeps the rename
        // below within one file system.
        const auto partial = coversDir / (fileName + ".part");
        {
            // Binary mode keeps Windows from turning the line feeds inside the PNG into two bytes.
            // Truncating clears what an interrupted run may have left under this name. The
            // enclosing block closes the stream before the file is renamed.
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            out.write(png.data(), static_cast<std::streamsize>(png.size()));
            if (!out)
                throw std::runtime_error("cannot write " + partial.string());
        }
        // The final name appears only after the writing, so a run that is interrupted earlier
        // leaves just a ".part" file, and the exists() check above draws the cover anew next time.
        // Writing straight to `file` would let half a picture pass as finished.
        std::filesystem::rename(partial, file);
    }
    // The same path comes back whether the cover was drawn now or found. It has to match the
    // directory "uploads/covers" that seedDemoCatalogue builds below dataDir; a change to one
    // needs the other.
    return "/uploads/covers/" + fileName;
}

} // namespace

// Can be called on an empty or an already filled database: known titles are only looked up, and
// the result has the same keys either way. Errors from the file system or from writing a cover are
// not caught here and end the run at that entry; the loop opens no transaction of its own around
// the titles.
std::map<std::string, TitleId> seedDemoCatalogue(Database& database, const std::filesystem::path& dataDir) {
    MediaStore media(database);
    // Comes before the loop because "Cyberpunk: Edgerunners" refers to this slug when it is
    // created.
    media.ensureGenre(kDemoExtraGenreSlug, "Cyberpunk");
    const auto coversDir = dataDir / "uploads" / "covers";
    // Creates missing parent directories as well and accepts existing ones. It has to run before
    // the first ensureCover, since opening an ofstream does not create directories.
    std::filesystem::create_directories(coversDir);

    std::map<std::string, TitleId> ids;
    for (const auto& demo : demoTitles()) {
        // Declared inside the loop so that it starts empty for each entry; an entry with hasCover
        // false then passes on no URL instead of that of its predecessor.
        std::optional<std::string> coverUrl;
        // Done before the lookup, so a title that is already stored still gets its picture file
        // back if that was deleted. For such a title the returned path is not used further.
        if (demo.hasCover)
            coverUrl = ensureCover(demo, coversDir);
        // Asks by type and original title, the same pair that names the cover. A match is left as
        // it is: later edits to the list, such as a new translation or season, do not reach titles
        // already stored.
        if (const auto existing = media.findByOriginalTitle(demo.type, demo.originalTitle)) {
            // Known titles have to enter the map too, or a second run would give the caller an
            // empty one.
            ids[demo.originalTitle] = *existing;
            continue;
        }
        NewTitle title;
        title.type = demo.type;
        // A null pointer must not be turned into a string, so for series and films outside anime
        // the field is left as NewTitle starts it.
        if (demo.animeFormat)
            title.animeFormat = demo.animeFormat;
        title.originalTitle = demo.originalTitle;
        // Keeps the order of the list. A null description becomes nullopt, so "no description"
        // stays distinct from an empty text; the explicit optional gives both branches of the
        // conditional the same type.
        for (const auto& translation : demo.translations) {
            title.translations.push_back({translation.language, translation.title,
                translation.description ? std::optional<std::string>(translation.description) : std::nullopt});
        }
        title.coverUrl = coverUrl;
        title.releaseYear = demo.releaseYear;
        // The same guard as for the anime format: a null studio leaves the field untouched.
        if (demo.studio)
            title.studio = demo.studio;
        // Takes over the slugs in list order, each made from its C string.
        title.genreSlugs.assign(demo.genres.begin(), demo.genres.end());
        // The order of the list is kept rather than sorted by number: "Solo Leveling" passes
        // season 2 with 13 episodes first, then season 1 with 12. Films have an empty list and add
        // nothing.
        for (const auto& [number, episodes] : demo.seasons)
            title.seasons.push_back({number, episodes});
        // Runs only once the title is complete and its cover, if it has one, is on disk, so a
        // cover that cannot be written stops the run before its title is stored.
        ids[demo.originalTitle] = media.create(title);
    }
    return ids;
}

} // namespace kavrel::server
