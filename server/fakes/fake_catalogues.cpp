/*
 * Runs three local HTTP servers that imitate AniList, TMDB and a translation service with fixed
 * records, so an import can be tried without the network. Routes are registered first, then each
 * server is bound and given a thread; the real ports are kept and used to build the addresses
 * handed out. Records are rebuilt for each request, so handlers share no changing data except the
 * stop flag behind the slow answer. Special search words bring about an error, an unreadable
 * answer or a delay. Destruction releases delayed requests before it stops the servers and joins
 * their threads.
 */
#include "server/fakes/fake_catalogues.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kavrel::server::fakes {

namespace {

using nlohmann::json;

// These words steer the fakes and must be the entire search text, in any case: "Fehler" brings an
// error, "fehler 2" is an ordinary search. The slow one goes on to search once released and, as no
// title contains it, then answers an empty list.
constexpr const char* kFailingSearch = "fehler";
constexpr const char* kBrokenSearch = "kaputt";
constexpr const char* kSlowSearch = "langsam";
// Added after a complete small PNG, so the image starts out readable and only its size stands out.
constexpr std::size_t kHugeImageBytes = 6 * 1024 * 1024;
// A slow answer gives up by itself after this, should a client wait that long.
constexpr auto kSlowestAnswer = std::chrono::seconds(30);

// Works byte by byte. The cast to unsigned char matters, since std::tolower is undefined for
// negative values and the bytes of UTF-8 text may be negative as char.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The needle must already be in lower case. Null or another non-string value does not match, which
// lets records leave out a title; an empty needle matches every string.
bool containsText(const json& value, const std::string& lowerNeedle) {
    return value.is_string() && lowerCase(value.get<std::string>()).find(lowerNeedle) != std::string::npos;
}

std::string bigEndian32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
        static_cast<char>(value)};
}

// A chunk is length, type, data and checksum. The length counts the data alone while the checksum
// covers type and data together, so 13 bytes of data give a chunk of 4 + 4 + 13 + 4 = 25 bytes.
std::string pngChunk(const std::string& type, const std::string& data) {
    const auto typed = type + data;
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    return bigEndian32(static_cast<std::uint32_t>(data.size())) + typed + bigEndian32(static_cast<std::uint32_t>(crc));
}

// A small portrait-shaped RGB PNG, one colour per record.
std::string coverPng(unsigned char shade) {
    constexpr std::uint32_t kWidth = 4;
    constexpr std::uint32_t kHeight = 6;
    // Every scanline begins with its filter byte, where zero means unfiltered, followed by three
    // bytes per pixel: 6 rows of 1 + 4 * 3 bytes make 78. The largest products, 5 * 40 = 200 and 3
    // * 60 = 180, still fit into a byte.
    std::string rows;
    for (std::uint32_t row = 0; row < kHeight; ++row) {
        rows += '\0';
        for (std::uint32_t column = 0; column < kWidth; ++column)
            rows += {static_cast<char>(shade), static_cast<char>(row * 40), static_cast<char>(column * 60)};
    }
    // compressBound gives the largest size the result can take. compress then writes the actual
    // size back into compressedSize, and the string is cut to it so that no padding ends up in the
    // chunk.
    std::string compressed(compressBound(rows.size()), '\0');
    auto compressedSize = static_cast<uLongf>(compressed.size());
    compress(reinterpret_cast<Bytef*>(compressed.data()), &compressedSize, reinterpret_cast<const Bytef*>(rows.data()),
        rows.size());
    compressed.resize(compressedSize);
    // The explicit length keeps the zero bytes, at which a plain C string would end. Two 4-byte
    // sizes and these five bytes make the 13 bytes an IHDR chunk must have.
    const auto header = bigEndian32(kWidth) + bigEndian32(kHeight) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", compressed)
        + pngChunk("IEND", "");
}

void answerJson(httplib::Response& response, const json& body, int status = 200) {
    response.status = status;
    response.set_content(body.dump(), "application/json");
}

} // namespace

