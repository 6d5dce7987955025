// A bare WebKitGTK window loading a small static page: the yardstick for the client's start-up benchmark.
// Prints "painted N ms" once the page has been painted, then keeps running until killed.
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cstdio>

namespace {

// Initialised before main runs, so the printed time includes GTK's own start-up. The steady clock
// keeps system time changes out of the result.
const auto kStarted = std::chrono::steady_clock::now();

// The nested requestAnimationFrame calls delay the message: the first callback runs just before a
// paint, the second before the following one, so the first frame has been handled by the time
// "painted" is posted.
constexpr const char* kPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>Bare</title>
<style>body{font-family:sans-serif;background:#0a0a0f;color:#f4f4f7}</style></head>
<body><form id="login-form"><label>E-Mail<input type="email"></label><label>Passwort<input type="password"></label>
<button>Anmelden</button></form>
<script>requestAnimationFrame(() => requestAnimationFrame(() => window.webkit.messageHandlers.probe.postMessage('painted')));</script>
</body></html>)";

void onPainted(WebKitUserContentManager*, JSCValue*, gpointer) {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - kStarted);
    std::printf("painted %lld ms\n", static_cast<long long>(elapsed.count()));
    // Output to a pipe is block-buffered and the process ends by being killed, so without the
    // flush the line could be lost.
    std::fflush(stdout);
}

void activate(GtkApplication* application, gpointer) {
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    // The signal detail must match the handler name registered next and the one the page posts to.
    // Connecting before registering and loading means no message can arrive unheard.
    g_signal_connect(manager, "script-message-received::probe", G_CALLBACK(onPainted), nullptr);
    webkit_user_content_manager_register_script_message_handler(manager, "probe", nullptr);
    GtkWidget* window = gtk_application_window_new(application);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
    webkit_web_view_load_html(view, kPage, "about:blank");
    gtk_window_present(GTK_WINDOW(window));
}

}

int main() {
    if (!gtk_init_check()) {
        std::fprintf(stderr, "bare_webkit: no display\n");
        return 1;
    }
    // Non-unique makes each launch run "activate" in its own process instead of handing it to an
    // instance already running.
    GtkApplication* application = gtk_application_new("app.kavrel.BareBench", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(application, "activate", G_CALLBACK(activate), nullptr);
    char name[] = "bare_webkit";
    char* arguments[] = {name, nullptr};
    int status = g_application_run(G_APPLICATION(application), 1, arguments);
    g_object_unref(application);
    return status;
}
