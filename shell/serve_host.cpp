#include "shell/serve_host.h"

#include <glib-unix.h>
#include <libsoup/soup.h>
#include <sodium.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "shell/client_app.h"
#include "shell/web_assets.h"
#include "ui/loop/event_loop.h"

namespace kavrel {

namespace {

// Incoming bridge messages carry dropped or picked files (up to 5 MB, base64).
constexpr gint64 kMaxMessageBytes = 16 * 1024 * 1024;

// The server and signal handlers keep raw pointers to this object, so it has to outlive the
// server.
struct ServeHost {
    std::string token;
    std::string origin;  // http://127.0.0.1:PORT
    // An owned reference, taken in onBridgeOpened and released in dropConnection; null while no
    // page is attached.
    SoupWebsocketConnection* connection = nullptr;
    std::unique_ptr<ClientApp> app;
    GMainLoop* mainLoop = nullptr;

    bool tokenMatches(GHashTable* query) const {
        const char* given = query ? static_cast<const char*>(g_hash_table_lookup(query, "token")) : nullptr;
        // The lengths must agree first, as sodium_memcmp reads token.size() bytes from both sides.
        // Its running time does not depend on where the contents differ.
        if (!given || std::string_view(given).size() != token.size())
            return false;
        return sodium_memcmp(given, token.data(), token.size()) == 0;
    }

    // Messages for an absent or closing page are dropped, not queued.
    void send(const std::string& message) {
        if (connection && soup_websocket_connection_get_state(connection) == SOUP_WEBSOCKET_STATE_OPEN)
            soup_websocket_connection_send_text(connection, message.c_str());
    }

