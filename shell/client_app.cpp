#include "shell/client_app.h"

#include <chrono>

#include "ui/app/application_root.h"
#include "ui/kit/runtime.h"
#include "ui/service/async_token_store.h"
#include "ui/service/curl_transport.h"
#include "ui/service/key_value_store.h"
#include "ui/service/service_client.h"
#include "ui/service/session.h"
#include "ui/service/token_store.h"

#ifndef KAVREL_WEBSITE
#define KAVREL_WEBSITE "https://kavrel.app"
#endif

namespace kavrel {

namespace {

// How long the end of the program waits for queued keyring changes (a new refresh token) before it leaves a
// keyring that does not answer behind.
constexpr std::chrono::seconds kKeyringDrain{2};

} // namespace

ClientApp::ClientApp(EventLoop& loop, NativeShell& native, std::string userAgent, kit::BridgePage::Sender send)
    // The keyring is probed and used off the UI loop: a prompt or a stuck bus never holds the window.
    : m_tokens(std::make_unique<BackgroundTokenStore>(loop, [] { return makeTokenStore(); },
          std::make_unique<WorkerThread>(kKeyringDrain))),
      m_localStore(makeLocalStore()),
      m_session(std::make_unique<Session>(*m_tokens)),
      m_transport(std::make_unique<CurlTransport>(loop, CurlTransport::Options{.userAgent = std::move(userAgent)})),
      m_client(std::make_unique<ServiceClient>(*m_transport, *m_session)),
      m_page(std::move(send)),
      m_runtime(std::make_unique<kit::Runtime>(loop, m_page)) {
    m_page.connect(*m_runtime);
    m_runtime->mount<ApplicationRoot>(AppContext{*m_session, *m_client, native, *m_localStore, loop.clock(), nullptr, KAVREL_WEBSITE});
}

ClientApp::~ClientApp() {
    // Views first (they may hold requests), then the request layer, then the session, then the keyring.
    m_runtime.reset();
    m_client.reset();
    m_transport.reset();
    m_session.reset();
    m_tokens.reset();
}

}
