// kavrel-server: the reference service's command lines.
//
//   kavrel-server serve --config /etc/kavrel/kavrel-server.conf
//   kavrel-server serve --data DIR [--listen 127.0.0.1:8080] [--database URL] [--tls-cert PEM --tls-key PEM]
//       [--trust-proxy] [--access-token-ttl SECONDS] [limits, see kUsage]
//   kavrel-server create-user (--data DIR [--database URL] | --config FILE) --email E --username U --role ROLE
//   kavrel-server seed-demo (--data DIR [--database URL] | --config FILE) [--json]
//
// Errors end the program with a non-zero status and the reason on standard error.

#include "server/config/options.h"
#include "server/config/serve_settings.h"
#include "server/db/database.h"
#include "server/demo/demo_seed.h"
#include "server/service.h"
#include "server/users/user_store.h"

#include <nlohmann/json.hpp>

#include <pthread.h>
#include <sys/stat.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kavrel::server;

// The command was understood but could not be carried out, for example because the user already
// exists.
constexpr int kExitFailure = 1;
// The arguments or the settings file have to change before another try makes sense.
constexpr int kExitUsage = 2;

// This text is not built from the option tables, so an option added to or removed from them has to
// be changed here by hand.
constexpr const char* kUsage =
    "usage:\n"
    "  kavrel-server serve --data DIR [--listen HOST:PORT] [--database URL] [--tls-cert PEM --tls-key PEM]\n"
    "      [--trust-proxy]  take the client address from X-Forwarded-For (only behind a reverse proxy)\n"
    "      [--access-token-ttl SECONDS] [--database-sessions N]\n"
    "      [--io-threads N] [--worker-threads N] [--worker-queue N] [--password-threads N] [--password-queue N]\n"
    "      [--password-lane-queue N]\n"
    "      [--image-threads N] [--image-queue N] [--outside-call-threads N] [--outside-call-queue N]\n"
    "      [--max-body-bytes N] [--body-memory-bytes N] [--body-memory-per-address-bytes N]\n"
    "      [--answer-memory-bytes N] [--answer-memory-per-address-bytes N] [--max-header-bytes N] [--max-header-fields N]\n"
    "      [--request-timeout SECONDS] [--idle-timeout SECONDS] [--max-connections N]\n"
    "      [--max-connections-per-address N] [--listen-backlog N]\n"
    "      [--address-free-failures N] [--max-sign-in-delay SECONDS] [--account-free-failures N]\n"
    "      [--account-max-sign-in-delay SECONDS] [--failure-window SECONDS] [--known-address-days N]\n"
    "      [--device-failures N]\n"
    "      [--refresh-grace SECONDS] [--comment-page-size N] [--comments-per-minute N] [--comments-per-day N]\n"
    "      [--review-page-size N] [--max-upload-bytes N] [--max-upload-pixels N] [--max-upload-decoded-bytes N]\n"
    "      [--uploads-per-hour N]\n"
    "      [--notification-page-size N] [--submissions-per-hour N] [--open-drafts-per-user N] [--max-submission-bytes N]\n"
    "      [--groups-per-day N] [--group-posts-per-hour N] [--friend-requests-per-day N] [--thanks-per-day N]\n"
    "      [--library-writes-per-hour N]\n"
    "      [--anilist-url URL] [--tmdb-url URL] [--translate-url URL] [--import-timeout SECONDS]\n"
    "      [--tmdb-image-base URL] [--cover-hosts HOST,HOST] [--allow-loopback-covers]\n"
    "      [--time-zone ZONE]  the tz database zone of release times (default Europe/Berlin)\n"
    "      [--config FILE]  settings as 'name = value' lines, named as the options above without the dashes;\n"
    "      options given on the command line win over the file\n"
    "      (the TMDB key is read from KAVREL_TMDB_API_KEY or the file's tmdb-api-key;\n"
    "      --allow-loopback-covers lets covers come from this machine, for demos against local fake catalogues only)\n"
    "  kavrel-server create-user --data DIR [--database URL] --email E --username U --role ROLE\n"
    "      (--config FILE may give --data and --database; the password is read from standard input, one line)\n"
    "  kavrel-server seed-demo --data DIR [--database URL] [--config FILE] [--json]\n";

// --config is missing from both tables because takeConfigPath removes it before the arguments are
// parsed. Which options must be given is decided in the commands themselves.
const OptionSpec kCreateUserOptions[] = {{"data"}, {"database"}, {"email"}, {"username"}, {"role"}};
const OptionSpec kSeedDemoOptions[] = {{"data"}, {"database"}, {"json", OptionKind::Switch}};

