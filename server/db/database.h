#pragma once

// The service's database: a pool of SOCI sessions over one SQLite file (default) or a
// PostgreSQL database, with the schema brought up to date when it opens.

#include <atomic>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

namespace soci {
class session;
class connection_pool;
} // namespace soci

namespace kavrel::server {

enum class Backend { Sqlite, Postgresql };

struct DatabaseSettings {
    // SQLite uses DIR/kavrel.db when no URL is given.
    std::filesystem::path dataDir;
    // "postgresql://..." or "postgres://..." (any libpq connection URI); empty for SQLite.
    std::string url;
    std::size_t sessions = 16;
};

// One session taken from the pool for the duration of a request; given back on destruction. A lease given back
// while an exception unwinds marks its session as suspect: the next lease of it checks the connection first.
class SessionLease {
public:
    SessionLease(soci::connection_pool& pool, std::size_t position, std::atomic<bool>& suspect)
        : m_pool(&pool), m_position(position), m_suspect(&suspect), m_unwinding(std::uncaught_exceptions()) {}
    SessionLease(SessionLease&& other) noexcept;
    SessionLease(const SessionLease&) = delete;
    SessionLease& operator=(const SessionLease&) = delete;
    SessionLease& operator=(SessionLease&&) = delete;
    ~SessionLease();

    soci::session& operator*() const;
    soci::session* operator->() const;

private:
    soci::connection_pool* m_pool;
    std::size_t m_position;
    std::atomic<bool>* m_suspect;
    int m_unwinding;
};

class Database {
public:
    // Connects every session of the pool and applies pending migrations.
    // Throws std::runtime_error with the reason when that fails.
    static std::unique_ptr<Database> open(const DatabaseSettings& settings);
    ~Database();

    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Backend backend() const { return m_backend; }

    // Waits for a free session (at most a few seconds, then throws). Never share one between threads. A
    // PostgreSQL session whose last use failed is checked first and connected again when the server dropped it
    // (a restart of the database costs each session one failed request, not the service).
    SessionLease session();

private:
    Database(Backend backend, std::unique_ptr<soci::connection_pool> pool, std::size_t size);

    Backend m_backend;
    std::unique_ptr<soci::connection_pool> m_pool;
    std::unique_ptr<std::atomic<bool>[]> m_suspect;  // per pool position
};

// A transaction that writes. On SQLite it starts with BEGIN IMMEDIATE, so concurrent writers
// wait on the busy timeout instead of failing when a read lock would have to be upgraded.
// Rolled back on destruction unless committed.
class WriteTransaction {
public:
    WriteTransaction(soci::session& sql, Backend backend);
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    ~WriteTransaction();

    void commit();

private:
    soci::session& m_sql;
    bool m_open = true;
};

} // namespace kavrel::server
