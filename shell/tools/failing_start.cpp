// A client program that answers --version like the real one and otherwise ends at once: the self-update test
// publishes it as a signed release that cannot start.
#include <cstdio>
#include <cstring>

#ifndef KAVREL_VERSION
#error "KAVREL_VERSION must be defined by the build"
#endif

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("kavrel %s\n", KAVREL_VERSION);
        return 0;
    }
    std::fprintf(stderr, "kavrel: diese Ausgabe startet nicht\n");
    return 1;
}
