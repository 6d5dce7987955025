#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kavrel {

class EventLoop;
class NativeShell;

// The client without a window: the interface files over HTTP on 127.0.0.1 and the bridge over a WebSocket, both
// behind a random token that only the printed address carries. Prints the address as its first line of output
// and runs until interrupted; calls serving once its loop runs with the address printed. Returns the process's
// exit code.
// `userAgent` names the program in its requests to the service.
int runServeHost(EventLoop& loop, NativeShell& native, std::uint16_t port, const std::string& userAgent,
    std::function<void()> serving = {});

}
