// kavrel-server: the reference service's command lines.
//
//   kavrel-server serve --data DIR [--listen 127.0.0.1:8080] [--database URL] [--tls-cert PEM --tls-key PEM]
//       [--trust-proxy] [--access-token-ttl SECONDS] [limits, see kUsage]
//   kavrel-server create-user --data DIR [--database URL] --email E --username U --role ROLE
//   kavrel-server seed-demo --data DIR [--database URL] [--json]
//
// Errors end the program with a non-zero status and the reason on standard error.

#include "server/db/database.h"
#include "server/demo/demo_seed.h"
#include "server/ongoing/ongoing_schedule.h"
#include "server/service.h"
#include "server/users/user_store.h"

#include <nlohmann/json.hpp>

#include <pthread.h>
#include <sys/stat.h>
#include <signal.h>

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kavrel::server;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage:\n"
    "  kavrel-server serve --data DIR [--listen HOST:PORT] [--database URL] [--tls-cert PEM --tls-key PEM]\n"
    "      [--trust-proxy]  take the client address from X-Forwarded-For (only behind a reverse proxy)\n"
    "      [--access-token-ttl SECONDS] [--database-sessions N]\n"
    "      [--io-threads N] [--worker-threads N] [--worker-queue N] [--password-threads N] [--password-queue N]\n"
    "      [--max-body-bytes N] [--body-memory-bytes N] [--max-header-bytes N] [--max-header-fields N]\n"
    "      [--request-timeout SECONDS] [--idle-timeout SECONDS] [--max-connections N]\n"
    "      [--max-connections-per-address N] [--listen-backlog N]\n"
    "      [--address-free-failures N] [--max-sign-in-delay SECONDS] [--account-free-failures N]\n"
    "      [--account-max-sign-in-delay SECONDS] [--failure-window SECONDS] [--known-address-days N]\n"
    "      [--refresh-grace SECONDS] [--comment-page-size N] [--comments-per-minute N] [--comments-per-day N]\n"
    "      [--review-page-size N] [--max-upload-bytes N] [--max-upload-pixels N] [--uploads-per-hour N]\n"
    "      [--notification-page-size N] [--submissions-per-hour N] [--open-drafts-per-user N] [--max-submission-bytes N]\n"
    "      [--anilist-url URL] [--tmdb-url URL] [--translate-url URL] [--import-timeout SECONDS]\n"
    "      [--tmdb-image-base URL] [--cover-hosts HOST,HOST] [--allow-loopback-covers]\n"
    "      [--time-zone ZONE]  the tz database zone of release times (default Europe/Berlin)\n"
    "      (the TMDB key is read from KAVREL_TMDB_API_KEY; --allow-loopback-covers lets covers come from this machine,\n"
    "      for demos against local fake catalogues only)\n"
    "  kavrel-server create-user --data DIR [--database URL] --email E --username U --role ROLE\n"
    "      (the password is read from standard input, one line)\n"
    "  kavrel-server seed-demo --data DIR [--database URL] [--json]\n";

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "--name value" options and "--flag" switches of one command.
class Options {
public:
    Options(const std::vector<std::string>& arguments, const std::set<std::string>& valued,
        const std::set<std::string>& flags) {
        for (std::size_t index = 0; index < arguments.size(); ++index) {
            const auto& argument = arguments[index];
            if (flags.contains(argument)) {
                m_flags.insert(argument);
            } else if (valued.contains(argument)) {
                if (index + 1 >= arguments.size())
                    throw UsageError(argument + " needs a value");
                m_values[argument] = arguments[++index];
            } else {
                throw UsageError("unknown option " + argument);
            }
        }
    }

    std::string required(const std::string& name) const {
        const auto found = m_values.find(name);
        if (found == m_values.end() || found->second.empty())
            throw UsageError(name + " is required");
        return found->second;
    }

    std::string optional(const std::string& name, std::string fallback = {}) const {
        const auto found = m_values.find(name);
        return found == m_values.end() ? fallback : found->second;
    }

    bool flag(const std::string& name) const { return m_flags.contains(name); }

private:
    std::map<std::string, std::string> m_values;
    std::set<std::string> m_flags;
};

