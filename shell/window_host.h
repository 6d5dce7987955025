#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace kavrel {

class EventLoop;
class NativeShell;

// The desktop window "main" with its web view. Returns the process's exit code; when the window system or the
// web view cannot start, prints the reason to the error output and returns non-zero.
struct WindowOptions {
    // Print "painted N ms" (time since `started`) once the first screen has been painted.
    bool probe = false;
    // Once painted, check how the engine draws the form controls and questions, print the report and end
    // (see control_check.h).
    bool checkControls = false;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    // Called once, when the first screen has been painted: the program is up.
    std::function<void()> painted;
    // Names the program in its requests to the service.
    std::string userAgent = "Kavrel";
};

int runWindowHost(EventLoop& loop, NativeShell& native, WindowOptions options = {});

}
