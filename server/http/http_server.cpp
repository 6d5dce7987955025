#include "server/http/http_server.h"

#include "common/text_rules.h"
#include "server/common/log.h"
#include "server/common/storage_full.h"
#include "server/http/answer.h"
#include "server/http/fair_queue.h"
#include "server/http/http_request.h"
#include "server/http/router.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/file_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <openssl/ssl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <unordered_map>

namespace kavrel::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr const char* kTextHeadersTooLarge = "Kopfzeilen zu groß";
constexpr const char* kTextRequestTimeout = "Die Anfrage kam nicht rechtzeitig an";
constexpr const char* kTextBusy = "Der Dienst ist gerade ausgelastet. Bitte gleich erneut versuchen.";
constexpr const char* kTextCompressedBody = "Komprimierte Anfragen werden nicht angenommen";

// The completion token of every awaited operation: failures land in `error` instead of throwing.
auto into(beast::error_code& error) {
    return asio::redirect_error(asio::use_awaitable, error);
}
// What a connection holds while it waits for its next request.
constexpr std::size_t kIdleReadBytes = 512;
// After a refusal what the client still sends is read and dropped for a moment (up to a little
// more than a whole body), so that closing does not reset the connection before the client has
// read the refusal.
constexpr std::size_t kDrainBytes = 8 * 1024 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(2);
// What every body may hold before more memory is granted to it as its bytes arrive: most bodies are smaller.
constexpr std::size_t kFirstBodyBytes = 64 * 1024;
// Answers this small go out whatever the answer budget says: the socket takes them whole at once.
constexpr std::size_t kSmallAnswerBytes = 16 * 1024;
// Connections over the limits get their 503 from at most this many refusals at a time; beyond
// that they are closed without a word.
constexpr std::size_t kMaxRefusalsInFlight = 256;
// Beast keeps a header field in at most 64 KB; the header limit stays below that, so that a longer
// field is refused as too large instead of failing inside the parser.
constexpr std::size_t kLargestHeaderBytes = 60 * 1024;

template <typename Stream>
constexpr bool kIsTls = !std::is_same_v<Stream, beast::tcp_stream>;

using TlsStream = asio::ssl::stream<beast::tcp_stream>;

std::optional<Method> methodOf(http::verb verb) {
    switch (verb) {
    case http::verb::get:
    case http::verb::head:
        return Method::Get;
    case http::verb::post:
        return Method::Post;
    case http::verb::put:
        return Method::Put;
    case http::verb::patch:
        return Method::Patch;
    case http::verb::delete_:
        return Method::Delete;
    default:
        return std::nullopt;
    }
}

