/*
 * Builds the service from a configuration and controls its life. Impl constructs the database
 * first, then the stores and token classes on top of it, and finally the router and the HTTP
 * server; its constructor body fills the router before anything is served. The parts hold
 * references to one another, so the order in which Impl declares its members decides both
 * construction and, reversed, destruction. Callers bind a port and then run, which blocks until
 * stop is called, or let startInBackground do both on a separate thread that the destructor joins.
 */
#include "server/service.h"

#include "server/account/profile_routes.h"
#include "server/admin/admin_actions.h"
#include "server/admin/review_routes.h"
#include "server/admin/title_admin_routes.h"
#include "server/admin/user_admin_routes.h"
#include "server/allowances/write_allowance.h"
#include "server/api/openapi_routes.h"
#include "server/auth/access_check.h"
#include "server/auth/access_tokens.h"
#include "server/auth/auth_routes.h"
#include "server/auth/device_tokens.h"
#include "server/auth/ended_sign_ins.h"
#include "server/auth/login_throttle.h"
#include "server/auth/refresh_tokens.h"
#include "server/auth/session_routes.h"
#include "server/auth/signing_secret.h"
#include "server/comments/comment_routes.h"
#include "server/comments/comment_store.h"
#include "server/common/password.h"
#include "server/common/repeating_task.h"
#include "server/community/feed_routes.h"
#include "server/community/feed_store.h"
#include "server/community/people_routes.h"
#include "server/db/database.h"
#include "server/friends/friend_routes.h"
#include "server/friends/friend_store.h"
#include "server/groups/group_routes.h"
#include "server/groups/group_store.h"
#include "server/http/auth_guard.h"
#include "server/http/http_server.h"
#include "server/http/router.h"
#include "server/import/import_routes.h"
#include "server/library/library_routes.h"
#include "server/library/library_store.h"
#include "server/media/media_routes.h"
#include "server/media/media_store.h"
#include "server/notifications/notification_routes.h"
#include "server/notifications/notification_store.h"
#include "server/ongoing/ongoing_routes.h"
#include "server/ongoing/ongoing_schedule.h"
#include "server/ongoing/ongoing_store.h"
#include "server/submissions/submission_review.h"
#include "server/submissions/submission_routes.h"
#include "server/submissions/submission_store.h"
#include "server/updates/update_routes.h"
#include "server/uploads/orphaned_uploads.h"
#include "server/uploads/upload_routes.h"
#include "server/users/user_routes.h"
#include "server/users/user_store.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace kavrel::server {

namespace {

// How often the running service sweeps away uploaded images that nothing shows.
constexpr std::chrono::hours kUploadSweepPeriod{1};

// Registered without the AuthGuard, so it answers callers who are not signed in.
void registerHealthRoutes(Router& router) {
    router.get("/health", [](RequestContext&) { return Answer::json({{"status", "ok"}}); });
}

// Turns an unknown zone name into an exception, which leaves through Impl's constructor and so
// keeps the service from starting. The zone is returned by value, and Impl's copy is the one the
// stores refer to.
TimeZone locateTimeZone(const std::string& name) {
    auto zone = TimeZone::locate(name);
    if (!zone)
        throw std::runtime_error("the time zone " + name + " is not in the tz database");
    return *zone;
}

} // namespace

// Owns the parts of the service. Members are initialised in the order of their declaration,
// whatever the order of the initialiser list, so a member that takes another one must be declared
// below it. The clock is not owned: the stores are given *config.clock, which the caller must keep
// alive as long as the service.
struct Service::Impl {
    explicit Impl(const ServiceConfig& config)
        : database(Database::open({config.dataDir, config.databaseUrl, config.databaseSessions}))
        , signingSecret(loadSigningSecret(config.dataDir))
        , timeZone(locateTimeZone(config.timeZone))
        , users(*database)
        , notifications(*database, config.limits.notificationPageSize)
        , media(*database)
        , library(*database, *config.clock, timeZone)
        , ongoing(*database, *config.clock, timeZone)
        , comments(*database, config.limits, *config.clock)
        , friends(*database)
        , groups(*database)
        , feed(*database, *config.clock)
        , submissions(*database, config.limits, *config.clock)
        , review(*database, *config.clock)
        , adminActions(*database, *config.clock)
        , accessTokens(signingSecret, config.accessTokenTtlSeconds)
        , endedSignIns(*database, config.accessTokenTtlSeconds, *config.clock)
        , refreshTokens(*database, signingSecret, config.refreshTokenTtlSeconds,
              config.limits.refreshGraceSeconds, endedSignIns, *config.clock)
        , throttle(*database, config.limits, *config.clock)
        , deviceTokens(signingSecret)
        , writes(*database, config.limits, *config.clock)
        , orphanedUploads(*database, config.dataDir / "uploads", config.limits, *config.clock)
        , uploadSweep("upload sweep", kUploadSweepPeriod, [this] { orphanedUploads.sweep(); })
        , endedSignInsReader(
              "reading ended sign-ins", config.endedSignInsReadInterval, [this] { endedSignIns.refresh(); })
        , accessCheck(accessTokens, endedSignIns, users)
        , authed(accessCheck)
        , http(router, config.http) {
        // The sign-ins ended before this instance started count from its first request on.
        endedSignIns.refresh();
        prepareDummyPassword();
        registerHealthRoutes(router);
        registerOpenApiRoutes(router);
        registerAuthRoutes(router, {users, accessTokens, refreshTokens, throttle, deviceTokens});
        registerSessionRoutes(router, authed, refreshTokens);
        registerUserRoutes(router, authed, users);
        registerProfileRoutes(
            router, authed, {users, throttle, refreshTokens, *config.clock, config.dataDir / "uploads"});
        registerPeopleRoutes(router, users);
        registerFeedRoutes(router, authed, feed, writes);
        registerNotificationRoutes(router, authed, notifications);
        registerMediaRoutes(router, media);
        registerLibraryRoutes(router, authed, library, writes);
        registerOngoingRoutes(router, authed, ongoing);
        registerCommentRoutes(router, authed, media, comments);
        registerFriendRoutes(router, authed, friends, writes);
        registerGroupRoutes(router, authed, groups, media, writes);
        registerSubmissionRoutes(router, authed, submissions, media, *config.clock, timeZone);
        registerReviewRoutes(router, authed, submissions, review);
        registerUserAdminRoutes(router, authed, users, adminActions);
        registerTitleAdminRoutes(router, authed, media, adminActions);
        registerUpdateRoutes(router, config.dataDir / "releases");
        registerUploadRoutes(router, authed, *database, config.limits, *config.clock, config.dataDir / "uploads");
        registerImportRoutes(
            router, authed, *database, config.limits, *config.clock, config.dataDir / "uploads", config.import);
    }

