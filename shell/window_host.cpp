#include "shell/window_host.h"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "shell/client_app.h"
#include "shell/control_check.h"
#include "shell/gpu_probe.h"
#include "shell/web_assets.h"
#include "shell/web_process_guard.h"
#include "ui/core/native_shell.h"
#include "ui/loop/event_loop.h"

namespace kavrel {

namespace {

constexpr const char* kScheme = "kavrel";
constexpr const char* kEntryPage = "kavrel://app/index.html";
constexpr const char* kApplicationId = "app.kavrel.Kavrel";

// Once the login form or the signed-in frame has been painted, the page tells the host through a second channel.
// In probe mode (tests and benchmarks) the host prints the time since start; a version started by an update
// confirms its start with it.
constexpr const char* kProbeScript = R"(
window.addEventListener('kavrel:applied', function check() {
  if (!document.getElementById('login-form') && !document.getElementById('frame')) return;
  window.removeEventListener('kavrel:applied', check);
  requestAnimationFrame(() => requestAnimationFrame(() => window.webkit.messageHandlers.kavrelProbe.postMessage('painted')));
});
)";

struct WindowHost {
    EventLoop& loop;
    NativeShell& native;
    WindowOptions options;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::unique_ptr<ClientApp> app;
    GSettings* desktopSettings = nullptr;  // kept while the window lives, to hear of colour-scheme changes
    std::unique_ptr<WebProcessGuard> crashGuard;

    void send(const std::string& message) {
        if (!view)
            return;
        // The message is JSON, which is also a valid script expression: no quoting of its own needed.
        std::string script = "window.kavrel && window.kavrel.receive(" + message + ");";
        webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
            nullptr, nullptr, nullptr);
    }
};

void serveInterfaceFile(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::string_view name = path && *path == '/' ? std::string_view(path + 1) : std::string_view(path ? path : "");
    auto asset = webAsset(name.empty() ? "index.html" : name);
    if (!asset) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Nicht gefunden");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto* content = new std::string(std::move(asset->content));
    GBytes* bytes = g_bytes_new_with_free_func(content->data(), content->size(),
        [](gpointer owner) { delete static_cast<std::string*>(owner); }, content);
    gint64 size = static_cast<gint64>(g_bytes_get_size(bytes));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    webkit_uri_scheme_request_finish(request, stream, size, asset->mimeType.c_str());
    g_object_unref(stream);
}

void onScriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    auto* host = static_cast<WindowHost*>(data);
    if (!jsc_value_is_string(value))
        return;
    char* text = jsc_value_to_string(value);
    if (host->app)
        host->app->receive(text);
    g_free(text);
}

bool isExternalScheme(const char* uri) {
    for (const char* scheme : {"http:", "https:", "mailto:", "tel:"}) {
        if (g_str_has_prefix(uri, scheme))
            return true;
    }
    return false;
}

// Links meant for a new window, or clicked with Ctrl or Shift, go to the system's handler; nothing else may take
// the window away from the interface.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    auto* host = static_cast<WindowHost*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    guint modifiers = webkit_navigation_action_get_modifiers(action);
    bool external = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
        || (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0 || !g_str_has_prefix(uri, "kavrel:");
    if (!external)
        return FALSE;
    if (isExternalScheme(uri) && webkit_navigation_action_is_user_gesture(action))
        gtk_show_uri(GTK_WINDOW(host->window), uri, GDK_CURRENT_TIME);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean toggleInspector(GtkWidget*, GVariant*, gpointer data) {
    auto* host = static_cast<WindowHost*>(data);
    if (!host->view)
        return TRUE;
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(host->view);
    if (webkit_web_inspector_get_web_view(inspector))
        webkit_web_inspector_close(inspector);
    else
        webkit_web_inspector_show(inspector);
    return TRUE;
}

void onProbeMessage(WebKitUserContentManager*, JSCValue*, gpointer data) {
    auto* host = static_cast<WindowHost*>(data);
    if (host->options.probe) {
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - host->options.started);
        std::printf("painted %lld ms\n", static_cast<long long>(elapsed.count()));
        std::fflush(stdout);
    }
    if (auto painted = std::exchange(host->options.painted, nullptr))
        painted();
    if (std::exchange(host->options.checkControls, false) && host->view) {
        checkControls(host->view, [](std::string report) {
            std::fputs(report.c_str(), stdout);
            std::fflush(stdout);
            g_application_quit(g_application_get_default());
        });
    }
}

// Instead of the web view, which stays blank without its process: the message and a way to start afresh.
void showCrashMessage(gpointer data) {
    auto* host = static_cast<WindowHost*>(data);
    if (!host->window)
        return;
    host->view = nullptr;  // nothing is sent to the page any more
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
    gtk_widget_set_name(box, "crash-message");
    gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(box), gtk_label_new("Die Anzeige ist abgestürzt."));
    GtkWidget* restart = gtk_button_new_with_label("Neu starten");
    gtk_widget_set_name(restart, "crash-restart");
    gtk_widget_set_halign(restart, GTK_ALIGN_CENTER);
    g_signal_connect(restart, "clicked", G_CALLBACK(+[](GtkButton*, gpointer hostData) {
        static_cast<WindowHost*>(hostData)->native.relaunch();
    }), host);
    gtk_box_append(GTK_BOX(box), restart);
    // Replacing the child destroys the web view.
    gtk_window_set_child(GTK_WINDOW(host->window), box);
}

