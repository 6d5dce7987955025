#pragma once

// Whether a failure means that the disk (or the database's share of it) is full: the service then answers
// that plainly instead of with an internal error.

#include <exception>

namespace kavrel::server {

// ENOSPC or EDQUOT from the file system, SQLite's "database or disk is full", PostgreSQL's "No space left on
// device".
bool isStorageFull(const std::exception& error);

} // namespace kavrel::server
