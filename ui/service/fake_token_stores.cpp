/*
 * Implements test doubles for the token store: a runner whose jobs wait for the test, and a store
 * that refuses.
 */
#include "fake_token_stores.h"

#include <stdexcept>

namespace kavrel {

std::size_t HeldJobs::runAll() {
    std::size_t ran = 0;
    while (!m_jobs.empty()) {
        // The job leaves the queue before it runs, because it may add further jobs to the same
        // queue.
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        job();
        ++ran;
    }
    return ran;
}

void RefusingTokenStore::refuse() {
    // Counted before the throw, so calls() includes throwing calls.
    ++m_calls;
    if (m_throws)
        throw std::runtime_error("Schlüsselbund verweigert");
}

std::optional<std::string> RefusingTokenStore::read(const std::string&) {
    refuse();
    return std::nullopt;
}

bool RefusingTokenStore::write(const std::string&, const std::string&) {
    refuse();
    return false;
}

bool RefusingTokenStore::remove(const std::string&) {
    refuse();
    return false;
}

} // namespace kavrel