    // Declared first and therefore destroyed last, after the stores and tasks that use it.
    std::unique_ptr<Database> database;
    // The access, refresh and device tokens are all built from this one secret, so it must be
    // declared above them.
    std::string signingSecret;
    // The ongoing store keeps a reference to this member and not a copy, so it has to stay above
    // that store.
    TimeZone timeZone;
    UserStore users;
    NotificationStore notifications;
    MediaStore media;
    LibraryStore library;
    OngoingStore ongoing;
    CommentStore comments;
    FriendStore friends;
    GroupStore groups;
    FeedStore feed;
    SubmissionStore submissions;
    SubmissionReview review;
    AdminActions adminActions;
    AccessTokens accessTokens;
    // One object shared by three users: refreshTokens is built with it, accessCheck consults it,
    // and endedSignInsReader refreshes it. It is given the lifetime of access tokens, not that of
    // refresh tokens.
    EndedSignIns endedSignIns;
    RefreshTokens refreshTokens;
    LoginThrottle throttle;
    DeviceTokens deviceTokens;
    // The feed, library, friend and group routes are handed this same object.
    WriteAllowance writes;
    // Sweeps the "uploads" folder under dataDir, the same path the profile, upload and import
    // routes are given. If one of these paths changes, the others must follow.
    OrphanedUploads orphanedUploads;
    // Run while the service serves (run()): the sweep hourly, the reading of other instances' sign-outs
    // about once a second.
    RepeatingTask uploadSweep;
    // Like uploadSweep, its callback captures this and reaches into another member, so both tasks
    // are declared below the objects they call and are destroyed before them.
    RepeatingTask endedSignInsReader;
    AccessCheck accessCheck;
    AuthGuard authed;
    // Handed to the HTTP server while still empty; the constructor body adds the routes
    // afterwards. It must stay above http.
    Router router;
    HttpServer http;
    // Holds a thread only after startInBackground; a caller of run() uses its own thread and
    // leaves this empty.
    std::thread background;
};

Service::Service(const ServiceConfig& config) : m_impl(std::make_unique<Impl>(config)) {}

// Destroying a joinable std::thread ends the program, so a background thread is stopped and joined
// while the members it uses still exist. Without stop() the join would wait for a run() that never
// returns. A caller who runs the service on a thread of its own must have run() return before
// destroying it.
Service::~Service() {
    if (m_impl->background.joinable()) {
        stop();
        m_impl->background.join();
    }
}

int Service::bind(const std::string& host, int port) {
    return m_impl->http.bind(host, port);
}

// The tasks start before the blocking call and are stopped after it returns, so they cover the
// time in which requests are served.
void Service::run() {
    m_impl->uploadSweep.start();
    m_impl->endedSignInsReader.start();
    m_impl->http.run();
    m_impl->endedSignInsReader.stop();
    m_impl->uploadSweep.stop();
}

// Ends just the HTTP server. The tasks are stopped by run() on its own thread once the server has
// returned, which is why this call does not wait.
void Service::stop() {
    m_impl->http.stop();
}

// Binding happens on the calling thread, so the port is known before the new thread enters run().
// Call it at most once per service: assigning to a std::thread that is still joinable ends the
// program.
int Service::startInBackground() {
    const int port = bind("127.0.0.1", 0);
    m_impl->background = std::thread([this] { run(); });
    return port;
}

Database& Service::database() {
    return *m_impl->database;
}

const AccessTokens& Service::accessTokens() const {
    return m_impl->accessTokens;
}

const Router& Service::router() const {
    return m_impl->router;
}

} // namespace kavrel::server
