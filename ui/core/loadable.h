#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ui/service/result.h"

namespace kavrel {

// A value a view loads from the service: not loaded, loading, loaded, or failed with the text to show (the
// service's message or the view's fixed fallback). Requests are numbered: only the answer to the latest one
// lands, so an answer to filters that are no longer shown never replaces the newer one.
//
// The value is held shared and read-only, so that memoised parts of a render can keep (parts of) it without a
// copy; edit() copies it first when anything else still holds it.
template <class T>
class Loadable {
public:
    // Whether the view keeps showing the last value while the next one loads.
    enum class While { Clear, KeepShown };

    bool loading() const { return m_loading; }
    bool loaded() const { return m_value != nullptr; }
    const T* value() const { return m_value.get(); }
    const T* operator->() const { return m_value.get(); }
    const T& operator*() const { return *m_value; }
    // The value, or an empty one while none is loaded (for what draws the same either way).
    const T& valueOrEmpty() const {
        static const T empty{};
        return m_value ? *m_value : empty;
    }
    // The value, shared: stays valid after the next load.
    std::shared_ptr<const T> shared() const { return m_value; }
    const std::optional<std::string>& error() const { return m_error; }

    // The value to change in place; null when none is loaded.
    T* edit() {
        if (m_value && m_value.use_count() > 1)
            m_value = std::make_shared<T>(*m_value);
        return m_value.get();
    }

    // Sets the value directly, as after a successful load.
    void set(T value) {
        m_value = std::make_shared<T>(std::move(value));
        m_error.reset();
    }

    // Forgets a failure, as when the view starts something else that reports into the same error line.
    void clearError() { m_error.reset(); }

    // Forgets the value and the error; an answer still under way no longer lands.
    void reset() {
        m_value.reset();
        m_error.reset();
        m_loading = false;
        ++m_latest;
    }

    // Starts a request: forgets the error (and the value, unless kept) and returns the request's number.
    std::uint64_t begin(While mode = While::Clear) {
        m_loading = true;
        m_error.reset();
        if (mode == While::Clear)
            m_value.reset();
        return ++m_latest;
    }

    // Takes the answer to request `number`; ignores it when a later request was begun meanwhile. Whether it
    // landed.
    bool finish(std::uint64_t number, Result<T> result, std::string_view fallback) {
        if (number != m_latest)
            return false;
        m_loading = false;
        if (result)
            set(std::move(*result));
        else
            m_error = messageOr(result.error(), fallback);
        return true;
    }

private:
    std::shared_ptr<T> m_value;
    std::optional<std::string> m_error;
    bool m_loading = false;
    std::uint64_t m_latest = 0;
};

}