bool equalsIgnoringCase(std::string_view left, std::string_view right) {
    return beast::iequals(left, right);
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// The address a reverse proxy appended last to X-Forwarded-For; the others were named by the
// client itself and prove nothing.
std::string forwardedAddress(std::string_view header) {
    const auto comma = header.rfind(',');
    return trimmed(comma == std::string_view::npos ? header : header.substr(comma + 1));
}

std::string addressText(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

// Refusals are made by functions: a braced list of texts inside a co_await expression trips
// up GCC 12.
ApiError busy() {
    return ApiError{503, {kTextBusy}};
}

ApiError headersTooLarge() {
    return ApiError{431, {kTextHeadersTooLarge}};
}

ApiError compressedBody() {
    return ApiError{415, {kTextCompressedBody}};
}

ApiError methodNotAllowed() {
    return ApiError{405, {kTextMethodNotAllowed}};
}

ApiError requestTimeout() {
    return ApiError{408, {kTextRequestTimeout}};
}

// One count of open connections in all and per address; a Slot gives its place back when it ends.
class ConnectionCounts {
public:
    class Slot {
    public:
        Slot(ConnectionCounts& counts, std::string address) : m_counts(&counts), m_address(std::move(address)) {}
        Slot(Slot&& other) noexcept
            : m_counts(std::exchange(other.m_counts, nullptr)), m_address(std::move(other.m_address)) {}
        Slot& operator=(Slot&&) = delete;
        ~Slot() {
            if (m_counts)
                m_counts->release(m_address);
        }

    private:
        ConnectionCounts* m_counts;
        std::string m_address;
    };

    // None when the connection would pass a limit; a per-address limit of 0 means none.
    std::optional<Slot> tryTake(const std::string& address, std::size_t maxTotal, std::size_t maxPerAddress) {
        std::lock_guard lock(m_mutex);
        if (m_total >= maxTotal)
            return std::nullopt;
        const auto found = m_perAddress.find(address);
        if (maxPerAddress > 0 && found != m_perAddress.end() && found->second >= maxPerAddress)
            return std::nullopt;
        ++m_perAddress[address];
        ++m_total;
        return Slot(*this, address);
    }

    std::size_t total() const {
        std::lock_guard lock(m_mutex);
        return m_total;
    }

private:
    void release(const std::string& address) {
        std::lock_guard lock(m_mutex);
        --m_total;
        const auto found = m_perAddress.find(address);
        if (found != m_perAddress.end() && --found->second == 0)
            m_perAddress.erase(found);
    }

    mutable std::mutex m_mutex;
    std::size_t m_total = 0;
    std::unordered_map<std::string, std::size_t> m_perAddress;
};

// Memory promised to request bodies being received or to answers waiting for their client to read them: in
// all, and for each address group a share that no one client can pass. A Grant holds one body's or answer's
// bytes and gives them back when it ends.
class MemoryBudget {
public:
    class Grant {
    public:
        Grant() = default;
        Grant(MemoryBudget& budget, std::string address) : m_budget(&budget), m_address(std::move(address)) {}
        Grant(Grant&& other) noexcept
            : m_budget(std::exchange(other.m_budget, nullptr)), m_address(std::move(other.m_address)),
              m_bytes(std::exchange(other.m_bytes, 0)) {}
        Grant& operator=(Grant&& other) noexcept {
            std::swap(m_budget, other.m_budget);
            std::swap(m_address, other.m_address);
            std::swap(m_bytes, other.m_bytes);
            return *this;
        }
        ~Grant() {
            if (m_budget && m_bytes > 0)
                m_budget->giveBack(m_address, m_bytes);
        }

        // Raises the grant to `bytes`; false, and the grant as it was, when that would pass the total or the
        // address's share.
        bool growTo(std::size_t bytes) {
            if (!m_budget || bytes <= m_bytes)
                return m_budget != nullptr;
            if (!m_budget->take(m_address, bytes - m_bytes))
                return false;
            m_bytes = bytes;
            return true;
        }

    private:
        MemoryBudget* m_budget = nullptr;
        std::string m_address;
        std::size_t m_bytes = 0;
    };

    MemoryBudget(std::size_t total, std::size_t perAddress) : m_total(total), m_perAddress(perAddress) {}

    // An empty grant for a client of the address group.
    Grant open(std::string address) { return Grant(*this, std::move(address)); }

private:
    bool take(const std::string& address, std::size_t bytes) {
        std::lock_guard lock(m_mutex);
        if (bytes > m_total - m_taken)
            return false;
        auto& ofAddress = m_takenPerAddress[address];
        if (bytes > m_perAddress - std::min(ofAddress, m_perAddress)) {
            if (ofAddress == 0)
                m_takenPerAddress.erase(address);
            return false;
        }
        ofAddress += bytes;
        m_taken += bytes;
        return true;
    }

    void giveBack(const std::string& address, std::size_t bytes) {
        std::lock_guard lock(m_mutex);
        m_taken -= bytes;
        const auto found = m_takenPerAddress.find(address);
        if (found != m_takenPerAddress.end() && (found->second -= bytes) == 0)
            m_takenPerAddress.erase(found);
    }

    const std::size_t m_total;
    const std::size_t m_perAddress;
    std::mutex m_mutex;
    std::size_t m_taken = 0;
    std::unordered_map<std::string, std::size_t> m_takenPerAddress;
};

// A request body kept as text that grows with the bytes that arrive. Beast's own string body reserves the
// declared length at once, so that memory would follow what a client claims instead of what it has sent; the
// reading loop reserves this one's storage step by step, as its memory is granted.
struct ArrivingBody {
    using value_type = std::string;

    static std::uint64_t size(const value_type& body) { return body.size(); }

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type& body) : m_body(body) {}

        void init(const boost::optional<std::uint64_t>&, beast::error_code& error) { error = {}; }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, beast::error_code& error) {
            for (const auto piece : beast::buffers_range_ref(buffers))
                m_body.append(static_cast<const char*>(piece.data()), piece.size());
            error = {};
            return beast::buffer_bytes(buffers);
        }

        void finish(beast::error_code& error) { error = {}; }

    private:
        value_type& m_body;
    };
};

// A thread pool that takes at most threads + queue jobs at a time.
class BoundedPool {
public:
    BoundedPool(std::size_t threads, std::size_t queue)
        : m_pool(std::max<std::size_t>(threads, 1)), m_capacity(std::max<std::size_t>(threads, 1) + queue) {}

    class Ticket {
    public:
        explicit Ticket(BoundedPool& pool) : m_pool(&pool) {}
        Ticket(Ticket&& other) noexcept : m_pool(std::exchange(other.m_pool, nullptr)) {}
        Ticket& operator=(Ticket&&) = delete;
        ~Ticket() {
            if (m_pool)
                --m_pool->m_taken;
        }

    private:
        BoundedPool* m_pool;
    };

    std::optional<Ticket> tryTake() {
        if (m_taken.fetch_add(1) >= m_capacity) {
            --m_taken;
            return std::nullopt;
        }
        return Ticket(*this);
    }

    asio::thread_pool& pool() { return m_pool; }

private:
    asio::thread_pool m_pool;
    std::size_t m_capacity;
    std::atomic<std::size_t> m_taken{0};
};

// What stop() needs of an open connection: its strand and a way to close it while it waits idle.
struct Connection {
    asio::any_io_executor executor;
    std::function<void()> close; // runs on executor
    bool idle = true;            // touched only on executor
};

// Password hashing and image decoding run below the other threads' priority: a flood of sign-ins or
// uploads then takes only the time the rest of the service leaves.
void yieldToOtherWork() {
    thread_local bool lowered = false;
    if (!lowered) {
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
        lowered = true;
    }
}

