#include "server/config/serve_settings.h"

#include "server/ongoing/ongoing_schedule.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace kavrel::server {

namespace {

// Whole-number settings: the setting and where its value goes.
struct NumberOption {
    std::string_view name;
    void (*apply)(ServiceConfig& config, std::int64_t value);
};

template <typename T>
T narrow(std::int64_t value) {
    return static_cast<T>(value);
}

const NumberOption kNumberOptions[] = {
    {"access-token-ttl", [](ServiceConfig& config, std::int64_t value) { config.accessTokenTtlSeconds = value; }},
    {"database-sessions",
        [](ServiceConfig& config, std::int64_t value) { config.databaseSessions = narrow<std::size_t>(value); }},
    {"io-threads", [](ServiceConfig& config, std::int64_t value) { config.http.ioThreads = narrow<std::size_t>(value); }},
    {"worker-threads",
        [](ServiceConfig& config, std::int64_t value) { config.http.workerThreads = narrow<std::size_t>(value); }},
    {"worker-queue",
        [](ServiceConfig& config, std::int64_t value) { config.http.workerQueue = narrow<std::size_t>(value); }},
    {"password-threads",
        [](ServiceConfig& config, std::int64_t value) { config.http.passwordThreads = narrow<std::size_t>(value); }},
    {"password-queue",
        [](ServiceConfig& config, std::int64_t value) { config.http.passwordQueue = narrow<std::size_t>(value); }},
    {"password-lane-queue",
        [](ServiceConfig& config, std::int64_t value) { config.http.passwordLaneQueue = narrow<std::size_t>(value); }},
    {"image-threads",
        [](ServiceConfig& config, std::int64_t value) { config.http.imageThreads = narrow<std::size_t>(value); }},
    {"image-queue",
        [](ServiceConfig& config, std::int64_t value) { config.http.imageQueue = narrow<std::size_t>(value); }},
    {"outside-call-threads",
        [](ServiceConfig& config, std::int64_t value) { config.http.outsideCallThreads = narrow<std::size_t>(value); }},
    {"outside-call-queue",
        [](ServiceConfig& config, std::int64_t value) { config.http.outsideCallQueue = narrow<std::size_t>(value); }},
    {"max-body-bytes",
        [](ServiceConfig& config, std::int64_t value) { config.http.maxBodyBytes = narrow<std::size_t>(value); }},
    {"body-memory-bytes",
        [](ServiceConfig& config, std::int64_t value) { config.http.bodyMemoryBytes = narrow<std::size_t>(value); }},
    {"body-memory-per-address-bytes",
        [](ServiceConfig& config, std::int64_t value) {
            config.http.bodyMemoryPerAddressBytes = narrow<std::size_t>(value);
        }},
    {"answer-memory-bytes",
        [](ServiceConfig& config, std::int64_t value) { config.http.answerMemoryBytes = narrow<std::size_t>(value); }},
    {"answer-memory-per-address-bytes",
        [](ServiceConfig& config, std::int64_t value) {
            config.http.answerMemoryPerAddressBytes = narrow<std::size_t>(value);
        }},
    {"max-header-bytes",
        [](ServiceConfig& config, std::int64_t value) { config.http.maxHeaderBytes = narrow<std::size_t>(value); }},
    {"max-header-fields",
        [](ServiceConfig& config, std::int64_t value) { config.http.maxHeaderFields = narrow<std::size_t>(value); }},
    {"request-timeout",
        [](ServiceConfig& config, std::int64_t value) { config.http.requestTimeoutSeconds = narrow<int>(value); }},
    {"idle-timeout",
        [](ServiceConfig& config, std::int64_t value) { config.http.idleTimeoutSeconds = narrow<int>(value); }},
    {"max-connections",
        [](ServiceConfig& config, std::int64_t value) { config.http.maxConnections = narrow<std::size_t>(value); }},
    {"max-connections-per-address",
        [](ServiceConfig& config, std::int64_t value) {
            config.http.maxConnectionsPerAddress = narrow<std::size_t>(value);
        }},
    {"listen-backlog", [](ServiceConfig& config, std::int64_t value) { config.http.listenBacklog = narrow<int>(value); }},
    {"address-free-failures",
        [](ServiceConfig& config, std::int64_t value) { config.limits.addressFreeFailures = narrow<int>(value); }},
    {"max-sign-in-delay", [](ServiceConfig& config, std::int64_t value) { config.limits.maxDelaySeconds = value; }},
    {"account-free-failures",
        [](ServiceConfig& config, std::int64_t value) { config.limits.accountFreeFailures = narrow<int>(value); }},
    {"account-max-sign-in-delay",
        [](ServiceConfig& config, std::int64_t value) { config.limits.accountMaxDelaySeconds = value; }},
    {"failure-window", [](ServiceConfig& config, std::int64_t value) { config.limits.failureWindowSeconds = value; }},
    {"known-address-days", [](ServiceConfig& config, std::int64_t value) { config.limits.knownAddressDays = value; }},
    {"device-failures",
        [](ServiceConfig& config, std::int64_t value) { config.limits.deviceFailures = narrow<int>(value); }},
    {"refresh-grace", [](ServiceConfig& config, std::int64_t value) { config.limits.refreshGraceSeconds = value; }},
    {"comment-page-size",
        [](ServiceConfig& config, std::int64_t value) { config.limits.commentPageSize = narrow<std::size_t>(value); }},
    {"comments-per-minute",
        [](ServiceConfig& config, std::int64_t value) { config.limits.commentsPerMinute = narrow<int>(value); }},
    {"comments-per-day",
        [](ServiceConfig& config, std::int64_t value) { config.limits.commentsPerDay = narrow<int>(value); }},
    {"notification-page-size",
        [](ServiceConfig& config, std::int64_t value) {
            config.limits.notificationPageSize = narrow<std::size_t>(value);
        }},
    {"review-page-size",
        [](ServiceConfig& config, std::int64_t value) { config.limits.reviewPageSize = narrow<std::size_t>(value); }},
    {"max-upload-bytes",
        [](ServiceConfig& config, std::int64_t value) { config.limits.maxUploadBytes = narrow<std::size_t>(value); }},
    {"max-upload-pixels", [](ServiceConfig& config, std::int64_t value) { config.limits.maxUploadPixels = value; }},
    {"max-upload-decoded-bytes",
        [](ServiceConfig& config, std::int64_t value) { config.limits.maxUploadDecodedBytes = value; }},
    {"uploads-per-hour",
        [](ServiceConfig& config, std::int64_t value) { config.limits.uploadsPerHour = narrow<int>(value); }},
    {"groups-per-day", [](ServiceConfig& config, std::int64_t value) { config.limits.groupsPerDay = narrow<int>(value); }},
    {"group-posts-per-hour",
        [](ServiceConfig& config, std::int64_t value) { config.limits.groupPostsPerHour = narrow<int>(value); }},
    {"friend-requests-per-day",
        [](ServiceConfig& config, std::int64_t value) { config.limits.friendRequestsPerDay = narrow<int>(value); }},
    {"thanks-per-day", [](ServiceConfig& config, std::int64_t value) { config.limits.thanksPerDay = narrow<int>(value); }},
    {"library-writes-per-hour",
        [](ServiceConfig& config, std::int64_t value) { config.limits.libraryWritesPerHour = narrow<int>(value); }},
    {"submissions-per-hour",
        [](ServiceConfig& config, std::int64_t value) { config.limits.submissionsPerHour = narrow<int>(value); }},
    {"open-drafts-per-user",
        [](ServiceConfig& config, std::int64_t value) { config.limits.openDraftsPerUser = narrow<int>(value); }},
    {"import-timeout",
        [](ServiceConfig& config, std::int64_t value) { config.import.timeoutSeconds = narrow<long>(value); }},
    {"max-submission-bytes",
        [](ServiceConfig& config, std::int64_t value) {
            config.limits.maxSubmissionBytes = narrow<std::size_t>(value);
        }},
};

bool alwaysSecret(std::string_view) {
    return true;
}

bool urlWithPassword(std::string_view url) {
    return holdsPassword(url);
}

std::vector<OptionSpec> makeServeTable() {
    std::vector<OptionSpec> table{
        {"data"},
        {"listen"},
        {"database", OptionKind::Value, false, urlWithPassword},
        {"tls-cert"},
        {"tls-key"},
        {"trust-proxy", OptionKind::Switch},
        {"anilist-url"},
        {"tmdb-url"},
        {"translate-url"},
        {"tmdb-image-base"},
        {"cover-hosts"},
        {"allow-loopback-covers", OptionKind::Switch},
        {"time-zone"},
        // From the file or KAVREL_TMDB_API_KEY only, so that it never shows in a process list.
        {"tmdb-api-key", OptionKind::Value, true, alwaysSecret},
    };
    for (const auto& option : kNumberOptions)
        table.push_back({option.name});
    return table;
}

// Whole numbers above this are refused: no setting needs more, and int fields take it.
constexpr std::int64_t kLargestSetting = 1LL << 30;

std::int64_t positiveNumber(const Options& options, std::string_view name, const std::string& text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value <= 0)
        options.invalid(name, "must be a positive whole number");
    if (value > kLargestSetting)
        options.invalid(name, "is too large");
    return value;
}

