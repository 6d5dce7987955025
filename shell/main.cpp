// kavrel: the desktop client. Opens the window, or with --serve runs the same client for a browser.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "shell/glib_loop.h"
#include "shell/gpu_probe.h"
#include "shell/linux_native_shell.h"
#include "shell/serve_host.h"
#include "shell/updater.h"
#include "shell/window_host.h"

int main(int argc, char** argv) {
    kavrel::WindowOptions windowOptions;
    bool serve = false;
    long port = 0;
    for (int index = 1; index < argc; ++index) {
        std::string_view argument = argv[index];
        if (argument == "--version") {
            std::printf("kavrel %s\n", kavrel::linuxNativeShellSettings().version.c_str());
            return 0;
        }
        if (argument == "--serve") {
            serve = true;
        } else if (argument == "--probe") {
            windowOptions.probe = true;
        } else if (argument == "--check-controls") {
            windowOptions.probe = true;
            windowOptions.checkControls = true;
        } else if (argument == "--port" && index + 1 < argc) {
            char* end = nullptr;
            port = std::strtol(argv[++index], &end, 10);
            if (!end || *end != '\0' || port < 0 || port > 65535) {
                std::fprintf(stderr, "kavrel: ungültiger Port: %s\n", argv[index]);
                return 2;
            }
        }
        // Everything else, "--minimized" among it, changes nothing.
    }

    // GTK takes its renderer from the environment. Set here, before any thread starts: setenv is not thread-safe.
    // Processes started later inherit it, which on a machine without a GPU suits them too.
    if (!serve && kavrel::systemRendering().cairoRenderer)
        setenv("GSK_RENDERER", "cairo", 1);

    // Started by an update, this version tells the previous one when it is up: its window painted, or its browser
    // host serving. Until then the previous version keeps its install ready to put back.
    std::function<void()> started;
    if (int confirmation = kavrel::takeStartConfirmation(); confirmation >= 0)
        started = [confirmation]() mutable { kavrel::confirmStart(confirmation); };

    kavrel::GlibLoop loop;
    auto settings = kavrel::linuxNativeShellSettings();
    const std::string userAgent = settings.userAgent;
    kavrel::LinuxNativeShell native(loop, std::move(settings));
    if (serve)
        return kavrel::runServeHost(loop, native, static_cast<std::uint16_t>(port), userAgent, std::move(started));
    windowOptions.painted = std::move(started);
    windowOptions.userAgent = userAgent;
    return kavrel::runWindowHost(loop, native, windowOptions);
}