// A thread pool whose waiting jobs take turns by lane (FairQueue) instead of by arrival: a refused place is
// refused at once, before anything runs.
class FairPool {
public:
    FairPool(std::size_t threads, FairQueue::Bounds bounds)
        : m_pool(std::max<std::size_t>(threads, 1)), m_queue(bounds) {}

    // Runs `job` on one of the pool's threads when its lane's turn comes and resumes the caller with its answer;
    // none when the lane or its class is full. `job` must not throw.
    asio::awaitable<std::optional<Answer>> run(QueueLane lane, std::function<Answer()> job) {
        return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::optional<Answer>)>(
            [this, lane = std::move(lane), job = std::move(job)](auto handler) mutable {
                // The job must be copyable to wait in the queue; the awaiting coroutine's handler is not.
                using Handler = decltype(handler);
                auto waiting = std::make_shared<Handler>(std::move(handler));
                const auto resume = [waiting](std::optional<Answer> answer) {
                    asio::post(asio::get_associated_executor(*waiting),
                        [waiting, answer = std::move(answer)]() mutable { std::move(*waiting)(std::move(answer)); });
                };
                if (!push(lane, [resume, job = std::move(job)] { resume(job()); }))
                    resume(std::nullopt);
            },
            asio::use_awaitable);
    }

    asio::thread_pool& pool() { return m_pool; }

private:
    bool push(const QueueLane& lane, FairQueue::Job job) {
        {
            std::lock_guard lock(m_mutex);
            if (!m_queue.tryPush(lane, std::move(job)))
                return false;
        }
        // One turn for each job that waits: the turn takes whichever job is next, not necessarily this one.
        asio::post(m_pool, [this] {
            std::optional<FairQueue::Job> next;
            {
                std::lock_guard lock(m_mutex);
                next = m_queue.pop();
            }
            if (next)
                (*next)();
        });
        return true;
    }

    asio::thread_pool m_pool;
    std::mutex m_mutex;
    FairQueue m_queue;
};

// The time a request may take to arrive. The stream's own expiry closes the socket, which leaves no way to
// answer; this only cancels the pending read, so that the client still gets its 408. Lives on the
// connection's strand, as its socket does.
class RequestDeadline {
public:
    explicit RequestDeadline(tcp::socket& socket)
        : m_socket(socket), m_timer(socket.get_executor()), m_state(std::make_shared<State>()) {}
    RequestDeadline(const RequestDeadline&) = delete;
    RequestDeadline& operator=(const RequestDeadline&) = delete;
    ~RequestDeadline() { m_state->alive = false; }

    void start(std::chrono::seconds limit) {
        m_state->expired = false;
        m_timer.expires_after(limit);
        // A wait that fired just before the deadline was stopped, started anew or ended finds another
        // round or no deadline at all, and leaves the socket alone.
        m_timer.async_wait([state = m_state, round = ++m_state->round, &socket = m_socket](
                               const beast::error_code& error) {
            if (error || !state->alive || state->round != round)
                return;
            state->expired = true;
            beast::error_code ignored;
            socket.cancel(ignored);
        });
    }
    void stop() {
        ++m_state->round;
        m_timer.cancel();
    }
    bool expired() const { return m_state->expired; }

private:
    struct State {
        bool alive = true;
        bool expired = false;
        std::uint64_t round = 0;
    };
    tcp::socket& m_socket;
    asio::steady_timer m_timer;
    std::shared_ptr<State> m_state;
};

// Runs its action when the scope ends, however it ends.
class OnExit {
public:
    explicit OnExit(std::function<void()> action) : m_action(std::move(action)) {}
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;
    ~OnExit() { m_action(); }

private:
    std::function<void()> m_action;
};

// What `work` answers; an exception it throws becomes the refusal that fits, logged with the request's path.
Answer runGuarded(const std::string& path, const std::function<Answer()>& work) {
    try {
        return work();
    } catch (const std::exception& error) {
        if (isStorageFull(error)) {
            logLine("error: storage full: " + escapeForLog(path) + ": " + escapeForLog(error.what()));
            return ApiError{507, {kTextStorageFull}};
        }
        logLine("error: " + escapeForLog(path) + ": " + escapeForLog(error.what()));
    } catch (...) {
        logLine("error: " + escapeForLog(path) + ": unknown exception");
    }
    return ApiError::internal();
}

Answer runHandler(const Router::Match& match, const HttpRequest& request) {
    return runGuarded(request.path, [&] {
        RequestContext context(request, match.params);
        return (*match.handler)(context);
    });
}

// The TLS 1.2 suites offered, strongest first: forward-secret key exchange, AEAD ciphers.
constexpr const char* kTls12Suites =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:"
    "ECDHE-RSA-CHACHA20-POLY1305:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256";

// Whether the decoded path and every name and value of the query are UTF-8.
bool addressIsUtf8(const HttpRequest& request) {
    if (!isValidUtf8(request.path))
        return false;
    return std::all_of(request.query.begin(), request.query.end(),
        [](const auto& pair) { return isValidUtf8(pair.first) && isValidUtf8(pair.second); });
}