// The web process ended (crashed, ran out of memory or was ended): the page and its tree are gone with it.
void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
    auto* host = static_cast<WindowHost*>(data);
    if (host->app)
        host->app->pageGone();
    if (host->crashGuard->processEnded() == WebProcessGuard::Reaction::Reload) {
        std::fprintf(stderr, "kavrel: die Anzeige ist abgestürzt und wird neu geladen\n");
        webkit_web_view_load_uri(view, kEntryPage);
        return;
    }
    std::fprintf(stderr, "kavrel: die Anzeige ist erneut abgestürzt\n");
    // Not inside the view's own signal: the view is destroyed on the way.
    g_idle_add_once(showCrashMessage, host);
}

// The frame takes the desktop's light or dark preference where the desktop has one (GNOME's colour scheme), and
// follows it when it changes. Without that setting GTK's own theme choice stays.
void followColourScheme(WindowHost& host) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    if (!schema)
        return;
    const bool hasColourScheme = g_settings_schema_has_key(schema, "color-scheme");
    g_settings_schema_unref(schema);
    if (!hasColourScheme)
        return;
    host.desktopSettings = g_settings_new("org.gnome.desktop.interface");
    auto apply = +[](GSettings* desktop, const gchar*, gpointer) {
        gchar* scheme = g_settings_get_string(desktop, "color-scheme");
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
            g_strcmp0(scheme, "prefer-dark") == 0, nullptr);
        g_free(scheme);
    };
    g_signal_connect(host.desktopSettings, "changed::color-scheme", G_CALLBACK(apply), nullptr);
    apply(host.desktopSettings, nullptr, nullptr);
}

void activate(GtkApplication* application, gpointer data) {
    auto* host = static_cast<WindowHost*>(data);

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, kScheme, serveInterfaceFile, nullptr, nullptr);

    host->view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    // Until the page paints, the view shows the default skin's background instead of the engine's white.
    const GdkRGBA skinBackground{10 / 255.0F, 10 / 255.0F, 15 / 255.0F, 1.0F};
    webkit_web_view_set_background_color(host->view, &skinBackground);
    WebKitSettings* settings = webkit_web_view_get_settings(host->view);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Without a GPU, compositing would run GL on Mesa's software rasteriser in the web process: the page draws
    // directly with the CPU instead, in a fraction of the memory and no slower.
    if (systemRendering().webAccelerationOff)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(host->view);
    g_signal_connect(manager, "script-message-received::kavrel", G_CALLBACK(onScriptMessage), host);
    webkit_user_content_manager_register_script_message_handler(manager, "kavrel", nullptr);
    if (host->options.probe || host->options.painted) {
        g_signal_connect(manager, "script-message-received::kavrelProbe", G_CALLBACK(onProbeMessage), host);
        webkit_user_content_manager_register_script_message_handler(manager, "kavrelProbe", nullptr);
        WebKitUserScript* probe = webkit_user_script_new(kProbeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, probe);
        webkit_user_script_unref(probe);
    }
    g_signal_connect(host->view, "decide-policy", G_CALLBACK(onDecidePolicy), host);
    host->crashGuard = std::make_unique<WebProcessGuard>(host->loop.clock());
    g_signal_connect(host->view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), host);

    followColourScheme(*host);
    host->window = gtk_application_window_new(application);
    gtk_widget_set_name(host->window, "main");
    gtk_window_set_title(GTK_WINDOW(host->window), "Kavrel");
    gtk_window_set_default_size(GTK_WINDOW(host->window), 800, 600);
    gtk_window_set_resizable(GTK_WINDOW(host->window), TRUE);
    gtk_window_set_child(GTK_WINDOW(host->window), GTK_WIDGET(host->view));

    GtkEventController* shortcuts = gtk_shortcut_controller_new();
    gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(shortcuts), GTK_SHORTCUT_SCOPE_GLOBAL);
    gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(shortcuts),
        gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_I, static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK)),
            gtk_callback_action_new(toggleInspector, host, nullptr)));
    gtk_widget_add_controller(host->window, shortcuts);

    host->app = std::make_unique<ClientApp>(host->loop, host->native, host->options.userAgent,
        [host](std::string message) { host->send(message); });
    // A page that starts loading (again) has none of the old tree; it asks for it with "ready".
    g_signal_connect(host->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer hostData) {
        auto* windowHost = static_cast<WindowHost*>(hostData);
        if (event == WEBKIT_LOAD_STARTED && windowHost->app)
            windowHost->app->pageGone();
    }), host);

    webkit_web_view_load_uri(host->view, kEntryPage);
    gtk_window_present(GTK_WINDOW(host->window));
}

}

int runWindowHost(EventLoop& loop, NativeShell& native, WindowOptions options) {
    if (!gtk_init_check()) {
        std::fprintf(stderr, "kavrel: keine grafische Oberfläche verfügbar (DISPLAY oder WAYLAND_DISPLAY fehlt)\n");
        return 1;
    }
    WindowHost host{loop, native, options, nullptr, nullptr, nullptr, nullptr, nullptr};
    GtkApplication* application = gtk_application_new(kApplicationId, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(application, "activate", G_CALLBACK(activate), &host);
    // The program reads no arguments of its own here ("--minimized" changes nothing).
    char programName[] = "kavrel";
    char* arguments[] = {programName, nullptr};
    int status = g_application_run(G_APPLICATION(application), 1, arguments);
    host.app.reset();
    if (host.desktopSettings)
        g_object_unref(host.desktopSettings);
    g_object_unref(application);
    return status;
}

}
