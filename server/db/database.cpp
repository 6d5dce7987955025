#include "server/db/database.h"

#include "server/common/data_dir.h"
#include "server/db/migrations.h"
#include "server/db/soci.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kavrel::server {

namespace {

constexpr int kLeaseTimeoutMilliseconds = 10000;
constexpr int kSqliteBusyTimeoutMilliseconds = 10000;

bool isPostgresUrl(const std::string& url) {
    return url.starts_with("postgresql://") || url.starts_with("postgres://");
}

// SOCI reads its own options out of the connection text as name=value pairs and fails on text that holds
// none, as a plain URL without a query does; libpq takes the URL either way. Such a URL gets one pair that
// also names the program to the database's administrators.
std::string postgresConnectString(const std::string& url) {
    if (url.find('?') != std::string::npos)
        return url;
    return url + "?application_name=kavrel-server";
}

// SQLite gives its journal, -wal and -shm files the modes of the database file: a database file
// created private (or narrowed when it exists) keeps all of them private. Files left by an earlier
// run are narrowed as well.
void preparePrivateDatabaseFile(const std::filesystem::path& file) {
    const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0)
        throw std::runtime_error("cannot open " + file.string() + ": " + std::strerror(errno));
    ::close(descriptor);
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        restrictToOwner(file.string() + suffix);
}

std::string sqliteConnectString(const std::filesystem::path& dataDir) {
    ensureDataDir(dataDir);
    const auto file = dataDir / "kavrel.db";
    if (file.string().find('"') != std::string::npos)
        throw std::runtime_error("the data directory's path must not contain a double quote");
    preparePrivateDatabaseFile(file);
    return "db=\"" + file.string() + "\"";
}

void prepareSqliteSession(soci::session& sql) {
    sql << "PRAGMA busy_timeout = " + std::to_string(kSqliteBusyTimeoutMilliseconds);
    sql << "PRAGMA foreign_keys = ON";
    sql << "PRAGMA journal_mode = WAL";
    sql << "PRAGMA synchronous = NORMAL";
}

} // namespace

SessionLease::SessionLease(SessionLease&& other) noexcept
    : m_pool(other.m_pool), m_position(other.m_position), m_suspect(other.m_suspect), m_unwinding(other.m_unwinding) {
    other.m_pool = nullptr;
}

SessionLease::~SessionLease() {
    if (!m_pool)
        return;
    if (std::uncaught_exceptions() > m_unwinding)
        m_suspect->store(true);
    m_pool->give_back(m_position);
}

soci::session& SessionLease::operator*() const {
    return m_pool->at(m_position);
}

soci::session* SessionLease::operator->() const {
    return &m_pool->at(m_position);
}

std::unique_ptr<Database> Database::open(const DatabaseSettings& settings) {
    const auto size = std::max<std::size_t>(settings.sessions, 1);
    const bool usePostgres = !settings.url.empty();
    if (usePostgres && !isPostgresUrl(settings.url))
        throw std::runtime_error("unsupported database URL: expected postgresql://...");
    const auto backend = usePostgres ? Backend::Postgresql : Backend::Sqlite;
    const auto connectString = usePostgres ? postgresConnectString(settings.url) : sqliteConnectString(settings.dataDir);

    auto pool = std::make_unique<soci::connection_pool>(size);
    try {
        for (std::size_t position = 0; position < size; ++position) {
            auto& sql = pool->at(position);
            if (usePostgres) {
                sql.open(*soci::factory_postgresql(), connectString);
            } else {
                sql.open(*soci::factory_sqlite3(), connectString);
                prepareSqliteSession(sql);
            }
        }
        applyMigrations(pool->at(0), backend, embeddedMigrations());
    } catch (const soci::soci_error& error) {
        // libpq's messages name host and database, never the password.
        throw std::runtime_error(std::string("database: ") + error.get_error_message());
    }
    return std::unique_ptr<Database>(new Database(backend, std::move(pool), size));
}

Database::Database(Backend backend, std::unique_ptr<soci::connection_pool> pool, std::size_t size)
    : m_backend(backend), m_pool(std::move(pool)), m_suspect(new std::atomic<bool>[size]) {
    for (std::size_t position = 0; position < size; ++position)
        m_suspect[position] = false;
}

Database::~Database() = default;

SessionLease Database::session() {
    std::size_t position = 0;
    if (!m_pool->try_lease(position, kLeaseTimeoutMilliseconds))
        throw std::runtime_error("no database session became free in time");
    SessionLease lease(*m_pool, position, m_suspect[position]);
    if (m_backend == Backend::Postgresql && m_suspect[position].exchange(false)) {
        // Throwing from here gives the lease back and marks the session suspect again.
        if (!lease->is_connected()) {
            try {
                lease->reconnect();
            } catch (const soci::soci_error& error) {
                throw std::runtime_error(std::string("database: ") + error.get_error_message());
            }
        }
    }
    return lease;
}

WriteTransaction::WriteTransaction(soci::session& sql, Backend backend) : m_sql(sql) {
    m_sql << (backend == Backend::Sqlite ? "BEGIN IMMEDIATE" : "BEGIN");
}

WriteTransaction::~WriteTransaction() {
    if (!m_open)
        return;
    try {
        m_sql << "ROLLBACK";
    } catch (...) {
        // The connection is already unusable; the next statement on it reports that.
    }
}

void WriteTransaction::commit() {
    m_sql << "COMMIT";
    m_open = false;
}

} // namespace kavrel::server