// Takes "--config FILE" out of the arguments; empty when it is not given.
std::string takeConfigPath(std::vector<std::string>& arguments) {
    std::string path;
    // Goes on until no --config is left, so with several of them the last path wins. Each search
    // starts from the beginning again because erase invalidates the iterator.
    for (auto found = std::find(arguments.begin(), arguments.end(), "--config"); found != arguments.end();
         found = std::find(arguments.begin(), arguments.end(), "--config")) {
        // Without this check a --config in last place would make the next line read past the end
        // of the vector.
        if (found + 1 == arguments.end())
            throw UsageError("--config needs a value");
        path = *(found + 1);
        arguments.erase(found, found + 2);
    }
    return path;
}

// --data and --database of the maintenance commands: from the command line, else from the service's
// settings file when --config names one.
DatabaseSettings databaseLocation(const Options& options, const std::string& configPath) {
    // The file is the one serve uses, so it is read with serve's full table: with the short table
    // of a maintenance command, a line such as listen would be an unknown setting.
    Options file(serveOptionTable());
    if (!configPath.empty())
        addSettingsFile(file, configPath);
    // The file's value is only the fallback for the command line's. When neither gives a directory
    // the result is empty and the command ends with the usage text.
    const auto dataDir = options.optional("data", file.optional("data"));
    if (dataDir.empty())
        throw UsageError("--data is required");
    return {dataDir, options.optional("database", file.optional("database"))};
}

// The order matters: settings are complete before anything starts, the stop signals are blocked
// before the service exists, and the port is bound before the address is printed. Returns once the
// service has stopped running.
int serve(std::vector<std::string> arguments) {
    const auto configPath = takeConfigPath(arguments);
    Options options(serveOptionTable());
    options.addArguments(arguments);
    // The file is added second and fills in what the command line left open.
    if (!configPath.empty())
        addSettingsFile(options, configPath);
    // getenv gives null when the variable is not set, and that null is passed on as it is.
    const auto settings = serveSettings(options, std::getenv("KAVREL_TMDB_API_KEY"));
    const auto& config = settings.config;
    const auto& listen = settings.listen;

    // SIGINT and SIGTERM are taken by one thread that stops the server; every other thread
    // (all created after this) keeps them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads inherit the signal mask of the thread that creates them, so this has to come before
    // the Service. A single thread with SIGTERM unblocked could receive it, and the default action
    // would end the process without stop() being called.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    Service service(config);
    // The returned port is the one to show: with port 0 in --listen the system picks a free one.
    const int port = service.bind(listen.host, listen.port);
    // The thread holds references to `service` and `stopSignals`, so it has to be joined before
    // they go out of scope.
    std::thread signalWaiter([&] {
        int signal = 0;
        // sigwait takes the signal without a handler, so stop() runs in an ordinary thread and is
        // not limited to the few calls a handler may make.
        sigwait(&stopSignals, &signal);
        service.stop();
    });
    const auto scheme = config.http.tlsCertificate.empty() ? "http" : "https";
    // std::endl flushes, so a parent process reading through a pipe gets the line at once and can
    // take the port from it.
    std::cout << "listening on " << scheme << "://" << listen.shown << ":" << port << std::endl;
    service.run();
    // When the server ended on its own, release the waiting thread.
    pthread_kill(signalWaiter.native_handle(), SIGTERM);
    // An unjoined thread's handle stays valid even after the thread has ended, so the pthread_kill
    // above has to come before the join. The signal is still blocked there, so a second SIGTERM
    // ends nothing.
    signalWaiter.join();
    return 0;
}

// All input is read and checked before the database is opened, so a bad role, password or address
// leaves the data untouched. An unknown role is a usage error with status 2, while a refused
// password or a taken name gives status 1.
int createUser(std::vector<std::string> arguments) {
    const auto configPath = takeConfigPath(arguments);
    Options options(kCreateUserOptions);
    options.addArguments(arguments);
    NewUser user;
    user.email = options.required("email");
    user.username = options.required("username");
    const auto role = parseRole(options.required("role"));
    if (!role)
        throw UsageError("--role must be one of USER, MODERATOR, ADMIN, HEADADMIN");
    user.role = *role;
    // Fails only when the input ends before any character; an empty line passes here and is left
    // to validateNewUser. Blanks at either end stay part of the password.
    if (!std::getline(std::cin, user.password))
        throw std::runtime_error("no password on standard input");
    // getline drops the newline but keeps the carriage return of a CRLF line, which would
    // otherwise become part of the password.
    if (!user.password.empty() && user.password.back() == '\r')
        user.password.pop_back();
    if (const auto problem = validateNewUser(user))
        throw std::runtime_error(*problem);

    const auto database = Database::open(databaseLocation(options, configPath));
    UserStore users(*database);
    const auto created = users.create(user);
    // A taken address or name comes back as a value, and the throw turns it into main's message
    // and status 1.
    if (const auto* conflict = std::get_if<CreateUserConflict>(&created)) {
        throw std::runtime_error(*conflict == CreateUserConflict::EmailTaken
                ? "a user with the e-mail address " + user.email + " already exists"
                : "a user with the username " + user.username + " already exists");
    }
    std::cout << "created user " << std::get<UserId>(created) << " (" << user.email << ", " << roleName(user.role)
              << ")" << std::endl;
    return 0;
}