// Every answer is read as the type it names: a browser may not guess HTML or script into an answer.
template <typename Fields>
void setTypeHeaders(Fields& fields, std::string_view contentType) {
    fields.set(http::field::content_type, contentType);
    fields.set("X-Content-Type-Options", "nosniff");
}

template <typename Fields>
void setAnswerHeaders(Fields& fields, const Answer& answer) {
    for (const auto& [name, value] : answer.headers())
        fields.set(name, value);
    setTypeHeaders(fields, answer.contentType());
}

} // namespace

struct HttpServer::Impl {
    Impl(const Router& routes, HttpSettings httpSettings)
        : router(routes),
          settings(withSaneBounds(std::move(httpSettings))),
          bodyBudget(this->settings.bodyMemoryBytes, this->settings.bodyMemoryPerAddressBytes),
          answerBudget(this->settings.answerMemoryBytes, this->settings.answerMemoryPerAddressBytes),
          ioContext(static_cast<int>(this->settings.ioThreads)),
          acceptor(asio::make_strand(ioContext)),
          graceTimer(asio::make_strand(ioContext)),
          workers(this->settings.workerThreads, this->settings.workerQueue),
          passwordChecks(this->settings.passwordThreads,
              // As on the other pools, the threads' own jobs come on top of the queue: each takes its place
              // until a thread takes it up.
              FairQueue::Bounds{std::max<std::size_t>(this->settings.passwordLaneQueue, 1),
                  std::max<std::size_t>(this->settings.passwordThreads, 1) + this->settings.passwordQueue}),
          imageWork(this->settings.imageThreads, this->settings.imageQueue),
          outsideCalls(this->settings.outsideCallThreads, this->settings.outsideCallQueue) {}

    static HttpSettings withSaneBounds(HttpSettings settings) {
        settings.maxHeaderBytes = std::clamp(settings.maxHeaderBytes, kIdleReadBytes, kLargestHeaderBytes);
        settings.ioThreads = std::max<std::size_t>(settings.ioThreads, 1);
        // One client may always send one whole body, and never more than all may.
        settings.bodyMemoryPerAddressBytes = std::clamp(settings.bodyMemoryPerAddressBytes,
            std::min(settings.maxBodyBytes, settings.bodyMemoryBytes), settings.bodyMemoryBytes);
        settings.answerMemoryPerAddressBytes = std::min(settings.answerMemoryPerAddressBytes, settings.answerMemoryBytes);
        return settings;
    }

    // Runs the I/O loop on this thread. A failure that escapes a connection's handling is logged
    // and the loop goes on serving the others.
    void runLoop() {
        while (true) {
            try {
                ioContext.run();
                return;
            } catch (const std::exception& error) {
                logLine("error: the HTTP loop caught an exception: " + escapeForLog(error.what()));
            } catch (...) {
                logLine("error: the HTTP loop caught an unknown exception");
            }
        }
    }