// Holds everything the server threads touch. It lives on the heap behind m_impl, so the references
// captured by handlers and threads keep their target until the destructor has joined the threads.
struct FakeCatalogues::Impl {
    std::string imageHost;
    httplib::Server anilist;
    httplib::Server tmdb;
    httplib::Server translate;
    // The ports actually bound, which differ from the requested ones where 0 was asked for.
    FakeCataloguePorts ports;
    std::vector<std::thread> threads;
    // Guards stopping, the one value that changes while requests are being served.
    std::mutex mutex;
    std::condition_variable released;
    bool stopping = false;

    // Holds a request until the fakes stop (or kSlowestAnswer).
    void hold() {
        // The lock is given up while waiting, so several requests can be held at once. The
        // predicate is tested before the first wait too, so a request arriving after the stop
        // passes straight through.
        std::unique_lock lock(mutex);
        released.wait_for(lock, kSlowestAnswer, [this] { return stopping; });
    }

    std::string anilistImageBase() const {
        return "http://" + imageHost + ":" + std::to_string(ports.anilist) + "/img";
    }

    // Three records chosen for their differences: 101 is complete and has markup in its
    // description, 102 has nulls and an empty studio list, and 103 is a film with a date holding
    // only a year and a description with HTML entities. Searching "patrol" finds 101 and 103,
    // "shell" finds the same two through the English title, and the native title is not searched.
    json anilistMedia() const {
        const auto images = anilistImageBase();
        return json::array({
            {{"id", 101},
                {"title", {{"romaji", "Koukaku Patrol"}, {"english", "Shell Patrol"}, {"native", "甲殻パトロール"}}},
                {"description",
                    "In 2090 a patrol of cyborgs guards the harbour of Neo-Kobe.<br><br>\n<i>(Source: Kavrel)</i>"},
                {"startDate", {{"year", 2023}, {"month", 4}, {"day", 7}}}, {"episodes", 12}, {"format", "TV"},
                {"genres", {"Action", "Sci-Fi", "Mecha", "Ecchi"}}, {"coverImage", {{"large", images + "/101.png"}}},
                {"studios", {{"nodes", json::array({{{"name", "Studio Kousen"}}})}}}},
            {{"id", 102},
                {"title", {{"romaji", "Hoshizora Bakery"}, {"english", nullptr}, {"native", "星空ベーカリー"}}},
                {"description", nullptr}, {"startDate", {{"year", 2025}, {"month", nullptr}, {"day", nullptr}}},
                {"episodes", nullptr}, {"format", "TV"}, {"genres", {"Slice of Life", "Comedy", "Mahou Shoujo"}},
                {"coverImage", {{"large", nullptr}}}, {"studios", {{"nodes", json::array()}}}},
            {{"id", 103},
                {"title",
                    {{"romaji", "Koukaku Patrol Movie"}, {"english", "Shell Patrol: The Movie"}, {"native", nullptr}}},
                {"description", "The patrol&#039;s last night &amp; first morning."}, {"startDate", {{"year", 2024}}},
                {"episodes", 1}, {"format", "MOVIE"}, {"genres", {"Action", "Drama"}},
                {"coverImage", {{"large", images + "/103.png"}}},
                {"studios", {{"nodes", json::array({{{"name", "Studio Kousen"}}})}}}},
        });
    }