void printAccountTable(const std::vector<DemoAccount>& accounts) {
    // The widths start at the lengths of the headings "E-mail", "Username" and "Role", so a column
    // is never narrower than its heading. The password comes last and needs no width.
    std::size_t emailWidth = 6;
    std::size_t usernameWidth = 8;
    std::size_t roleWidth = 4;
    for (const auto& account : accounts) {
        emailWidth = std::max(emailWidth, account.email.size());
        usernameWidth = std::max(usernameWidth, account.username.size());
        roleWidth = std::max(roleWidth, account.role.size());
    }
    auto row = [&](const std::string& email, const std::string& username, const std::string& role,
                   const std::string& password) {
        // Pads each column to its width plus two blanks: in a 21-character column "E-mail" gets 17
        // blanks and a full-length address gets 2. The subtraction is unsigned, so a row whose
        // values were not measured above could wrap around to a huge count.
        std::cout << email << std::string(emailWidth - email.size() + 2, ' ') << username
                  << std::string(usernameWidth - username.size() + 2, ' ') << role
                  << std::string(roleWidth - role.size() + 2, ' ') << password << '\n';
    };
    row("E-mail", "Username", "Role", "Password");
    for (const auto& account : accounts)
        row(account.email, account.username, account.role, account.password);
    std::cout << std::flush;
}

// The accounts are seeded before --json is looked at, so the switch changes only how they are
// printed. This output is where the new passwords are shown, and a rerun replaces them.
int seedDemoData(std::vector<std::string> arguments) {
    const auto configPath = takeConfigPath(arguments);
    Options options(kSeedDemoOptions);
    options.addArguments(arguments);
    const auto location = databaseLocation(options, configPath);
    const auto database = Database::open(location);
    const auto accounts = seedDemo(*database, location.dataDir);
    if (options.flag("json")) {
        auto list = nlohmann::json::array();
        for (const auto& account : accounts)
            list.push_back({{"email", account.email}, {"username", account.username}, {"role", account.role},
                {"password", account.password}});
        // Nothing else goes to standard output in this mode, so a caller can parse all of it as
        // one JSON array.
        std::cout << list.dump() << std::endl;
    } else {
        printAccountTable(accounts);
    }
    return 0;
}

} // namespace

// Picks the command by the first argument and turns whatever it throws into a message on standard
// error and an exit status.
int main(int argc, char** argv) {
    // Every file the service creates (database, its journal, keys, uploads) is for its own user only.
    ::umask(077);
    const std::vector<std::string> all(argv + 1, argv + argc);
    if (all.empty() || all.front() == "--help" || all.front() == "-h") {
        std::cerr << kUsage;
        // Asking for help succeeds, while giving no command prints the same text and counts as a
        // usage error.
        return all.empty() ? kExitUsage : 0;
    }
    const auto& command = all.front();
    const std::vector<std::string> arguments(all.begin() + 1, all.end());
    try {
        if (command == "serve")
            return serve(arguments);
        if (command == "create-user")
            return createUser(arguments);
        if (command == "seed-demo")
            return seedDemoData(arguments);
        // Thrown rather than returned, so that the handler below adds the usage text.
        throw UsageError("unknown command " + command);
    } catch (const SettingsFileError& error) {
        // The message alone is printed here, without the long usage text, since the fault is in
        // the file. Handlers are tried from top to bottom, so the general one for std::exception
        // has to stay last.
        std::cerr << "kavrel-server: " << error.what() << std::endl;
        return kExitUsage;
    } catch (const UsageError& error) {
        std::cerr << "kavrel-server: " << error.what() << "\n" << kUsage;
        return kExitUsage;
    } catch (const std::exception& error) {
        std::cerr << "kavrel-server: " << error.what() << std::endl;
        return kExitFailure;
    }
}