    void loadTls() {
        if (settings.tlsCertificate.empty() && settings.tlsKey.empty())
            return;
        if (settings.tlsCertificate.empty() || settings.tlsKey.empty())
            throw std::runtime_error("TLS needs both a certificate and a key");
        tls.emplace(asio::ssl::context::tls_server);
        tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2
            | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1
            | asio::ssl::context::single_dh_use);
        // TLS 1.2 only with ephemeral key exchange and authenticated encryption, as TLS 1.3 has it: a key
        // that leaks later opens no recorded session.
        if (SSL_CTX_set_cipher_list(tls->native_handle(), kTls12Suites) != 1)
            throw std::runtime_error("the TLS library knows none of the TLS 1.2 suites");
        // Idle connections give their read and write buffers back.
        SSL_CTX_set_mode(tls->native_handle(), SSL_MODE_RELEASE_BUFFERS);
        beast::error_code error;
        tls->use_certificate_chain_file(settings.tlsCertificate.string(), error);
        if (!error)
            tls->use_private_key_file(settings.tlsKey.string(), asio::ssl::context::pem, error);
        if (error)
            throw std::runtime_error("cannot load the TLS certificate or key: " + error.message());
    }

    asio::awaitable<void> acceptLoop() {
        asio::steady_timer pause(acceptor.get_executor());
        while (!stopping) {
            beast::error_code error;
            auto socket = co_await acceptor.async_accept(asio::make_strand(ioContext), into(error));
            if (stopping || error == asio::error::operation_aborted)
                break;
            if (error) {
                // Out of descriptors or memory: wait a moment instead of spinning.
                pause.expires_after(std::chrono::milliseconds(50));
                co_await pause.async_wait(into(error));
                continue;
            }
            admit(std::move(socket));
        }
    }

    void admit(tcp::socket socket) {
        beast::error_code error;
        const auto peer = socket.remote_endpoint(error);
        if (error)
            return;
        socket.set_option(tcp::no_delay(true), error);
        auto address = addressText(peer.address());
        auto slot = connections.tryTake(addressGroup(address), connectionCap,
            settings.trustProxy ? 0 : settings.maxConnectionsPerAddress);
        const auto executor = socket.get_executor();
        if (!slot) {
            if (refusalsInFlight.fetch_add(1) >= kMaxRefusalsInFlight) {
                --refusalsInFlight;
                return; // the socket closes here
            }
            asio::co_spawn(executor, refuseConnection(beast::tcp_stream(std::move(socket))), asio::detached);
            return;
        }
        asio::co_spawn(executor, connection(std::move(socket), std::move(address), std::move(*slot)),
            [](std::exception_ptr failure) {
                if (!failure)
                    return;
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& exception) {
                    logLine("error: connection ended by an exception: " + escapeForLog(exception.what()));
                } catch (...) {
                    logLine("error: connection ended by an unknown exception");
                }
            });
    }

    asio::awaitable<void> refuseConnection(beast::tcp_stream stream) {
        stream.expires_after(std::chrono::seconds(2));
        co_await writeRefusal(stream, busy(), 11);
        co_await closeAfterRefusal(stream);
        --refusalsInFlight;
    }

    // The slot holds the connection's place in the counts until the connection ends.
    asio::awaitable<void> connection(tcp::socket socket, std::string peerAddress,
        [[maybe_unused]] ConnectionCounts::Slot slot) {
        if (tls) {
            TlsStream stream(beast::tcp_stream(std::move(socket)), *tls);
            stream.next_layer().expires_after(std::chrono::seconds(settings.requestTimeoutSeconds));
            beast::error_code error;
            co_await stream.async_handshake(asio::ssl::stream_base::server, into(error));
            if (error)
                co_return;
            co_await serve(stream, peerAddress);
        } else {
            beast::tcp_stream stream(std::move(socket));
            co_await serve(stream, peerAddress);
        }
    }

    // Registers the connection for stop() while it lives.
    template <typename Stream>
    std::shared_ptr<Connection> enlist(Stream& stream) {
        auto entry = std::make_shared<Connection>();
        entry->executor = beast::get_lowest_layer(stream).get_executor();
        entry->close = [&stream] { beast::get_lowest_layer(stream).close(); };
        std::lock_guard lock(registryMutex);
        registry.insert(entry);
        return entry;
    }

    void delist(const std::shared_ptr<Connection>& entry) {
        bool lastOne = false;
        {
            std::lock_guard lock(registryMutex);
            registry.erase(entry);
            lastOne = registry.empty();
        }
        if (lastOne && stopping && !destroying)
            asio::post(graceTimer.get_executor(), [this] { graceTimer.cancel(); });
    }

    template <typename Stream>
    asio::awaitable<void> serve(Stream& stream, const std::string& peerAddress) {
        const auto entry = enlist(stream);
        const OnExit delisted([this, entry] { delist(entry); });

        auto& socketStream = beast::get_lowest_layer(stream);
        // The buffer must hold a whole header before it is parsed: its size is what caps a header.
        beast::flat_buffer buffer(settings.maxHeaderBytes);
        RequestDeadline deadline(socketStream.socket());
        // The stream's expiry stays as a backstop behind the deadline, for a client that does not read the 408.
        const auto requestTime = std::chrono::seconds(settings.requestTimeoutSeconds);
        const auto readError = [&deadline](const beast::error_code& failure) {
            return deadline.expired() ? beast::error_code(beast::error::timeout) : failure;
        };
        std::size_t served = 0;
        beast::error_code error;
        while (!stopping) {
            entry->idle = true;
            if (buffer.size() == 0) {
                buffer.shrink_to_fit();
                socketStream.expires_after(std::chrono::seconds(settings.idleTimeoutSeconds));
                const auto count = co_await stream.async_read_some(buffer.prepare(kIdleReadBytes), into(error));
                if (error)
                    co_return; // idle too long, gone, or closed by stop()
                buffer.commit(count);
            }
            entry->idle = false;
            socketStream.expires_after(requestTime + kDrainTime);
            deadline.start(requestTime);

            http::request_parser<ArrivingBody> parser;
            parser.header_limit(static_cast<std::uint32_t>(settings.maxHeaderBytes));
            parser.body_limit(settings.maxBodyBytes);
            co_await http::async_read_header(stream, buffer, parser, into(error));
            if (error) {
                if (auto refusal = refusalForReadError(readError(error)))
                    co_await refuseAndClose(stream, *refusal, 11);
                co_return;
            }
            const auto& header = parser.get().base();
            const unsigned version = header.version();

            if (static_cast<std::size_t>(std::distance(header.begin(), header.end())) > settings.maxHeaderFields) {
                co_await refuseAndClose(stream, headersTooLarge(), version);
                co_return;
            }
            if (const auto encoding = header[http::field::content_encoding];
                !encoding.empty() && !equalsIgnoringCase(encoding, "identity")) {
                co_await refuseAndClose(stream, compressedBody(), version);
                co_return;
            }
            const auto client = clientAddress(header, peerAddress);
            auto bodyGrant = bodyBudget.open(addressGroup(client));
            if (!parser.is_done()) {
                const auto length = parser.content_length();
                if (length && *length > settings.maxBodyBytes) {
                    co_await refuseAndClose(stream, ApiError::payloadTooLarge(), version);
                    co_return;
                }
                const auto limit = length ? static_cast<std::size_t>(*length) : settings.maxBodyBytes;
                if (!bodyGrant.growTo(std::min(limit, kFirstBodyBytes))) {
                    co_await refuseAndClose(stream, busy(), version);
                    co_return;
                }
                if (equalsIgnoringCase(header[http::field::expect], "100-continue")) {
                    http::response<http::empty_body> goOn{http::status::continue_, version};
                    co_await http::async_write(stream, goOn, into(error));
                    if (error)
                        co_return;
                }
                auto& body = parser.get().body();
                body.reserve(std::min(limit, kFirstBodyBytes));
                while (!parser.is_done()) {
                    // Before each read the body has room for what one read can bring: storage doubles up to the
                    // limit, and only as far as its memory is granted.
                    const auto piece = buffer.max_size();
                    if (body.size() + piece > body.capacity()) {
                        const auto room = std::min(limit, std::max(2 * body.capacity(), body.size() + piece));
                        if (!bodyGrant.growTo(room)) {
                            // What arrived is dropped now, and its memory with it, not after the refusal's drain time.
                            std::string().swap(body);
                            bodyGrant = {};
                            co_await refuseAndClose(stream, busy(), version);
                            co_return;
                        }
                        body.reserve(room);
                    }
                    co_await http::async_read_some(stream, buffer, parser, into(error));
                    if (error) {
                        std::string().swap(body);
                        bodyGrant = {};
                        if (auto refusal = refusalForReadError(readError(error)))
                            co_await refuseAndClose(stream, *refusal, version);
                        co_return;
                    }
                }
            }

            deadline.stop();
            auto message = parser.release();
            const bool headOnly = message.method() == http::verb::head;
            const bool keepAlive = message.keep_alive() && !stopping && ++served < settings.keepAliveMaxRequests;
            auto answerGrant = answerBudget.open(addressGroup(client));
            auto answer = co_await answerFor(std::move(message), client, answerGrant);
            bodyGrant = {};

            socketStream.expires_after(std::chrono::seconds(settings.requestTimeoutSeconds));
            const bool written = co_await writeAnswer(stream, std::move(answer), version, keepAlive, headOnly);
            answerGrant = {};
            if (!written || !keepAlive)
                break;
        }
        co_await closeGracefully(stream);
    }

    static std::optional<ApiError> refusalForReadError(const beast::error_code& error) {
        if (error == http::error::body_limit)
            return ApiError::payloadTooLarge();
        if (error == http::error::header_limit || error == http::error::buffer_overflow)
            return headersTooLarge();
        if (error == beast::error::timeout)
            return requestTimeout();
        if (error == http::error::end_of_stream || error == http::error::partial_message
            || error.category() != http::make_error_code(http::error::bad_method).category())
            return std::nullopt; // the client went away
        return ApiError::badRequest(kTextBadRequest);
    }

    // The pool of every kind of work but password checks, which wait in passwordChecks' lanes.
    BoundedPool& poolFor(Work work) {
        switch (work) {
        case Work::PasswordCheck:
            break;
        case Work::Images:
            return imageWork;
        case Work::OutsideCalls:
            return outsideCalls;
        case Work::Ordinary:
            break;
        }
        return workers;
    }

    // The client's address: the connection's, or behind a trusted proxy the one the proxy appended last.
    template <typename Header>
    std::string clientAddress(const Header& header, const std::string& peerAddress) const {
        if (settings.trustProxy) {
            if (auto forwarded = forwardedAddress(header["X-Forwarded-For"]); !forwarded.empty())
                return forwarded;
        }
        return peerAddress;
    }

    // An answer is held until its client has read it: beyond what the socket takes at once, that is memory a
    // client that does not read keeps. It is granted as soon as the answer is made, on the worker: past the
    // client's share the answer is dropped there and a short 503 goes instead.
    Answer withinAnswerBudget(Answer answer, MemoryBudget::Grant& grant) {
        if (answer.body().size() <= kSmallAnswerBytes || grant.growTo(answer.body().size()))
            return answer;
        return Answer(busy()).withHeader("Retry-After", "1");
    }

    asio::awaitable<Answer> answerFor(http::request<ArrivingBody> message, const std::string& client,
        MemoryBudget::Grant& answerGrant) {
        const auto method = methodOf(message.method());
        if (!method)
            co_return Answer(methodNotAllowed());
        HttpRequest request;
        request.method = *method;
        splitTarget(message.target(), request.path, request.query);
        // Handlers, the database and outside catalogues take text as UTF-8; what is not is refused here.
        if (!addressIsUtf8(request))
            co_return Answer(ApiError::badRequest(kTextMalformedAddress));
        for (const auto& field : message)
            request.headers.emplace_back(field.name_string(), field.value());
        request.body = std::move(message.body());
        request.remoteAddress = client;

        auto match = router.find(request.method, request.path);
        if (!match)
            co_return Answer(match.error());
        // A whole route on the password pool waits in the lane of its client's address.
        const QueueLane addressLane{LaneClass::Stranger, "address " + addressGroup(request.remoteAddress)};
        // Jobs are named before they are awaited: GCC 12 destroys some temporaries of a co_await expression twice.
        std::function<Answer()> handle = [&] { return withinAnswerBudget(runHandler(*match, request), answerGrant); };
        auto answer = co_await runOn(match->work, addressLane, std::move(handle));
        // The handler may leave the rest of its work to another pool: the answer waits for it there.
        while (answer && answer->continuation()) {
            const auto continuation = *answer->continuation();
            std::function<Answer()> finish = [&] {
                return withinAnswerBudget(runGuarded(request.path, continuation.finish), answerGrant);
            };
            answer = co_await runOn(continuation.work, continuation.lane, std::move(finish));
        }
        if (!answer)
            co_return Answer(busy()).withHeader("Retry-After", "1");
        co_return std::move(*answer);
    }

    // Runs the job on the pool of `work` and answers what it returns; none when the pool (for password checks:
    // the lane) has no place for it.
    asio::awaitable<std::optional<Answer>> runOn(Work work, const QueueLane& lane, std::function<Answer()> job) {
        if (work == Work::PasswordCheck) {
            std::function<Answer()> lowered = [job = std::move(job)] {
                yieldToOtherWork();
                return job();
            };
            auto answer = co_await passwordChecks.run(lane, std::move(lowered));
            co_return answer;
        }
        auto& pool = poolFor(work);
        auto ticket = pool.tryTake();
        if (!ticket)
            co_return std::nullopt;
        // co_spawn needs a result type that can be made empty.
        co_return co_await asio::co_spawn(
            pool.pool(),
            [&]() -> asio::awaitable<std::optional<Answer>> {
                if (work == Work::Images)
                    yieldToOtherWork();
                co_return job();
            },
            asio::use_awaitable);
    }

    template <typename Stream>
    asio::awaitable<bool> writeAnswer(Stream& stream, Answer answer, unsigned version, bool keepAlive, bool headOnly) {
        if (const auto& path = answer.filePath()) {
            http::file_body::value_type file;
            beast::error_code error;
            file.open(path->c_str(), beast::file_mode::scan, error);
            if (!error) {
                const auto size = file.size();
                if (headOnly)
                    co_return co_await writeHead(stream, answer, version, keepAlive, size);
                http::response<http::file_body> response{static_cast<http::status>(answer.status()), version,
                    std::move(file)};
                setAnswerHeaders(response, answer);
                response.keep_alive(keepAlive);
                response.prepare_payload();
                co_await http::async_write(stream, response, into(error));
                co_return !error;
            }
            answer = Answer(ApiError::notFound());
        }
        if (headOnly)
            co_return co_await writeHead(stream, answer, version, keepAlive, answer.body().size());
        http::response<http::string_body> response{static_cast<http::status>(answer.status()), version,
            answer.takeBody()};
        setAnswerHeaders(response, answer);
        response.keep_alive(keepAlive);
        response.prepare_payload();
        beast::error_code error;
        co_await http::async_write(stream, response, into(error));
        co_return !error;
    }

    template <typename Stream>
    asio::awaitable<bool> writeHead(Stream& stream, const Answer& answer, unsigned version, bool keepAlive,
        std::uint64_t size) {
        http::response<http::empty_body> response{static_cast<http::status>(answer.status()), version};
        setAnswerHeaders(response, answer);
        response.keep_alive(keepAlive);
        response.content_length(size);
        http::serializer<false, http::empty_body> serializer(response);
        beast::error_code error;
        co_await http::async_write_header(stream, serializer, into(error));
        co_return !error;
    }

    template <typename Stream>
    asio::awaitable<void> writeRefusal(Stream& stream, const ApiError& error, unsigned version) {
        http::response<http::string_body> response{static_cast<http::status>(error.status), version, errorBody(error)};
        setTypeHeaders(response, "application/json");
        if (error.status == 503)
            response.set(http::field::retry_after, "1");
        response.keep_alive(false);
        response.prepare_payload();
        beast::error_code ignored;
        co_await http::async_write(stream, response, into(ignored));
    }

    template <typename Stream>
    asio::awaitable<void> refuseAndClose(Stream& stream, const ApiError& error, unsigned version) {
        beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(2));
        co_await writeRefusal(stream, error, version);
        co_await closeAfterRefusal(stream);
    }

    // Closes the sending side, then reads and drops what the client still sends for a moment.
    template <typename Stream>
    asio::awaitable<void> closeAfterRefusal(Stream& stream) {
        if constexpr (kIsTls<Stream>) {
            co_await closeGracefully(stream);
        } else {
            beast::error_code ignored;
            stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
            stream.expires_after(kDrainTime);
            std::array<char, 4096> scratch{};
            for (std::size_t drained = 0; drained < kDrainBytes;) {
                beast::error_code error;
                const auto count = co_await stream.async_read_some(asio::buffer(scratch), into(error));
                if (error)
                    break;
                drained += count;
            }
            stream.close();
        }
    }

    template <typename Stream>
    asio::awaitable<void> closeGracefully(Stream& stream) {
        if constexpr (kIsTls<Stream>) {
            stream.next_layer().expires_after(std::chrono::seconds(2));
            beast::error_code ignored;
            co_await stream.async_shutdown(into(ignored));
            stream.next_layer().close();
        } else {
            beast::error_code ignored;
            stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
            stream.close();
        }
    }

    void beginStop() {
        asio::post(acceptor.get_executor(), [this] {
            beast::error_code ignored;
            acceptor.close(ignored);
        });
        std::vector<std::weak_ptr<Connection>> open;
        {
            std::lock_guard lock(registryMutex);
            for (const auto& entry : registry)
                open.push_back(entry);
        }
        for (auto& weak : open) {
            if (const auto entry = weak.lock())
                asio::post(entry->executor, [weak] {
                    if (const auto live = weak.lock(); live && live->idle)
                        live->close();
                });
        }
        // Requests in flight get the grace time; run() ends when the last connection closes.
        asio::post(graceTimer.get_executor(), [this] {
            {
                std::lock_guard lock(registryMutex);
                if (registry.empty()) {
                    ioContext.stop();
                    return;
                }
            }
            graceTimer.expires_after(std::chrono::seconds(settings.shutdownGraceSeconds));
            graceTimer.async_wait([this](const beast::error_code&) { ioContext.stop(); });
        });
    }

    const Router& router;
    HttpSettings settings;
    std::optional<asio::ssl::context> tls;
    ConnectionCounts connections;
    MemoryBudget bodyBudget;
    MemoryBudget answerBudget;
    std::atomic<std::size_t> refusalsInFlight{0};
    std::mutex registryMutex;
    std::set<std::shared_ptr<Connection>> registry;
    std::atomic<bool> stopping{false};
    std::atomic<bool> running{false};
    std::atomic<bool> bound{false};
    std::atomic<bool> destroying{false};
    // Destroyed in reverse: the pools end first, then the I/O context with the connections
    // it still holds (which delist themselves from the registry above).
    asio::io_context ioContext;
    tcp::acceptor acceptor;
    asio::steady_timer graceTimer;
    BoundedPool workers;
    FairPool passwordChecks;
    BoundedPool imageWork;
    BoundedPool outsideCalls;
    // max-connections, or fewer when the descriptor limit leaves no room for them.
    std::size_t connectionCap = 0;
};