std::int64_t parsePositive(const std::string& text, const std::string& what) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value <= 0)
        throw UsageError(what + " must be a positive whole number");
    return value;
}

struct ListenAddress {
    std::string host;  // as bound: an IPv6 address without brackets
    std::string shown; // as printed: an IPv6 address in brackets
    int port = 0;
};

ListenAddress parseListen(const std::string& text) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw UsageError("--listen expects HOST:PORT");
    ListenAddress address;
    address.shown = text.substr(0, colon);
    address.host = address.shown;
    if (address.host.size() > 2 && address.host.front() == '[' && address.host.back() == ']')
        address.host = address.host.substr(1, address.host.size() - 2);
    const auto portText = text.substr(colon + 1);
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), address.port);
    if (portText.empty() || error != std::errc{} || end != portText.data() + portText.size() || address.port < 0
        || address.port > 65535)
        throw UsageError("--listen expects a port from 0 to 65535");
    return address;
}

// Whole-number settings of `serve`: the option and where its value goes.
struct NumberOption {
    const char* name;
    void (*apply)(ServiceConfig& config, std::int64_t value);
};

const NumberOption kNumberOptions[] = {
    {"--access-token-ttl", [](ServiceConfig& config, std::int64_t value) { config.accessTokenTtlSeconds = value; }},
    {"--database-sessions",
        [](ServiceConfig& config, std::int64_t value) { config.databaseSessions = static_cast<std::size_t>(value); }},
    {"--io-threads",
        [](ServiceConfig& config, std::int64_t value) { config.http.ioThreads = static_cast<std::size_t>(value); }},
    {"--worker-threads",
        [](ServiceConfig& config, std::int64_t value) { config.http.workerThreads = static_cast<std::size_t>(value); }},
    {"--worker-queue",
        [](ServiceConfig& config, std::int64_t value) { config.http.workerQueue = static_cast<std::size_t>(value); }},
    {"--password-threads",
        [](ServiceConfig& config, std::int64_t value) {
            config.http.passwordThreads = static_cast<std::size_t>(value);
        }},
    {"--password-queue",
        [](ServiceConfig& config, std::int64_t value) { config.http.passwordQueue = static_cast<std::size_t>(value); }},
    {"--max-body-bytes",
        [](ServiceConfig& config, std::int64_t value) { config.http.maxBodyBytes = static_cast<std::size_t>(value); }},
    {"--body-memory-bytes",
        [](ServiceConfig& config, std::int64_t value) {
            config.http.bodyMemoryBytes = static_cast<std::size_t>(value);
        }},
    {"--max-header-bytes",
        [](ServiceConfig& config, std::int64_t value) {
            config.http.maxHeaderBytes = static_cast<std::size_t>(value);
        }},
    {"--max-header-fields",
        [](ServiceConfig& config, std::int64_t value) {
            config.http.maxHeaderFields = static_cast<std::size_t>(value);
        }},
    {"--request-timeout",
        [](ServiceConfig& config, std::int64_t value) { config.http.requestTimeoutSeconds = static_cast<int>(value); }},
    {"--idle-timeout",
        [](ServiceConfig& config, std::int64_t value) { config.http.idleTimeoutSeconds = static_cast<int>(value); }},
    {"--max-connections",
        [](ServiceConfig& config, std::int64_t value) {
            config.http.maxConnections = static_cast<std::size_t>(value);
        }},
    {"--max-connections-per-address",
        [](ServiceConfig& config, std::int64_t value) {
            config.http.maxConnectionsPerAddress = static_cast<std::size_t>(value);
        }},
    {"--listen-backlog",
        [](ServiceConfig& config, std::int64_t value) { config.http.listenBacklog = static_cast<int>(value); }},
    {"--address-free-failures",
        [](ServiceConfig& config, std::int64_t value) { config.limits.addressFreeFailures = static_cast<int>(value); }},
    {"--max-sign-in-delay", [](ServiceConfig& config, std::int64_t value) { config.limits.maxDelaySeconds = value; }},
    {"--account-free-failures",
        [](ServiceConfig& config, std::int64_t value) { config.limits.accountFreeFailures = static_cast<int>(value); }},
    {"--account-max-sign-in-delay",
        [](ServiceConfig& config, std::int64_t value) { config.limits.accountMaxDelaySeconds = value; }},
    {"--failure-window", [](ServiceConfig& config, std::int64_t value) { config.limits.failureWindowSeconds = value; }},
    {"--known-address-days", [](ServiceConfig& config, std::int64_t value) { config.limits.knownAddressDays = value; }},
    {"--refresh-grace", [](ServiceConfig& config, std::int64_t value) { config.limits.refreshGraceSeconds = value; }},
    {"--comment-page-size",
        [](ServiceConfig& config, std::int64_t value) {
            config.limits.commentPageSize = static_cast<std::size_t>(value);
        }},
    {"--comments-per-minute",
        [](ServiceConfig& config, std::int64_t value) { config.limits.commentsPerMinute = static_cast<int>(value); }},
    {"--comments-per-day",
        [](ServiceConfig& config, std::int64_t value) { config.limits.commentsPerDay = static_cast<int>(value); }},
    {"--notification-page-size",
        [](ServiceConfig& config, std::int64_t value) {
            config.limits.notificationPageSize = static_cast<std::size_t>(value);
        }},
    {"--review-page-size",
        [](ServiceConfig& config, std::int64_t value) {
            config.limits.reviewPageSize = static_cast<std::size_t>(value);
        }},
    {"--max-upload-bytes",
        [](ServiceConfig& config, std::int64_t value) {
            config.limits.maxUploadBytes = static_cast<std::size_t>(value);
        }},
    {"--max-upload-pixels", [](ServiceConfig& config, std::int64_t value) { config.limits.maxUploadPixels = value; }},
    {"--uploads-per-hour",
        [](ServiceConfig& config, std::int64_t value) { config.limits.uploadsPerHour = static_cast<int>(value); }},
    {"--submissions-per-hour",
        [](ServiceConfig& config, std::int64_t value) { config.limits.submissionsPerHour = static_cast<int>(value); }},
    {"--open-drafts-per-user",
        [](ServiceConfig& config, std::int64_t value) { config.limits.openDraftsPerUser = static_cast<int>(value); }},
    {"--import-timeout",
        [](ServiceConfig& config, std::int64_t value) { config.import.timeoutSeconds = static_cast<long>(value); }},
    {"--max-submission-bytes",
        [](ServiceConfig& config, std::int64_t value) {
            config.limits.maxSubmissionBytes = static_cast<std::size_t>(value);
        }},
};