ListenAddress listenAddress(const Options& options) {
    const auto text = options.optional("listen", "127.0.0.1:8080");
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        options.invalid("listen", "expects HOST:PORT");
    ListenAddress address;
    address.shown = text.substr(0, colon);
    address.host = address.shown;
    if (address.host.size() > 2 && address.host.front() == '[' && address.host.back() == ']')
        address.host = address.host.substr(1, address.host.size() - 2);
    const auto portText = text.substr(colon + 1);
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), address.port);
    if (portText.empty() || error != std::errc{} || end != portText.data() + portText.size() || address.port < 0
        || address.port > 65535)
        options.invalid("listen", "expects a port from 0 to 65535");
    return address;
}

// "a.example, B.example" -> {"a.example", "b.example"}.
std::vector<std::string> hostList(const Options& options) {
    std::vector<std::string> hosts;
    std::string host;
    for (const char character : options.optional("cover-hosts") + ",") {
        if (character == ',') {
            if (!host.empty())
                hosts.push_back(host);
            host.clear();
        } else if (character != ' ') {
            host += character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
        }
    }
    if (hosts.empty())
        options.invalid("cover-hosts", "needs at least one host");
    return hosts;
}

void applyImportOptions(const Options& options, const char* environmentTmdbKey, ImportSettings& settings) {
    settings.anilistUrl = options.optional("anilist-url", settings.anilistUrl);
    settings.tmdbUrl = options.optional("tmdb-url", settings.tmdbUrl);
    settings.translateUrl = options.optional("translate-url", settings.translateUrl);
    settings.tmdbImageBase = options.optional("tmdb-image-base", settings.tmdbImageBase);
    settings.allowLoopbackCovers = options.flag("allow-loopback-covers");
    if (!options.optional("cover-hosts").empty())
        settings.coverHosts = hostList(options);
    settings.tmdbApiKey = environmentTmdbKey != nullptr && *environmentTmdbKey != '\0'
        ? environmentTmdbKey
        : options.optional("tmdb-api-key");
}

} // namespace

std::span<const OptionSpec> serveOptionTable() {
    static const auto table = makeServeTable();
    return table;
}

ServeSettings serveSettings(const Options& options, const char* environmentTmdbKey) {
    ServeSettings settings;
    auto& config = settings.config;
    config.dataDir = options.required("data");
    config.databaseUrl = options.optional("database");
    settings.listen = listenAddress(options);
    for (const auto& option : kNumberOptions) {
        if (const auto text = options.optional(option.name); !text.empty())
            option.apply(config, positiveNumber(options, option.name, text));
    }
    applyImportOptions(options, environmentTmdbKey, config.import);
    config.timeZone = options.optional("time-zone", config.timeZone);
    if (!TimeZone::locate(config.timeZone))
        options.invalid("time-zone", config.timeZone + " is not in the tz database");
    config.http.trustProxy = options.flag("trust-proxy");
    config.http.tlsCertificate = options.optional("tls-cert");
    config.http.tlsKey = options.optional("tls-key");
    if (config.http.tlsCertificate.empty() != config.http.tlsKey.empty())
        throw UsageError("--tls-cert and --tls-key go together");
    return settings;
}

} // namespace kavrel::server