namespace {

// Descriptors kept free beside the open connections: the database's sessions, files being served or
// written, outside calls, the refusals in flight and the listening socket.
constexpr std::size_t kDescriptorReserve = kMaxRefusalsInFlight + 256;

// Many idle connections need many descriptors: the soft limit is raised to the hard one. Answers the
// connections that fit beside the reserve, at most `wanted`: past them accept() would fail and a new client
// would wait unanswered instead of getting its 503.
std::size_t raiseDescriptorLimit(std::size_t wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return wanted;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            getrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur == RLIM_INFINITY)
        return wanted;
    const auto available = static_cast<std::size_t>(limit.rlim_cur);
    return std::min(wanted, available > 2 * kDescriptorReserve ? available - kDescriptorReserve : available / 2);
}

} // namespace

HttpServer::HttpServer(const Router& router, HttpSettings settings)
    : m_impl(std::make_unique<Impl>(router, std::move(settings))) {
    m_impl->connectionCap = raiseDescriptorLimit(m_impl->settings.maxConnections);
    if (m_impl->connectionCap < m_impl->settings.maxConnections)
        logLine("open connections are limited to " + std::to_string(m_impl->connectionCap)
            + " by the descriptor limit (max-connections asks for " + std::to_string(m_impl->settings.maxConnections)
            + ")");
    m_impl->loadTls();
}