// "a.example, B.example" -> {"a.example", "b.example"}.
std::vector<std::string> hostList(const std::string& text) {
    std::vector<std::string> hosts;
    std::string host;
    for (const char character : text + ",") {
        if (character == ',') {
            if (!host.empty())
                hosts.push_back(host);
            host.clear();
        } else if (character != ' ') {
            host += character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
        }
    }
    if (hosts.empty())
        throw UsageError("--cover-hosts needs at least one host");
    return hosts;
}

// The import tool's catalogue addresses, cover hosts and TMDB key (from the environment only, so
// that it never shows in a process list).
void applyImportOptions(const Options& options, ImportSettings& settings) {
    settings.anilistUrl = options.optional("--anilist-url", settings.anilistUrl);
    settings.tmdbUrl = options.optional("--tmdb-url", settings.tmdbUrl);
    settings.translateUrl = options.optional("--translate-url", settings.translateUrl);
    settings.tmdbImageBase = options.optional("--tmdb-image-base", settings.tmdbImageBase);
    settings.allowLoopbackCovers = options.flag("--allow-loopback-covers");
    if (const auto hosts = options.optional("--cover-hosts"); !hosts.empty())
        settings.coverHosts = hostList(hosts);
    if (const char* key = std::getenv("KAVREL_TMDB_API_KEY"))
        settings.tmdbApiKey = key;
}

// Whole numbers above this are refused: no setting needs more, and int fields take it.
constexpr std::int64_t kLargestSetting = 1LL << 30;

