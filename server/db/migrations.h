#pragma once

// Numbered schema migrations. The files db/migrations/NNNN_name.sql are compiled into the
// binary; each is applied once, in its own transaction, and recorded in schema_migrations.
//
// The same SQL runs on SQLite and PostgreSQL. The one difference, the DDL of an
// auto-increment id column, is written as the placeholder {{ID}}.

#include "server/db/database.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::server {

struct Migration {
    int version;
    std::string_view name;
    std::string_view sql;
};

// Ordered by version; generated at build time.
std::span<const Migration> embeddedMigrations();

// The migration's SQL with placeholders replaced for the backend.
std::string expandPlaceholders(std::string_view sql, Backend backend);

// Splits a script into statements at semicolons outside quotes and comments; blank
// statements are dropped.
std::vector<std::string> splitStatements(std::string_view sql);

// Applies every migration not yet recorded. Throws std::runtime_error when the database
// holds a version this build does not know (it was migrated by a newer build).
void applyMigrations(soci::session& sql, Backend backend, std::span<const Migration> migrations);

} // namespace kavrel::server
