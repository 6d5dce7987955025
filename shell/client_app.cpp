#include "shell/client_app.h"

#include "ui/app/application_root.h"
#include "ui/kit/runtime.h"
#include "ui/service/curl_transport.h"
#include "ui/service/key_value_store.h"
#include "ui/service/service_client.h"
#include "ui/service/session.h"
#include "ui/service/token_store.h"

#ifndef KAVREL_WEBSITE
#define KAVREL_WEBSITE "https://kavrel.app"
#endif

namespace kavrel {

ClientApp::ClientApp(EventLoop& loop, NativeShell& native, kit::BridgePage::Sender send)
    : m_tokens(makeTokenStore()),
      m_localStore(makeLocalStore()),
      m_session(std::make_unique<Session>(*m_tokens)),
      m_transport(std::make_unique<CurlTransport>(loop)),
      m_client(std::make_unique<ServiceClient>(*m_transport, *m_session)),
      m_page(std::move(send)),
      m_runtime(std::make_unique<kit::Runtime>(loop, m_page)) {
    m_page.connect(*m_runtime);
    m_runtime->mount<ApplicationRoot>(AppContext{*m_session, *m_client, native, *m_localStore, loop.clock(), nullptr, KAVREL_WEBSITE});
}

ClientApp::~ClientApp() {
    // Views first (they may hold requests), then the request layer, then the session.
    m_runtime.reset();
    m_client.reset();
    m_transport.reset();
}

}