int serve(const std::vector<std::string>& arguments) {
    std::set<std::string> valued{"--data", "--listen", "--database", "--tls-cert", "--tls-key", "--anilist-url",
        "--tmdb-url", "--translate-url", "--cover-hosts", "--tmdb-image-base", "--time-zone"};
    for (const auto& option : kNumberOptions)
        valued.insert(option.name);
    const Options options(arguments, valued, {"--trust-proxy", "--allow-loopback-covers"});
    ServiceConfig config;
    config.dataDir = options.required("--data");
    config.databaseUrl = options.optional("--database");
    const auto listen = parseListen(options.optional("--listen", "127.0.0.1:8080"));
    for (const auto& option : kNumberOptions) {
        if (const auto text = options.optional(option.name); !text.empty()) {
            const auto value = parsePositive(text, option.name);
            if (value > kLargestSetting)
                throw UsageError(std::string(option.name) + " is too large");
            option.apply(config, value);
        }
    }
    applyImportOptions(options, config.import);
    config.timeZone = options.optional("--time-zone", config.timeZone);
    if (!TimeZone::locate(config.timeZone))
        throw UsageError("--time-zone " + config.timeZone + " is not in the tz database");
    config.http.trustProxy = options.flag("--trust-proxy");
    config.http.tlsCertificate = options.optional("--tls-cert");
    config.http.tlsKey = options.optional("--tls-key");
    if (config.http.tlsCertificate.empty() != config.http.tlsKey.empty())
        throw UsageError("--tls-cert and --tls-key go together");

    // SIGINT and SIGTERM are taken by one thread that stops the server; every other thread
    // (all created after this) keeps them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    Service service(config);
    const int port = service.bind(listen.host, listen.port);
    std::thread signalWaiter([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        service.stop();
    });
    const auto scheme = config.http.tlsCertificate.empty() ? "http" : "https";
    std::cout << "listening on " << scheme << "://" << listen.shown << ":" << port << std::endl;
    service.run();
    // When the server ended on its own, release the waiting thread.
    pthread_kill(signalWaiter.native_handle(), SIGTERM);
    signalWaiter.join();
    return 0;
}

int createUser(const std::vector<std::string>& arguments) {
    const Options options(arguments, {"--data", "--database", "--email", "--username", "--role"}, {});
    NewUser user;
    user.email = options.required("--email");
    user.username = options.required("--username");
    const auto role = parseRole(options.required("--role"));
    if (!role)
        throw UsageError("--role must be one of USER, MODERATOR, ADMIN, HEADADMIN");
    user.role = *role;
    if (!std::getline(std::cin, user.password))
        throw std::runtime_error("no password on standard input");
    if (!user.password.empty() && user.password.back() == '\r')
        user.password.pop_back();
    if (const auto problem = validateNewUser(user))
        throw std::runtime_error(*problem);

    const auto database = Database::open({options.required("--data"), options.optional("--database")});
    UserStore users(*database);
    const auto created = users.create(user);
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
        std::cout << email << std::string(emailWidth - email.size() + 2, ' ') << username
                  << std::string(usernameWidth - username.size() + 2, ' ') << role
                  << std::string(roleWidth - role.size() + 2, ' ') << password << '\n';
    };
    row("E-mail", "Username", "Role", "Password");
    for (const auto& account : accounts)
        row(account.email, account.username, account.role, account.password);
    std::cout << std::flush;
}

int seedDemoData(const std::vector<std::string>& arguments) {
    const Options options(arguments, {"--data", "--database"}, {"--json"});
    const std::filesystem::path dataDir = options.required("--data");
    const auto database = Database::open({dataDir, options.optional("--database")});
    const auto accounts = seedDemo(*database, dataDir);
    if (options.flag("--json")) {
        auto list = nlohmann::json::array();
        for (const auto& account : accounts)
            list.push_back({{"email", account.email}, {"username", account.username}, {"role", account.role},
                {"password", account.password}});
        std::cout << list.dump() << std::endl;
    } else {
        printAccountTable(accounts);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Every file the service creates (database, its journal, keys, uploads) is for its own user only.
    ::umask(077);
    const std::vector<std::string> all(argv + 1, argv + argc);
    if (all.empty() || all.front() == "--help" || all.front() == "-h") {
        std::cerr << kUsage;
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
        throw UsageError("unknown command " + command);
    } catch (const UsageError& error) {
        std::cerr << "kavrel-server: " << error.what() << "\n" << kUsage;
        return kExitUsage;
    } catch (const std::exception& error) {
        std::cerr << "kavrel-server: " << error.what() << std::endl;
        return kExitFailure;
    }
}
