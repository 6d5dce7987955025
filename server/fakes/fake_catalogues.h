#pragma once

// Stand-ins for the outside services of the import tool, on 127.0.0.1: AniList's GraphQL
// endpoint, TMDB's v3 REST API (search, tv and movie records, posters under /t/p/), LibreTranslate's
// POST /translate, and AniList's cover host (under /img/). The records are few but shaped like the
// real ones, with the awkward cases: missing episode counts, missing covers, genres the service
// does not know, TMDB's season 0. Some requests misbehave on purpose:
//
// - a search for "fehler" answers 500; for "kaputt", 200 with a body that is not JSON;
// - a search for "langsam" answers only when the fakes stop (a client must time out first);
// - /img/redirect redirects to a loopback address, /img/huge.png sends 6 MB, /img/page.png HTML.
//
// Used by the service's tests in-process and by the kavrel-fake-catalogues executable.

#include <memory>
#include <string>

namespace kavrel::server::fakes {

struct FakeCataloguePorts {
    // 0 picks a free port.
    int anilist = 0;
    int tmdb = 0;
    int translate = 0;
};

class FakeCatalogues {
public:
    // The only TMDB key the fake accepts; other keys get TMDB's 401.
    static constexpr const char* kTmdbKey = "fake-tmdb-key";

    // Binds and starts serving before it returns. Cover addresses in the records name `imageHost`
    // (a name the test resolves to 127.0.0.1, or "127.0.0.1" itself).
    explicit FakeCatalogues(FakeCataloguePorts ports = {}, std::string imageHost = "127.0.0.1");
    // Releases the held slow answers, stops all three servers and joins their threads.
    ~FakeCatalogues();

    FakeCatalogues(const FakeCatalogues&) = delete;
    FakeCatalogues& operator=(const FakeCatalogues&) = delete;

    FakeCataloguePorts ports() const;
    std::string anilistUrl() const;
    std::string tmdbUrl() const;
    std::string tmdbImageBase() const;
    std::string translateUrl() const;
    // The AniList fake's image host: "http://{imageHost}:{port}/img".
    std::string anilistImageBase() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace kavrel::server::fakes
