/*
 * Carries out reads, writes and removals on a TokenStore, either at once in the caller or as jobs
 * whose read results come back through the event loop. BackgroundTokenStore queues the opening of
 * the store first, so later jobs find either an open store or null. WorkerThread runs jobs in the
 * order they were queued, on one thread of its own. What jobs need is held by shared_ptr, so it
 * remains even when the owner is destroyed before they finish.
 */
#include "async_token_store.h"

#include "token_store.h"
#include "ui/loop/event_loop.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace kavrel {
namespace {

// Only the key is logged: values are secrets.
void logRefusedChange(const char* change, const std::string& key) {
    std::fprintf(stderr, "kavrel: %s von „%s“ im Tokenspeicher fehlgeschlagen\n", change, key.c_str());
}

// Works without a queue: read() calls done before it returns. The store is held by reference and
// must outlive this object.
class ImmediateTokenStore final : public AsyncTokenStore {
public:
    explicit ImmediateTokenStore(TokenStore& store) : m_store(store) {}

    void read(const std::string& key, ReadDone done) override { done(m_store.read(key)); }

    void write(const std::string& key, std::string value) override {
        if (!m_store.write(key, value))
            logRefusedChange("Speichern", key);
    }

    void remove(const std::string& key) override {
        if (!m_store.remove(key))
            logRefusedChange("Löschen", key);
    }

private:
    TokenStore& m_store;
};

} // namespace

std::unique_ptr<AsyncTokenStore> makeImmediateTokenStore(TokenStore& store) {
    return std::make_unique<ImmediateTokenStore>(store);
}

// Shared by the owner and the thread, so that a detached thread still has its queue.
struct WorkerThread::Queue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    bool finished = false;
    std::chrono::milliseconds drainTimeout{0};
    std::thread thread;

    static void serve(const std::shared_ptr<Queue>& queue) {
        std::unique_lock lock(queue->mutex);
        for (;;) {
            // Stopping does not discard jobs: the loop is left only when the queue is empty, so
            // those queued before the stop still run.
            queue->changed.wait(lock, [&] { return queue->stopping || !queue->jobs.empty(); });
            if (queue->jobs.empty())
                break;
            auto job = std::move(queue->jobs.front());
            queue->jobs.pop_front();
            // Unlocked while the job runs, so that run() can queue more and the destructor can
            // wait with its timeout. An exception that left the job would end the program, as
            // nothing in the thread function catches it.
            lock.unlock();
            job();
            job = nullptr;  // what the job holds is released outside the lock
            lock.lock();
        }
        queue->finished = true;
        queue->changed.notify_all();
    }
};

WorkerThread::WorkerThread(std::chrono::milliseconds drainTimeout) : m_queue(std::make_shared<Queue>()) {
    m_queue->drainTimeout = drainTimeout;
    // The thread gets its own shared_ptr to the queue, which keeps the queue alive after a detach.
    m_queue->thread = std::thread([queue = m_queue] { Queue::serve(queue); });
}

// Waits at most drainTimeout for the remaining jobs. A thread that is not done by then is detached
// and goes on with the queue it shares.
WorkerThread::~WorkerThread() {
    std::unique_lock lock(m_queue->mutex);
    m_queue->stopping = true;
    m_queue->changed.notify_all();
    bool drained = m_queue->changed.wait_for(lock, m_queue->drainTimeout, [&] { return m_queue->finished; });
    // The handle is moved out of the queue, so whoever drops the last reference, possibly the
    // worker itself, never destroys a joinable std::thread, which would terminate the program.
    std::thread thread = std::move(m_queue->thread);
    lock.unlock();
    if (drained)
        thread.join();
    else
        thread.detach();
}

void WorkerThread::run(std::function<void()> job) {
    std::lock_guard lock(m_queue->mutex);
    m_queue->jobs.push_back(std::move(job));
    m_queue->changed.notify_all();
}

struct BackgroundTokenStore::Shared {
    std::mutex mutex;
    EventLoop* loop = nullptr;  // none once the owner is gone
    Opener open;
    std::unique_ptr<TokenStore> store;  // touched only by jobs, which run one at a time

    // The lock is released on return, so the done callback that follows runs without it and may
    // itself destroy the owner.
    bool ownerAlive() {
        std::lock_guard lock(mutex);
        return loop != nullptr;
    }

    // Posts under the mutex that the owner's destructor takes to clear loop, so the loop cannot be
    // withdrawn between check and post. The owner is checked again when the posted call runs, as
    // it may have gone in between; done is then dropped uncalled.
    void answer(ReadDone done, std::optional<std::string> value, const std::shared_ptr<Shared>& self) {
        std::lock_guard lock(mutex);
        if (loop == nullptr)
            return;
        loop->post([self, done = std::move(done), value = std::move(value)]() mutable {
            if (self->ownerAlive())
                done(std::move(value));
        });
    }
};

BackgroundTokenStore::BackgroundTokenStore(EventLoop& loop, Opener open, std::unique_ptr<JobRunner> runner)
    : m_shared(std::make_shared<Shared>()), m_runner(std::move(runner)) {
    m_shared->loop = &loop;
    m_shared->open = std::move(open);
    m_runner->run([shared = m_shared] {
        try {
            shared->store = shared->open();
        } catch (const std::exception&) {
            // An opener that throws counts like one that returns null: reads then answer nullopt,
            // and writes and removals are logged as failed.
            shared->store.reset();
        }
        if (!shared->store)
            std::fprintf(stderr, "kavrel: kein Tokenspeicher verfügbar\n");
    });
}

BackgroundTokenStore::~BackgroundTokenStore() {
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->loop = nullptr;
    }
    // Comes after loop is cleared, so jobs that still run while the runner shuts down can change
    // the store but post no answers.
    m_runner.reset();
}

// A missing store, or a std::exception from it, gives nullopt, so the caller gets an answer in
// these cases too and cannot tell them from a key without a value.
void BackgroundTokenStore::read(const std::string& key, ReadDone done) {
    m_runner->run([shared = m_shared, key, done = std::move(done)]() mutable {
        std::optional<std::string> value;
        try {
            if (shared->store)
                value = shared->store->read(key);
        } catch (const std::exception&) {
            value.reset();
        }
        shared->answer(std::move(done), std::move(value), shared);
    });
}

void BackgroundTokenStore::write(const std::string& key, std::string value) {
    m_runner->run([shared = m_shared, key, value = std::move(value)] {
        bool written = false;
        try {
            // Without a store the && stops early and the write is logged as failed. The caller is
            // not told, as write() has no callback.
            written = shared->store && shared->store->write(key, value);
        } catch (const std::exception&) {
            written = false;
        }
        if (!written)
            logRefusedChange("Speichern", key);
    });
}

// Queued like the others, so a removal after a write of the same key takes effect in that order
// when the runner keeps to it.
void BackgroundTokenStore::remove(const std::string& key) {
    m_runner->run([shared = m_shared, key] {
        bool removed = false;
        try {
            removed = shared->store && shared->store->remove(key);
        } catch (const std::exception&) {
            removed = false;
        }
        if (!removed)
            logRefusedChange("Löschen", key);
    });
}

} // namespace kavrel
