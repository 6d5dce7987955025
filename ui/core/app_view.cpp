/*
 * Answers origin and sign-in questions from the client and session, whose full definitions are
 * included here.
 */
#include "ui/core/app_view.h"

#include "ui/service/service_client.h"
#include "ui/service/session.h"

namespace kavrel {

const std::string& AppView::origin() const { return m_context.client.origin(); }

bool AppView::signedIn() const { return m_context.session.accessToken().has_value(); }

}
