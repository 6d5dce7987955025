#pragma once

// Demo data for trying the product: one account per role with its own language and skin, and
// notifications. Only created when asked for (kavrel-server seed-demo).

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

// Creates the demo accounts with their data, or, when they exist, only gives them new
// passwords. Answers the accounts with their passwords.
std::vector<DemoAccount> seedDemo(Database& database);

} // namespace kavrel::server
