#pragma once

// Demo data for trying the product: a catalogue of titles with generated covers, and one
// account per role with its own language and skin, library, comments and notifications. Only
// created when asked for (kavrel-server seed-demo).

#include <filesystem>
#include <string>
#include <vector>

namespace kavrel::server {

class Database;

struct DemoAccount {
    std::string email;
    std::string username;
    std::string role;
    // Freshly generated on every run; the caller shows it once and nothing keeps it.
    std::string password;
};

// Adds the missing demo titles and covers (under DATA/uploads/covers), creates the demo
// accounts with their data, or, when they exist, only gives them new passwords. Answers the
// accounts with their passwords.
std::vector<DemoAccount> seedDemo(Database& database, const std::filesystem::path& dataDir);

} // namespace kavrel::server
