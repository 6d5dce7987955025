#include "server/service.h"

#include "server/auth/access_tokens.h"
#include "server/auth/auth_routes.h"
#include "server/auth/login_throttle.h"
#include "server/auth/password.h"
#include "server/auth/refresh_tokens.h"
#include "server/auth/signing_secret.h"
#include "server/comments/comment_routes.h"
#include "server/comments/comment_store.h"
#include "server/db/database.h"
#include "server/groups/group_routes.h"
#include "server/groups/group_store.h"
#include "server/http/auth_guard.h"
#include "server/http/http_server.h"
#include "server/http/router.h"
#include "server/library/library_routes.h"
#include "server/library/library_store.h"
#include "server/media/media_routes.h"
#include "server/media/media_store.h"
#include "server/notifications/notification_routes.h"
#include "server/notifications/notification_store.h"
#include "server/submissions/submission_routes.h"
#include "server/submissions/submission_store.h"
#include "server/updates/update_routes.h"
#include "server/uploads/upload_routes.h"
#include "server/users/user_routes.h"
#include "server/users/user_store.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <thread>

namespace kavrel::server {

namespace {

void registerHealthRoutes(Router& router) {
    router.get("/health", [](RequestContext&) { return Answer::json({{"status", "ok"}}); });
}

} // namespace

struct Service::Impl {
    explicit Impl(const ServiceConfig& config)
        : database(Database::open({config.dataDir, config.databaseUrl, config.databaseSessions}))
        , users(*database)
        , notifications(*database)
        , media(*database)
        , library(*database)
        , comments(*database)
        , groups(*database)
        , submissions(*database)
        , accessTokens(loadSigningSecret(config.dataDir), config.accessTokenTtlSeconds)
        , refreshTokens(*database, config.refreshTokenTtlSeconds)
        , throttle(*database)
        , authed(accessTokens, users)
        , http(router, HttpSettings{.workerThreads = config.workerThreads}) {
        prepareDummyPassword();
        registerHealthRoutes(router);
        registerAuthRoutes(router, {users, accessTokens, refreshTokens, throttle});
        registerUserRoutes(router, authed, users);
        registerNotificationRoutes(router, authed, notifications);
        registerMediaRoutes(router, media);
        registerLibraryRoutes(router, authed, library);
        registerCommentRoutes(router, authed, media, comments);
        registerGroupRoutes(router, authed, groups, media);
        registerSubmissionRoutes(router, authed, submissions, media);
        registerUpdateRoutes(router, config.dataDir / "releases");
        registerUploadRoutes(router, config.dataDir / "uploads");
    }

    std::unique_ptr<Database> database;
    UserStore users;
    NotificationStore notifications;
    MediaStore media;
    LibraryStore library;
    CommentStore comments;
    GroupStore groups;
    SubmissionStore submissions;
    AccessTokens accessTokens;
    RefreshTokens refreshTokens;
    LoginThrottle throttle;
    AuthGuard authed;
    Router router;
    HttpServer http;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> running{false};
    std::thread background;
};

Service::Service(const ServiceConfig& config) : m_impl(std::make_unique<Impl>(config)) {}

Service::~Service() {
    if (m_impl->background.joinable()) {
        stop();
        m_impl->background.join();
    }
}

int Service::bind(const std::string& host, int port) {
    return m_impl->http.bind(host, port);
}

void Service::run() {
    m_impl->running = true;
    if (!m_impl->stopRequested)
        m_impl->http.run();
    m_impl->running = false;
}

void Service::stop() {
    m_impl->stopRequested = true;
    // httplib ignores a stop that arrives before its accept loop has started (and must not be
    // stopped twice), so wait for the loop, stop it once, then wait for run() to return.
    while (m_impl->running) {
        if (m_impl->http.isRunning()) {
            m_impl->http.stop();
            while (m_impl->running)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int Service::startInBackground() {
    const int port = bind("127.0.0.1", 0);
    m_impl->running = true;
    m_impl->background = std::thread([this] { run(); });
    while (!m_impl->http.isRunning() && m_impl->running)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port;
}

Database& Service::database() {
    return *m_impl->database;
}

const AccessTokens& Service::accessTokens() const {
    return m_impl->accessTokens;
}

} // namespace kavrel::server
