#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace kavrel {

// A failed request: the text a view shows, and the HTTP status of a refused answer.
// The status is none for transport failures, unreadable answers and upload failures.
struct ServiceError {
    std::string message;
    std::optional<int> status;

    bool operator==(const ServiceError&) const = default;
};

// The error's message, or the caller's fixed fallback when the failure carries none.
inline std::string messageOr(const ServiceError& error, std::string_view fallback) {
    return error.message.empty() ? std::string(fallback) : error.message;
}

// Either a value or a ServiceError. Expected failures travel as values, never as exceptions.
template <typename T>
class Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(ServiceError error) : m_state(std::in_place_index<1>, std::move(error)) {}

    explicit operator bool() const { return m_state.index() == 0; }
    bool ok() const { return m_state.index() == 0; }

    T& value() & { return std::get<0>(checked()); }
    const T& value() const& { return std::get<0>(checked()); }
    T&& value() && { return std::get<0>(std::move(checked())); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const ServiceError& error() const {
        if (ok())
            throw std::logic_error("Result holds a value, not an error");
        return std::get<1>(m_state);
    }

private:
    std::variant<T, ServiceError>& checked() {
        if (!ok())
            throw std::logic_error("Result holds an error: " + std::get<1>(m_state).message);
        return m_state;
    }
    const std::variant<T, ServiceError>& checked() const {
        if (!ok())
            throw std::logic_error("Result holds an error: " + std::get<1>(m_state).message);
        return m_state;
    }

    std::variant<T, ServiceError> m_state;
};

// Success without a value, or a ServiceError.
template <>
class Result<void> {
public:
    Result() = default;
    Result(ServiceError error) : m_error(std::move(error)) {}

    explicit operator bool() const { return !m_error; }
    bool ok() const { return !m_error; }

    const ServiceError& error() const {
        if (!m_error)
            throw std::logic_error("Result holds no error");
        return *m_error;
    }

private:
    std::optional<ServiceError> m_error;
};

// Called once with the outcome of an asynchronous operation, on the UI loop.
template <typename T>
using Completion = std::function<void(Result<T>)>;

} // namespace kavrel
