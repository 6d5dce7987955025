#pragma once

namespace kavrel {

class EventLoop;
class NativeShell;

// The desktop window "main" with its web view. Returns the process's exit code; when the window system or the
// web view cannot start, prints the reason to the error output and returns non-zero.
int runWindowHost(EventLoop& loop, NativeShell& native);

}
