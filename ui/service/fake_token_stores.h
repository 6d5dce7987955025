#pragma once

#include "async_token_store.h"
#include "token_store.h"

#include <cstddef>
#include <deque>
#include <functional>

namespace kavrel {

// A JobRunner that keeps its jobs until the test runs them: never running them is a keyring that never answers.
class HeldJobs final : public JobRunner {
public:
    void run(std::function<void()> job) override { m_jobs.push_back(std::move(job)); }

    // Runs the held jobs in order, with those they add. Returns how many ran.
    std::size_t runAll();
    std::size_t size() const { return m_jobs.size(); }

private:
    std::deque<std::function<void()>> m_jobs;
};

// A store that refuses every call: by answering "nothing" and "not changed", as the keyring does on an error, or
// by throwing.
class RefusingTokenStore final : public TokenStore {
public:
    explicit RefusingTokenStore(bool throws = false) : m_throws(throws) {}

    std::optional<std::string> read(const std::string& key) override;
    bool write(const std::string& key, const std::string& value) override;
    bool remove(const std::string& key) override;

    int calls() const { return m_calls; }

private:
    void refuse();

    bool m_throws;
    int m_calls = 0;
};

} // namespace kavrel
