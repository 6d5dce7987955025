#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/service/result.h"

namespace kavrel {

// A write a view sends to the service, the twin of Loadable: idle, sending, failed with the text to show (the
// service's message or the view's fixed fallback), or done. The view draws its busy button from sending(), its
// error line from error() and its success mark from done(). Writes are numbered like loads: only the answer to
// the latest one changes the state, so the end of an earlier write never clears the mark of a later one.
class Sending {
public:
    enum class State { Idle, Sending, Failed, Done };

    State state() const { return m_state; }
    bool sending() const { return m_state == State::Sending; }
    bool done() const { return m_state == State::Done; }
    const std::optional<std::string>& error() const { return m_error; }

    // Back to idle: forgets a failure or the done mark, as when the user edits the form again. A write under
    // way stays under way.
    void clear() {
        if (m_state != State::Sending) {
            m_state = State::Idle;
            m_error.reset();
        }
    }

    // Forgets a failure, as when the view starts something else that reports into the same error line; a done
    // mark stays.
    void clearError() {
        if (m_state == State::Failed)
            clear();
    }

    // Back to idle, also from a write under way, whose answer then no longer lands (the view shows something else).
    void reset() {
        m_state = State::Idle;
        m_error.reset();
        ++m_latest;
    }

    // A failure found before anything was sent (a field the form refuses): shown like the service's refusal.
    void fail(std::string message) {
        m_state = State::Failed;
        m_error = std::move(message);
    }

    // Starts a write: forgets the last outcome and returns the write's number.
    std::uint64_t begin() {
        m_state = State::Sending;
        m_error.reset();
        return ++m_latest;
    }

    // Takes the outcome of write `number`; ignores it when a later write was begun meanwhile. Whether it landed.
    template <class T>
    bool finish(std::uint64_t number, const Result<T>& result, std::string_view fallback) {
        if (number != m_latest)
            return false;
        if (result) {
            m_state = State::Done;
            m_error.reset();
        } else {
            fail(messageOr(result.error(), fallback));
        }
        return true;
    }

private:
    State m_state = State::Idle;
    std::optional<std::string> m_error;
    std::uint64_t m_latest = 0;
};

}