    // One POST route serves all queries, as with GraphQL. The query text is not parsed, only
    // looked through for "Page(" with a search variable or "Media(" with an integer id. The search
    // is tried first, and a query that fits neither gets a syntax error with status 400.
    void serveAnilist() {
        anilist.Post("/", [this](const httplib::Request& request, httplib::Response& response) {
            // Parsing without exceptions turns unreadable text into a discarded value, which is
            // not an object; the query then stays empty and the request ends at the syntax error.
            const auto body = json::parse(request.body, nullptr, false);
            const auto query = body.is_object() && body["query"].is_string() ? body["query"].get<std::string>() : "";
            const auto& variables = body.is_object() ? body["variables"] : json();
            if (query.find("Page(") != std::string::npos && variables.is_object() && variables["search"].is_string()) {
                const auto search = lowerCase(variables["search"].get<std::string>());
                if (search == kFailingSearch)
                    return answerJson(response,
                        {{"errors", {{{"message", "Internal Server Error"}, {"status", 500}}}}, {"data", nullptr}},
                        500);
                // Status 200 with a page instead of JSON: the client has to notice it from the
                // body or its type, not from the status.
                if (search == kBrokenSearch)
                    return response.set_content("<html><body>502 Bad Gateway</body></html>", "text/html");
                if (search == kSlowSearch)
                    hold();
                auto found = json::array();
                for (const auto& media : anilistMedia())
                    if (containsText(media["title"]["romaji"], search)
                        || containsText(media["title"]["english"], search))
                        found.push_back(media);
                return answerJson(response, {{"data", {{"Page", {{"media", found}}}}}});
            }
            if (query.find("Media(") != std::string::npos && variables.is_object()
                && variables["id"].is_number_integer()) {
                for (const auto& media : anilistMedia())
                    if (media["id"] == variables["id"])
                        return answerJson(response, {{"data", {{"Media", media}}}});
                // An unknown id is reported twice, by the status and by an error entry beside a
                // null Media.
                return answerJson(response,
                    {{"errors", {{{"message", "Not Found."}, {"status", 404}}}}, {"data", {{"Media", nullptr}}}}, 404);
            }
            answerJson(response, {{"errors", {{{"message", "Syntax Error"}, {"status", 400}}}}, {"data", nullptr}},
                400);
        });
        anilist.Get("/img/101.png", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(coverPng(200), "image/png");
        });
        anilist.Get("/img/103.png", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(coverPng(90), "image/png");
        });
        // Leads to a valid cover, but through the loopback address rather than imageHost, so the
        // host can change on the way while the port stays the same.
        anilist.Get("/img/redirect", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("http://127.0.0.1:" + std::to_string(ports.anilist) + "/img/101.png");
        });
        anilist.Get("/img/huge.png", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(coverPng(10) + std::string(kHugeImageBytes, '\0'), "image/png");
        });
        // Declared as an image, yet the body is HTML; only looking at the content reveals the
        // difference.
        anilist.Get("/img/page.png", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<html><script>alert(1)</script></html>", "image/png");
        });
    }

    // The first series has specials as season 0 and an original title that differs from its name.
    // The second has an empty overview and date, no poster and no production company but a
    // network, and its season 2 lacks an episode count. Together they exercise the optional fields
    // of an import.
    static json tmdbSeries() {
        return json::array({
            {{"id", 201}, {"name", "The Harbour Watch"}, {"original_name", "Die Hafenwache"},
                {"original_language", "de"},
                {"overview", "A harbour police team in Hamburg solves one case per night."},
                {"first_air_date", "2019-03-01"}, {"poster_path", "/harbour.png"},
                {"genres",
                    {{{"id", 10759}, {"name", "Action & Adventure"}}, {{"id", 80}, {"name", "Crime"}},
                        {{"id", 10764}, {"name", "Reality"}}}},
                {"production_companies", {{{"id", 7}, {"name", "Nordlicht Film"}}}},
                {"networks", {{{"id", 3}, {"name", "Das Erste"}}}},
                {"seasons",
                    {{{"season_number", 0}, {"episode_count", 3}, {"name", "Specials"}},
                        {{"season_number", 1}, {"episode_count", 10}}, {{"season_number", 2}, {"episode_count", 8}}}}},
            {{"id", 202}, {"name", "Quiet Orbit"}, {"original_name", "Quiet Orbit"}, {"original_language", "en"},
                {"overview", ""}, {"first_air_date", ""}, {"poster_path", nullptr},
                {"genres", {{{"id", 10765}, {"name", "Sci-Fi & Fantasy"}}, {{"id", 10762}, {"name", "Kids"}}}},
                {"production_companies", json::array()}, {"networks", {{{"id", 9}, {"name", "Orbit TV"}}}},
                {"seasons", {{{"season_number", 1}, {"episode_count", 6}}, {{"season_number", 2}}}}},
        });
    }

    static json tmdbMovies() {
        return json::array({
            {{"id", 301}, {"title", "Quiet Orbit: Descent"}, {"original_title", "Quiet Orbit: Descent"},
                {"original_language", "en"}, {"overview", "The crew of the Quiet Orbit lands for the first time."},
                {"release_date", "2021-11-05"}, {"poster_path", "/descent.png"},
                {"genres", {{{"id", 878}, {"name", "Science Fiction"}}, {{"id", 10770}, {"name", "TV Movie"}}}},
                {"production_companies", {{{"id", 11}, {"name", "Kavrel Pictures"}}}}},
        });
    }

    // Answers 401 itself and returns true when the key does not match, so callers must return at
    // once. It runs before the special search words are looked at, so a wrong key hides them.
    static bool refuseWrongKey(const httplib::Request& request, httplib::Response& response) {
        if (request.get_param_value("api_key") == kTmdbKey)
            return false;
        answerJson(response,
            {{"status_code", 7}, {"status_message", "Invalid API key: You must be granted a valid key."},
                {"success", false}},
            401);
        return true;
    }

    static void notFound(httplib::Response& response) {
        answerJson(response,
            {{"status_code", 34}, {"status_message", "The resource you requested could not be found."},
                {"success", false}},
            404);
    }

    // Shared by series and films, which name their title field differently. Only that field is
    // searched: "harbour" finds the first series, its original title "Die Hafenwache" does not.
    // Results are the full records, all on a single page.
    void tmdbSearch(const json& records, const char* titleKey, const httplib::Request& request,
        httplib::Response& response) {
        if (refuseWrongKey(request, response))
            return;
        const auto search = lowerCase(request.get_param_value("query"));
        if (search == kFailingSearch)
            return answerJson(response,
                {{"status_code", 11}, {"status_message", "Internal error."}, {"success", false}}, 500);
        // JSON cut off in the middle, with status 200 and the right content type, so the failure
        // shows only on parsing.
        if (search == kBrokenSearch)
            return response.set_content("{\"page\": 1, \"results\": [", "application/json");
        if (search == kSlowSearch)
            hold();
        auto results = json::array();
        for (const auto& record : records)
            if (containsText(record[titleKey], search))
                results.push_back(record);
        answerJson(response,
            {{"page", 1}, {"results", results}, {"total_pages", 1}, {"total_results", results.size()}});
    }

    // The id comes from the first group of the route's pattern, which admits digits only, so the
    // conversion cannot fail on other characters.
    void tmdbRecord(const json& records, const httplib::Request& request, httplib::Response& response) {
        if (refuseWrongKey(request, response))
            return;
        const auto id = std::stoll(request.matches[1].str());
        for (const auto& record : records)
            if (record["id"] == id)
                return answerJson(response, record);
        notFound(response);
    }

    void serveTmdb() {
        tmdb.Get("/3/search/tv", [this](const httplib::Request& request, httplib::Response& response) {
            tmdbSearch(tmdbSeries(), "name", request, response);
        });
        tmdb.Get("/3/search/movie", [this](const httplib::Request& request, httplib::Response& response) {
            tmdbSearch(tmdbMovies(), "title", request, response);
        });
        // At most nine digits, which keeps the number well inside the range of std::stoll. A
        // longer id matches no route and gets the server's plain 404 instead of the JSON one.
        tmdb.Get(R"(/3/tv/(\d{1,9}))", [this](const httplib::Request& request, httplib::Response& response) {
            tmdbRecord(tmdbSeries(), request, response);
        });
        tmdb.Get(R"(/3/movie/(\d{1,9}))", [this](const httplib::Request& request, httplib::Response& response) {
            tmdbRecord(tmdbMovies(), request, response);
        });
        tmdb.Get("/t/p/w500/harbour.png", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(coverPng(30), "image/png");
        });
        tmdb.Get("/t/p/w500/descent.png", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(coverPng(160), "image/png");
        });
    }

    void serveTranslate() {
        // Puts the target language in front of the unchanged text, so "Hello" for "de" becomes
        // "[de] Hello". A caller can thus see which language was asked for and that the text
        // arrived whole.
        translate.Post("/translate", [](const httplib::Request& request, httplib::Response& response) {
            const auto body = json::parse(request.body, nullptr, false);
            if (!body.is_object() || !body["q"].is_string() || !body["target"].is_string())
                return answerJson(response, {{"error", "Invalid request: missing q parameter"}}, 400);
            answerJson(response,
                {{"translatedText", "[" + body["target"].get<std::string>() + "] " + body["q"].get<std::string>()}});
        });
    }

    // Binds on the loopback interface only, with port 0 letting the system choose a free one, and
    // returns the port in use. Binding happens on the caller's thread, so a port already taken
    // surfaces here as an exception before any thread exists for that server.
    static int start(httplib::Server& server, int port, std::vector<std::thread>& threads) {
        const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                                    : (server.bind_to_port("127.0.0.1", port) ? port : -1);
        if (bound <= 0)
            throw std::runtime_error("the fake catalogues cannot bind their port");
        // The thread refers to the server it was given, so that server must outlive it; both
        // belong to the same Impl, and the threads are joined before it goes away.
        threads.emplace_back([&server] { server.listen_after_bind(); });
        // Connections wait in the listening socket's queue meanwhile; this only makes stop() safe.
        while (!server.is_running())
            std::this_thread::yield();
        return bound;
    }
};

