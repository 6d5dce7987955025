/*
 * Picks reload or message from the time since the last reload.
 */
#include "shell/web_process_guard.h"

namespace kavrel {

WebProcessGuard::Reaction WebProcessGuard::processEnded() {
    auto now = m_clock.now();
    // Strictly less: a gap of exactly m_window still reloads.
    if (m_givenUp || (m_lastReload && now - *m_lastReload < m_window)) {
        m_givenUp = true;
        return Reaction::ShowMessage;
    }
    m_lastReload = now;
    return Reaction::Reload;
}

} // namespace kavrel
