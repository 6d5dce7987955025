/*
 * Answers the shell's queries from preset fields and posts each completion to the event loop
 * instead of calling it directly. State and counters change during the call itself, and the answer
 * is captured then too, so changing a field afterwards does not alter an answer already posted.
 */
#include "ui/core/fake_native_shell.h"

#include "ui/loop/event_loop.h"

namespace kavrel {

void FakeNativeShell::appVersion(Completion<std::string> done) {
    m_loop.post([done = std::move(done), answer = version] { done(answer); });
}

void FakeNativeShell::isAutostartEnabled(Completion<bool> done) {
    m_loop.post([done = std::move(done), answer = autostart] { done(answer); });
}

void FakeNativeShell::enableAutostart(Completion<void> done) {
    autostart = true;
    m_loop.post([done = std::move(done)] { done({}); });
}

void FakeNativeShell::disableAutostart(Completion<void> done) {
    autostart = false;
    m_loop.post([done = std::move(done)] { done({}); });
}

void FakeNativeShell::checkForUpdate(Completion<std::optional<UpdateOffer>> done) {
    // The index is taken before the counter moves: with two answers, checks 0, 1 and 2 use index
    // 0, 1 and 1.
    auto index = std::min<std::size_t>(static_cast<std::size_t>(checks), updateAnswers.size() - 1);
    ++checks;
    m_loop.post([done = std::move(done), answer = updateAnswers[index]] { done(answer); });
}

void FakeNativeShell::downloadAndInstallUpdate(const UpdateOffer& offer, Completion<void> done) {
    installed.push_back(offer.version);
    m_loop.post([done = std::move(done), answer = installAnswer] { done(answer); });
}

}