HttpServer::~HttpServer() {
    stop();
    m_impl->destroying = true;
    m_impl->workers.pool().join();
    m_impl->passwordChecks.pool().join();
    m_impl->imageWork.pool().join();
    m_impl->outsideCalls.pool().join();
}

int HttpServer::bind(const std::string& host, int port) {
    auto& acceptor = m_impl->acceptor;
    beast::error_code error;
    tcp::resolver resolver(m_impl->ioContext);
    const auto endpoints = resolver.resolve(host, std::to_string(port), tcp::resolver::passive, error);
    if (error || endpoints.empty())
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": unknown address");
    const auto endpoint = endpoints.begin()->endpoint();
    acceptor.open(endpoint.protocol(), error);
    if (!error)
        acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(m_impl->settings.listenBacklog, error);
    if (error)
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " + error.message());
    m_impl->bound = true;
    return acceptor.local_endpoint().port();
}

void HttpServer::run() {
    auto& impl = *m_impl;
    if (!impl.bound)
        throw std::logic_error("HttpServer::run before bind");
    impl.running = true;
    if (!impl.stopping) {
        asio::co_spawn(impl.acceptor.get_executor(), impl.acceptLoop(), asio::detached);
        std::vector<std::thread> extra;
        for (std::size_t index = 1; index < impl.settings.ioThreads; ++index)
            extra.emplace_back([&impl] { impl.runLoop(); });
        impl.runLoop();
        for (auto& thread : extra)
            thread.join();
    }
    impl.running = false;
}

void HttpServer::stop() {
    if (m_impl->stopping.exchange(true))
        return;
    m_impl->beginStop();
}

bool HttpServer::isRunning() const {
    return m_impl->running;
}

std::size_t HttpServer::openConnections() const {
    return m_impl->connections.total();
}

} // namespace kavrel::server
