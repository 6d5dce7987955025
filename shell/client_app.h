#pragma once

#include <memory>
#include <string>

#include "ui/kit/bridge_page.h"

namespace kavrel {

class EventLoop;
class NativeShell;
class AsyncTokenStore;
class TokenStore;
class Session;
class CurlTransport;
class ServiceClient;
namespace kit {
class Runtime;
}

// The client without its host: session, request layer, the view tree and the page on the far side of the bridge.
// The host carries the bridge's messages: it hands `send` to the app and feeds the page's messages to receive().
class ClientApp {
public:
    // `userAgent` names the program in its requests to the service (CurlTransport::Options::userAgent).
    ClientApp(EventLoop& loop, NativeShell& native, std::string userAgent, kit::BridgePage::Sender send);
    ~ClientApp();

    void receive(std::string_view message) { m_page.receive(message); }
    void pageGone() { m_page.disconnected(); }

private:
    std::unique_ptr<AsyncTokenStore> m_tokens;  // the keyring, used on a worker thread of its own
    std::unique_ptr<TokenStore> m_localStore;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<CurlTransport> m_transport;
    std::unique_ptr<ServiceClient> m_client;
    kit::BridgePage m_page;
    std::unique_ptr<kit::Runtime> m_runtime;
};

}
