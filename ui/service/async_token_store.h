#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kavrel {

class EventLoop;
class TokenStore;

// The token store as the UI loop sees it: reads answer later, writes are queued and not awaited.
// Called on the UI loop.
class AsyncTokenStore {
public:
    using ReadDone = std::function<void(std::optional<std::string>)>;

    virtual ~AsyncTokenStore() = default;

    // `done` runs on the UI loop with the value, or with none when the key is missing or the store refused.
    virtual void read(const std::string& key, ReadDone done) = 0;
    // Changes reach the store in the order they were made. A refused change is logged without its value.
    virtual void write(const std::string& key, std::string value) = 0;
    virtual void remove(const std::string& key) = 0;
};

// A synchronous store behind the asynchronous face: every call happens inside the call, `done` included.
// For stores that never block (memory, tests).
std::unique_ptr<AsyncTokenStore> makeImmediateTokenStore(TokenStore& store);

// Runs jobs one after another, away from the UI loop.
class JobRunner {
public:
    virtual ~JobRunner() = default;
    virtual void run(std::function<void()> job) = 0;
};

// A JobRunner with one thread of its own. Destroying it waits up to `drainTimeout` for the queued jobs (so that a
// token written just before the program ends is kept); a job still running after that, such as a keyring call
// stuck on the bus, is abandoned: the thread is detached together with the jobs' shared state and never keeps
// the process alive, since the program ends without waiting for detached threads.
class WorkerThread final : public JobRunner {
public:
    explicit WorkerThread(std::chrono::milliseconds drainTimeout);
    ~WorkerThread() override;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void run(std::function<void()> job) override;

private:
    struct Queue;
    std::shared_ptr<Queue> m_queue;
};

// A token store used only on a JobRunner: `open` creates it there with the first job (probing the keyring may
// block too), every call after it runs in order behind it, and read answers are posted to `loop`. A store that
// throws counts as refusing. After destruction nothing reaches `loop` any more; queued changes still reach the
// store within the runner's own rules. The loop must outlive this object.
class BackgroundTokenStore final : public AsyncTokenStore {
public:
    using Opener = std::function<std::unique_ptr<TokenStore>()>;

    BackgroundTokenStore(EventLoop& loop, Opener open, std::unique_ptr<JobRunner> runner);
    ~BackgroundTokenStore() override;
    BackgroundTokenStore(const BackgroundTokenStore&) = delete;
    BackgroundTokenStore& operator=(const BackgroundTokenStore&) = delete;

    void read(const std::string& key, ReadDone done) override;
    void write(const std::string& key, std::string value) override;
    void remove(const std::string& key) override;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<JobRunner> m_runner;
};

} // namespace kavrel