    void dropConnection() {
        if (!connection)
            return;
        // Handlers go first, so that closing the connection cannot lead back here through
        // onBridgeClosed.
        g_signal_handlers_disconnect_by_data(connection, this);
        if (soup_websocket_connection_get_state(connection) == SOUP_WEBSOCKET_STATE_OPEN)
            soup_websocket_connection_close(connection, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
        g_object_unref(connection);
        // Cleared before pageGone, so a message the app sends from there finds no connection
        // instead of a released one.
        connection = nullptr;
        app->pageGone();
    }
};

void refuse(SoupServerMessage* message, guint status, const char* text) {
    soup_server_message_set_status(message, status, nullptr);
    soup_server_message_set_response(message, "text/plain; charset=utf-8", SOUP_MEMORY_COPY, text, std::strlen(text));
}

// Runs before the WebSocket handshake: a connection without the token or from another origin is refused.
void checkBridge(SoupServer*, SoupServerMessage* message, const char*, GHashTable* query, gpointer data) {
    auto* host = static_cast<ServeHost*>(data);
    const char* origin = soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Origin");
    // Setting a status keeps libsoup from going on to the handshake; a request that passes is left
    // untouched. Browsers send Origin with a WebSocket handshake, so a missing one is refused too.
    if (!host->tokenMatches(query) || !origin || host->origin != origin)
        refuse(message, SOUP_STATUS_FORBIDDEN, "Zugriff verweigert");
}

void onBridgeMessage(SoupWebsocketConnection*, gint type, GBytes* bytes, gpointer data) {
    if (type != SOUP_WEBSOCKET_DATA_TEXT)
        return;
    gsize size = 0;
    const char* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // The view points into the GBytes of this signal and holds just for the duration of the call.
    static_cast<ServeHost*>(data)->app->receive(std::string_view(text, size));
}

void onBridgeClosed(SoupWebsocketConnection* connection, gpointer data) {
    auto* host = static_cast<ServeHost*>(data);
    // The close of a connection that has been replaced must not detach the newer page.
    if (host->connection == connection)
        host->dropConnection();
}

void onBridgeOpened(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* connection, gpointer data) {
    auto* host = static_cast<ServeHost*>(data);
    // One page at a time: a newer tab takes over the bridge.
    host->dropConnection();
    // libsoup lends the connection for this callback, and the extra reference keeps it open
    // afterwards.
    host->connection = SOUP_WEBSOCKET_CONNECTION(g_object_ref(connection));
    // A 5 MB file grows to about 6.7 MB in base64, which the limit has to let through.
    soup_websocket_connection_set_max_incoming_payload_size(connection, kMaxMessageBytes);
    g_signal_connect(connection, "message", G_CALLBACK(onBridgeMessage), host);
    g_signal_connect(connection, "closed", G_CALLBACK(onBridgeClosed), host);
}

void serveFile(SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query, gpointer data) {
    auto* host = static_cast<ServeHost*>(data);
    const char* method = soup_server_message_get_method(message);
    if (std::string_view(method) != "GET" && std::string_view(method) != "HEAD") {
        refuse(message, SOUP_STATUS_METHOD_NOT_ALLOWED, "Nicht erlaubt");
        return;
    }
    // "/app.js" becomes "app.js". A path without a leading slash gives an empty name, is treated
    // as the page and so needs the token.
    std::string_view name = path && *path == '/' ? std::string_view(path + 1) : std::string_view();
    if (name.empty() || name == "index.html") {
        // The page itself needs the token; the script and the stylesheet hold nothing private.
        if (!host->tokenMatches(query)) {
            refuse(message, SOUP_STATUS_FORBIDDEN, "Zugriff verweigert");
            return;
        }
        name = "index.html";
    }
    auto asset = webAsset(name);
    if (!asset) {
        refuse(message, SOUP_STATUS_NOT_FOUND, "Nicht gefunden");
        return;
    }
    auto* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
    // The page's address contains the token, and this keeps it out of the Referer header of
    // further requests.
    soup_message_headers_replace(headers, "Referrer-Policy", "no-referrer");
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
    soup_server_message_set_response(message, asset->mimeType.c_str(), SOUP_MEMORY_COPY, asset->content.data(),
        asset->content.size());
}

std::string randomToken() {
    unsigned char bytes[24];
    randombytes_buf(bytes, sizeof bytes);
    // Two digits per byte and a terminating zero: 24 bytes need 49 characters. Hex digits need no
    // escaping in the address.
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

gboolean stopOnSignal(gpointer data) {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    // The source stays installed, so the g_source_remove after the loop still finds it.
    return G_SOURCE_CONTINUE;
}

}

int runServeHost(EventLoop& loop, NativeShell& native, std::uint16_t port, const std::string& userAgent,
    std::function<void()> serving) {
    // Must come before randomToken, which draws from sodium's generator.
    if (sodium_init() < 0) {
        std::fprintf(stderr, "kavrel: Zufallsquelle nicht verfügbar\n");
        return 1;
    }
    ServeHost host;
    host.token = randomToken();

    SoupServer* server = soup_server_new("server-header", "Kavrel", nullptr);
    soup_server_add_handler(server, "/bridge", checkBridge, &host, nullptr);
    // No origin or protocol is given here; the plain handler on the same path runs first and does
    // the checking.
    soup_server_add_websocket_handler(server, "/bridge", nullptr, nullptr, onBridgeOpened, &host, nullptr);
    // A null path makes this the fallback for requests that no other handler claims.
    soup_server_add_handler(server, nullptr, serveFile, &host, nullptr);

    GError* error = nullptr;
    if (!soup_server_listen_local(server, port, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        std::fprintf(stderr, "kavrel: kann nicht auf 127.0.0.1:%u lauschen: %s\n", static_cast<unsigned>(port),
            error ? error->message : "unbekannter Fehler");
        g_clear_error(&error);
        g_object_unref(server);
        return 1;
    }
    GSList* uris = soup_server_get_uris(server);
    // Port 0 lets the system choose, so the real port is read back. The origin must name it, or no
    // browser's Origin header would match.
    int boundPort = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : port;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    host.origin = "http://127.0.0.1:" + std::to_string(boundPort);

    // Requests are handled once the main loop turns, so the app is in place before a handler uses
    // it.
    host.app = std::make_unique<ClientApp>(loop, native, userAgent, [&host](std::string message) { host.send(message); });

    std::printf("%s/?token=%s\n", host.origin.c_str(), host.token.c_str());
    // Output to a pipe is buffered in full, and a program waiting for the address would not see it
    // without the flush.
    std::fflush(stdout);
    if (serving)
        loop.post(std::move(serving));

    host.mainLoop = g_main_loop_new(nullptr, FALSE);
    guint interrupt = g_unix_signal_add(SIGINT, stopOnSignal, host.mainLoop);
    guint terminate = g_unix_signal_add(SIGTERM, stopOnSignal, host.mainLoop);
    g_main_loop_run(host.mainLoop);
    // Both signal sources hold the main loop's pointer and are removed before it is released.
    g_source_remove(interrupt);
    g_source_remove(terminate);

    // Needs the app, which is told that its page has gone, and therefore comes before the reset.
    host.dropConnection();
    host.app.reset();
    soup_server_disconnect(server);
    g_object_unref(server);
    g_main_loop_unref(host.mainLoop);
    return 0;
}

}
