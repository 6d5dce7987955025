/*
 * Checks that a token store used in the background answers late, keeps changes in order and falls
 * silent once its owners are gone. Most tests put a `Session` on a `HeldKeyring`, where jobs run
 * and answers arrive when the test says so, which lets it inspect the moments in between. The last
 * two use a real `WorkerThread`, one with a logging store and one with a store that blocks on a
 * `Gate`. Log and gate are shared pointers, so the test can still look at them after the store is
 * destroyed.
 */
#include "async_token_store.h"
#include "fake_token_stores.h"
#include "session.h"
#include "token_store.h"
#include "ui/loop/manual_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavrel {
namespace {

using namespace std::chrono_literals;

constexpr const char* kKey = Session::kRefreshTokenKey;

// A memory store that writes down every call, shared with the test after the background store owns it.
struct StoreLog {
    // Tests fill and read this directly, which leaves no entry in `calls`.
    MemoryTokenStore values;
    // Writes carry their value, so one comparison covers order and content; keys are not recorded.
    std::vector<std::string> calls;
};

class LoggingTokenStore final : public TokenStore {
public:
    explicit LoggingTokenStore(std::shared_ptr<StoreLog> log) : m_log(std::move(log)) {}

    std::optional<std::string> read(const std::string& key) override {
        m_log->calls.push_back("read");
        return m_log->values.read(key);
    }
    bool write(const std::string& key, const std::string& value) override {
        m_log->calls.push_back("write " + value);
        return m_log->values.write(key, value);
    }
    bool remove(const std::string& key) override {
        m_log->calls.push_back("remove");
        return m_log->values.remove(key);
    }

private:
    std::shared_ptr<StoreLog> m_log;
};

// Puts the test in charge of both hops of an answer: the job that asks the store and the loop task
// that delivers it. `store` is declared last and so destroyed first, while `loop` still exists.
struct HeldKeyring {
    ManualLoop loop;
    std::shared_ptr<StoreLog> log = std::make_shared<StoreLog>();
    // Owned by `store` through its runner, so it must not be used once `store` is reset.
    HeldJobs* jobs = nullptr;
    std::unique_ptr<BackgroundTokenStore> store;

    explicit HeldKeyring(std::function<std::unique_ptr<TokenStore>()> open = {}) {
        auto runner = std::make_unique<HeldJobs>();
        jobs = runner.get();
        if (!open)
            open = [log = log] { return std::make_unique<LoggingTokenStore>(log); };
        store = std::make_unique<BackgroundTokenStore>(loop, std::move(open), std::move(runner));
    }

    // Jobs go first because they post the answers that the loop then delivers. One round completes
    // a load, since both of its reads are queued before anything runs.
    void answer() {
        jobs->runAll();
        loop.runPending();
    }
};

TEST(BackgroundTokenStore, LoadsOnceAndLaterReadsStayInMemory) {
    HeldKeyring keyring;
    keyring.log->values.write(kKey, "r0");
    Session session(*keyring.store);

    int loads = 0;
    session.load([&] { ++loads; });
    EXPECT_FALSE(session.loaded());
    EXPECT_FALSE(session.storedRefreshToken()) << "nothing is known before the store answers";
    EXPECT_EQ(loads, 0);

    keyring.answer();
    EXPECT_EQ(loads, 1);
    ASSERT_TRUE(session.loaded());
    EXPECT_EQ(session.storedRefreshToken(), "r0");
    // Raises `loads` from 1 to 2 without another `answer`, and the log still holds just the two
    // reads of the first load.
    session.load([&] { ++loads; });
    EXPECT_EQ(loads, 2) << "a load after the first one answers at once";
    EXPECT_EQ(session.storedRefreshToken(), "r0");
    EXPECT_EQ(keyring.log->calls, (std::vector<std::string>{"read", "read"})) << "the device tokens, the refresh token";
}

TEST(BackgroundTokenStore, ChangesTakeEffectAtOnceAndReachTheStoreInOrder) {
    HeldKeyring keyring;
    keyring.log->values.write(kKey, "r0");
    Session session(*keyring.store);
    session.load([] { });

    session.storeRefreshToken("r1");
    EXPECT_EQ(session.storedRefreshToken(), "r1");
    session.clear();
    EXPECT_FALSE(session.storedRefreshToken());
    session.storeRefreshToken("r2");
    EXPECT_EQ(session.storedRefreshToken(), "r2");
    EXPECT_TRUE(keyring.log->calls.empty()) << "no store call on the UI loop";

    // The first read answers after the changes were made: it must not bring back the old token.
    keyring.answer();
    EXPECT_TRUE(session.loaded());
    EXPECT_EQ(session.storedRefreshToken(), "r2");
    // The reads were queued first, so the store did answer with r0, yet the session holds r2.
    EXPECT_EQ(keyring.log->calls, (std::vector<std::string>{"read", "read", "write r1", "remove", "write r2"}));
    EXPECT_EQ(keyring.log->values.read(kKey), "r2");
}

TEST(BackgroundTokenStore, ARefusingStoreMeansNoStoredTokenAndChangesStillHoldInMemory) {
    for (bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "throws" : "answers with a refusal");
        // Kept as a raw pointer to ask for `calls` later. The opener hands ownership to the store,
        // so it may run just once, and the pointer is good only while `keyring` lives.
        auto* refusing = new RefusingTokenStore(throws);
        HeldKeyring keyring([refusing] { return std::unique_ptr<TokenStore>(refusing); });
        Session session(*keyring.store);
        bool loaded = false;
        session.load([&] { loaded = true; });
        session.storeRefreshToken("r1");
        keyring.answer();
        EXPECT_TRUE(loaded);
        EXPECT_EQ(session.storedRefreshToken(), "r1");
        session.clear();
        // Runs the queued removal, the fourth call; the first round made the two reads and the
        // write.
        keyring.answer();
        EXPECT_FALSE(session.storedRefreshToken());
        EXPECT_EQ(refusing->calls(), 4) << "two reads, a write and a removal";
    }
}

