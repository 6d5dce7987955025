// kavrel-fake-catalogues: the fake AniList, TMDB and LibreTranslate of the import tool, for demos
// and manual runs of kavrel-server against them.
//
//   kavrel-fake-catalogues [--anilist-port N] [--tmdb-port N] [--translate-port N]
//
// Prints the addresses to pass to kavrel-server and serves until SIGINT or SIGTERM.

#include "server/fakes/fake_catalogues.h"

#include <signal.h>

#include <charconv>
#include <iostream>
#include <string>

namespace {

// Accepts only a whole decimal number from 0 to 65535 and gives -1 for the rest: std::from_chars
// skips no blanks, so " 80" fails, and so do an empty text and 65536.
int parsePort(const std::string& text) {
    int port = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // "80a" parses as 80 without an error and stops at the "a", so the end pointer has to be
    // compared too.
    if (error != std::errc{} || end != text.data() + text.size() || port < 0 || port > 65535)
        return -1;
    return port;
}

} // namespace

int main(int argc, char** argv) {
    using kavrel::server::fakes::FakeCatalogues;
    kavrel::server::fakes::FakeCataloguePorts ports;
    for (int index = 1; index < argc; ++index) {
        const std::string option = argv[index];
        int* target = option == "--anilist-port" ? &ports.anilist
            : option == "--tmdb-port"            ? &ports.tmdb
            : option == "--translate-port"       ? &ports.translate
                                                 : nullptr;
        // The order of the tests matters: an unknown option has no target to write to, and an
        // option in last place has no value to read. The port is stored in `ports` and tested in
        // the same expression.
        if (!target || index + 1 >= argc || (*target = parsePort(argv[index + 1])) < 0) {
            std::cerr << "usage: kavrel-fake-catalogues [--anilist-port N] [--tmdb-port N] [--translate-port N]\n";
            return 2;
        }
        // Steps over the value just read, so that the loop goes on with the next option.
        ++index;
    }

    // Blocked before the fakes start, because new threads inherit the mask. Otherwise a signal
    // could end the process in one of their threads instead of waiting for sigwait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    try {
        FakeCatalogues fakes(ports);
        std::cout << "--anilist-url " << fakes.anilistUrl() << " --tmdb-url " << fakes.tmdbUrl() << " --translate-url "
                  << fakes.translateUrl() << " --tmdb-image-base " << fakes.tmdbImageBase()
                  << " --cover-hosts 127.0.0.1 --allow-loopback-covers\n"
                  << "KAVREL_TMDB_API_KEY=" << FakeCatalogues::kTmdbKey << std::endl;
        // Once a signal arrives, leaving this block destroys `fakes`, which stops the servers
        // before main returns.
        int signal = 0;
        sigwait(&stopSignals, &signal);
    } catch (const std::exception& error) {
        std::cerr << "kavrel-fake-catalogues: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