// The image host and all routes are set before the first server starts, because requests are
// answered on other threads from then on.
FakeCatalogues::FakeCatalogues(FakeCataloguePorts ports, std::string imageHost) : m_impl(std::make_unique<Impl>()) {
    m_impl->imageHost = std::move(imageHost);
    m_impl->serveAnilist();
    m_impl->serveTmdb();
    m_impl->serveTranslate();
    try {
        m_impl->ports.anilist = Impl::start(m_impl->anilist, ports.anilist, m_impl->threads);
        m_impl->ports.tmdb = Impl::start(m_impl->tmdb, ports.tmdb, m_impl->threads);
        m_impl->ports.translate = Impl::start(m_impl->translate, ports.translate, m_impl->threads);
    } catch (...) {
        // When a later server cannot start, the earlier ones are already running. The destructor
        // does not run for an object whose constructor threw, and destroying a thread that was not
        // joined ends the program, so stopping and joining are done here before the exception goes
        // on.
        m_impl->anilist.stop();
        m_impl->tmdb.stop();
        m_impl->translate.stop();
        for (auto& thread : m_impl->threads)
            thread.join();
        throw;
    }
}

// The order matters: the flag is set under the mutex so that a request about to wait cannot miss
// it, and held requests are woken before the servers stop. Otherwise joining would have to wait
// for them, up to kSlowestAnswer.
FakeCatalogues::~FakeCatalogues() {
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    m_impl->released.notify_all();
    m_impl->anilist.stop();
    m_impl->tmdb.stop();
    m_impl->translate.stop();
    for (auto& thread : m_impl->threads)
        thread.join();
}

FakeCataloguePorts FakeCatalogues::ports() const {
    return m_impl->ports;
}

// Ends in a slash because the GraphQL route is the root itself; the TMDB and translation addresses
// have none, as their callers append a path beginning with one.
std::string FakeCatalogues::anilistUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_impl->ports.anilist) + "/";
}

std::string FakeCatalogues::tmdbUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_impl->ports.tmdb);
}

// Uses imageHost instead of the loopback address, so that name has to lead to this machine. Poster
// paths begin with a slash and are appended directly: "/harbour.png" ends up at the route
// registered for it.
std::string FakeCatalogues::tmdbImageBase() const {
    return "http://" + m_impl->imageHost + ":" + std::to_string(m_impl->ports.tmdb) + "/t/p/w500";
}

std::string FakeCatalogues::translateUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_impl->ports.translate);
}

std::string FakeCatalogues::anilistImageBase() const {
    return m_impl->anilistImageBase();
}

} // namespace kavrel::server::fakes