TEST(BackgroundTokenStore, AStoreThatCannotBeOpenedAnswersWithNothing) {
    // The return type is spelled out because a body that only throws would deduce void. The reads
    // queued behind the failed opening must still be answered for `loaded` to become true.
    HeldKeyring keyring([]() -> std::unique_ptr<TokenStore> { throw std::runtime_error("kein Bus"); });
    Session session(*keyring.store);
    bool loaded = false;
    session.load([&] { loaded = true; });
    session.storeRefreshToken("r1");
    keyring.answer();
    EXPECT_TRUE(loaded);
    EXPECT_EQ(session.storedRefreshToken(), "r1");
}

TEST(BackgroundTokenStore, NoAnswerReachesTheLoopOnceTheOwnersAreGone) {
    HeldKeyring keyring;
    bool called = false;
    {
        Session session(*keyring.store);
        session.load([&] { called = true; });
        keyring.jobs->runAll();  // the answer is posted ...
    }                            // ... and the session is gone before it runs
    keyring.loop.runPending();
    // Asks without a session, so only the end of the store itself can hold this answer back.
    keyring.store->read(kKey, [&](std::optional<std::string>) { called = true; });
    keyring.jobs->runAll();  // posted while the store lives ...
    keyring.store.reset();   // ... which is gone before the answer runs
    keyring.loop.runPending();
    EXPECT_FALSE(called);
}

// A store on a real worker thread whose calls wait until the test opens the gate: a keyring stuck on the bus.
struct Gate {
    // Guards `open`, `entered` and `done`, which the test and the worker both use.
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int entered = 0;
    std::vector<std::string> done;

    // `condition` runs with the mutex held, so it may read the fields directly but must not lock
    // again. The wait has no time limit.
    void waitFor(const std::function<bool()>& condition) {
        std::unique_lock lock(mutex);
        changed.wait(lock, condition);
    }
};

class GatedTokenStore final : public TokenStore {
public:
    explicit GatedTokenStore(std::shared_ptr<Gate> gate) : m_gate(std::move(gate)) {}

    std::optional<std::string> read(const std::string&) override {
        pass("read");
        return std::nullopt;
    }
    bool write(const std::string&, const std::string& value) override {
        pass("write " + value);
        return true;
    }
    bool remove(const std::string&) override {
        pass("remove");
        return true;
    }

private:
    // Counts a call in `entered` before it blocks and lists it in `done` after the gate opens, so
    // a test can tell a stuck call from a finished one. Waiting releases the mutex, which lets the
    // test open the gate; later calls then pass straight through.
    void pass(const std::string& call) {
        std::unique_lock lock(m_gate->mutex);
        ++m_gate->entered;
        m_gate->changed.notify_all();
        m_gate->changed.wait(lock, [this] { return m_gate->open; });
        m_gate->done.push_back(call);
        m_gate->changed.notify_all();
    }

    // Shared so that a worker left behind still has its gate.
    std::shared_ptr<Gate> m_gate;
};

TEST(BackgroundTokenStore, OnAWorkerThreadTheTokenIsLoadedAndAChangeIsKeptAtTheEnd) {
    ManualLoop loop;
    auto log = std::make_shared<StoreLog>();
    // Filled before the worker exists and read again after the store is destroyed, because the log
    // has no lock.
    log->values.write(kKey, "r0");
    auto store = std::make_unique<BackgroundTokenStore>(loop,
        [log] { return std::make_unique<LoggingTokenStore>(log); }, std::make_unique<WorkerThread>(10s));
    auto session = std::make_unique<Session>(*store);
    session->load([] { });
    ASSERT_TRUE(loop.runUntil([&] { return session->loaded(); }, 10s));
    EXPECT_EQ(session->storedRefreshToken(), "r0");

    session->storeRefreshToken("r1");
    session.reset();
    store.reset();  // waits for the queued change
    EXPECT_EQ(log->values.read(kKey), "r1");
}

TEST(BackgroundTokenStore, DestroyingItWhileTheStoreHangsLeavesTheCallBehind) {
    ManualLoop loop;
    auto gate = std::make_shared<Gate>();
    // With a drain time of 0 ms the destructor gives up on the hanging read instead of waiting for
    // the gate.
    auto store = std::make_unique<BackgroundTokenStore>(loop,
        [gate] { return std::make_unique<GatedTokenStore>(gate); }, std::make_unique<WorkerThread>(0ms));
    auto session = std::make_unique<Session>(*store);
    bool loaded = false;
    session->load([&] { loaded = true; });
    session->storeRefreshToken("r1");
    // Without this wait the store could be destroyed before the worker is inside a call, and
    // nothing would hang.
    gate->waitFor([&] { return gate->entered == 1; });

    // Returns with the read still hanging: the worker is left behind with its queue.
    session.reset();
    store.reset();

    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
        gate->changed.notify_all();
    }
    gate->waitFor([&] { return gate->done.size() == 3; });
    EXPECT_EQ(gate->done, (std::vector<std::string>{"read", "read", "write r1"})) << "the queued change still lands";
    // Both reads returned before the write began, so an answer that was going to be posted would
    // be in the loop by now.
    EXPECT_EQ(loop.runPending(), 0u) << "the late answer is not posted";
    EXPECT_FALSE(loaded);
}

} // namespace
} // namespace kavrel
