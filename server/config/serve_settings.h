#pragma once

// What `kavrel-server serve` runs with: its settings table, and the service configuration and
// listen address made from the settings given.

#include "server/config/options.h"
#include "server/config/service_config.h"

#include <span>
#include <string>

namespace kavrel::server {

struct ListenAddress {
    std::string host;  // as bound: an IPv6 address without brackets
    std::string shown; // as printed: an IPv6 address in brackets
    int port = 0;
};

struct ServeSettings {
    ServiceConfig config;
    ListenAddress listen;
};

// Every setting of `serve`, on the command line and in its settings file ("config" itself is read
// from the command line only and is not part of a file).
std::span<const OptionSpec> serveOptionTable();

// Checks and applies the settings. `environmentTmdbKey` (KAVREL_TMDB_API_KEY, may be null) wins over a
// key in the file. Throws UsageError naming the setting (and file line) of a bad value.
ServeSettings serveSettings(const Options& options, const char* environmentTmdbKey);

} // namespace kavrel::server
