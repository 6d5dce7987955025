/*
 * Carries out HTTP requests on one I/O thread and hands each outcome back through the event loop.
 * `start` checks the address and headers on the calling thread, then queues a `Transfer` and wakes
 * the I/O thread. There `run` takes the queue, `begin` sets up a libcurl handle for each transfer,
 * and `finish` turns its end into a response or an error. Outcomes, early refusals included, go
 * through `complete`, so `done` is not called from inside `start`. The shared `alive` flag
 * silences completions that are still waiting in the loop when the transport is destroyed.
 */
#include "curl_transport.h"

#include "service_texts.h"
#include "ui/loop/event_loop.h"

#include <curl/curl.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <deque>
#include <list>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

namespace kavrel {
namespace {

constexpr const char* kConnectionFailedText = "Verbindung zum Dienst fehlgeschlagen";

// Each transport calls this, possibly on different threads; the flag makes the global setup happen
// once per process.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lowercase(std::string text) {
    // The cast matters for bytes above 127: 0xC3 as a signed char is -61, a value `tolower` must
    // not be given.
    for (auto& ch : text)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

// Judges the host by its text, without a name lookup, so a name other than localhost does not
// count even if it resolves to this machine. The IPv6 form has brackets because libcurl returns
// the host that way.
bool isLoopbackHost(const std::string& host) {
    auto name = lowercase(host);
    if (name == "localhost" || name == "[::1]")
        return true;
    in_addr address{};
    if (inet_pton(AF_INET, name.c_str(), &address) != 1)
        return false;
    return (ntohl(address.s_addr) >> 24) == 127;
}

struct UrlHandle {
    CURLU* url = curl_url();
    ~UrlHandle() { curl_url_cleanup(url); }
};

// libcurl allocates the text for the caller, so it is copied and then freed with `curl_free`. A
// part the URL lacks gives none.
std::optional<std::string> partOf(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr)
        return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
}

// One transfer on the I/O thread.
struct Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    curl_mime* mime = nullptr;
    HttpRequest request;
    HttpCompletion done;
    std::string response;
    std::size_t maxResponseBytes = 0;
    bool tooLarge = false;
    char errorText[CURL_ERROR_SIZE] = {};

    // The easy handle must be out of the multi handle by now: `finish` and `~Impl` remove it
    // first, and a transfer still queued has none. Headers and form data wait until here because
    // libcurl reads them during the transfer.
    ~Transfer() {
        if (mime != nullptr)
            curl_mime_free(mime);
        if (headers != nullptr)
            curl_slist_free_all(headers);
        if (easy != nullptr)
            curl_easy_cleanup(easy);
    }
};

// Checks the limit before storing: with a limit of 100 and 90 bytes held, a chunk of 20 is refused
// whole. libcurl reports that as a plain write error, so `tooLarge` tells `finish` the real
// reason.
size_t collectBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::size_t bytes = size * count;
    if (transfer->response.size() + bytes > transfer->maxResponseBytes) {
        transfer->tooLarge = true;
        return 0; // aborts the transfer
    }
    transfer->response.append(data, bytes);
    return bytes;
}

} // namespace

std::optional<std::string> refusedAddress(const std::string& url) {
    UrlHandle handle;
    // Without flags the parser wants a complete URL, so a bare host name with no scheme is refused
    // here.
    if (handle.url == nullptr || curl_url_set(handle.url, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return std::string("Ungültige Adresse des Dienstes");
    auto scheme = partOf(handle.url, CURLUPART_SCHEME).value_or("");
    auto host = partOf(handle.url, CURLUPART_HOST).value_or("");
    if (scheme == "https")
        return std::nullopt;
    if (scheme == "http") {
        if (isLoopbackHost(host))
            return std::nullopt;
        return std::string("Unverschlüsselte Verbindungen sind nur zu diesem Rechner erlaubt");
    }
    return std::string("Nur http- und https-Adressen sind erlaubt");
}

// `mutex` guards `queued` and `stopping`, the two fields through which other threads talk to the
// I/O thread. The easy handles and `active` belong to that thread until it is joined; after that
// the destructor may touch them.
struct CurlTransport::Impl {
    Impl(EventLoop& eventLoop, Options transportOptions) : loop(eventLoop), options(std::move(transportOptions)) {
        initCurlOnce();
        multi = curl_multi_init();
        // Started last, because `run` uses `multi` and the other members right away.
        thread = std::thread([this] { run(); });
    }

    ~Impl() {
        *alive = false;
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        // Ends a poll in progress, so the join need not wait out its timeout. Only after the join
        // are the handles detached and freed, and the multi handle goes last.
        curl_multi_wakeup(multi);
        thread.join();
        for (auto& transfer : active)
            curl_multi_remove_handle(multi, transfer->easy);
        active.clear();
        queued.clear();
        curl_multi_cleanup(multi);
    }

    void enqueue(std::unique_ptr<Transfer> transfer) {
        {
            std::lock_guard lock(mutex);
            queued.push_back(std::move(transfer));
        }
        // A wakeup sent while the thread is not polling is not lost: it makes the next poll return
        // at once. A request queued just after `run` emptied the queue is therefore picked up
        // promptly.
        curl_multi_wakeup(multi);
    }

    // Posts a completion that runs only while the transport lives.
    void complete(HttpCompletion done, Result<HttpResponse> result) {
        // The task holds its own reference to the flag, so it can check it after the transport is
        // gone. Since destruction and this task both happen on the UI loop, the flag cannot change
        // between the check and the call.
        loop.post([alive = alive, done = std::move(done), result = std::move(result)]() mutable {
            if (*alive)
                done(std::move(result));
        });
    }

    void run() {
        for (;;) {
            std::deque<std::unique_ptr<Transfer>> incoming;
            {
                std::lock_guard lock(mutex);
                if (stopping)
                    return;
                // Takes the whole queue in one step, so the lock is not held while handles are set
                // up.
                incoming.swap(queued);
            }
            for (auto& transfer : incoming)
                begin(std::move(transfer));

            int running = 0;
            curl_multi_perform(multi, &running);
            int remaining = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &remaining)) {
                // `finish` removes the handle, which invalidates `message`, so both values are
                // handed over as copies.
                if (message->msg == CURLMSG_DONE)
                    finish(message->easy_handle, message->data.result);
            }
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }

    // Either the transfer ends up in `active`, or its completion is posted with an error and it is
    // freed.
    void begin(std::unique_ptr<Transfer> transfer) {
        auto* easy = curl_easy_init();
        if (easy == nullptr) {
            complete(std::move(transfer->done), ServiceError{kConnectionFailedText, std::nullopt});
            return;
        }
        transfer->easy = easy;
        // A request can lower the transport's limit but not raise it: with 16 MiB set here, a
        // request for 1 MiB gets 1 MiB and one for 64 MiB gets 16 MiB.
        transfer->maxResponseBytes = std::min(options.maxResponseBytes,
            transfer->request.maxResponseBytes.value_or(options.maxResponseBytes));
        const auto& request = transfer->request;

        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // A redirect comes back to the caller as an ordinary response with its 3xx status.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // This machine is never reached through a proxy: plain http stays on loopback.
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.0/8,::1");
        // Keeps libcurl from using signals for timeouts, which do not mix with several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        if (!options.userAgent.empty())
            curl_easy_setopt(easy, CURLOPT_USERAGENT, options.userAgent.c_str());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorText);
        // An announced length over the limit fails before the first byte of the body.
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer->maxResponseBytes));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collectBody);
        // These raw pointers stay valid when the `unique_ptr` moves into `active`, because the
        // Transfer itself keeps its address.
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
        curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());

        for (const auto& header : request.headers) {
            auto line = header.name + ": " + header.value;
            transfer->headers = curl_slist_append(transfer->headers, line.c_str());
        }
        // A name with nothing after the colon removes a header libcurl would add itself, so a
        // larger body is not held back for a 100 Continue answer.
        transfer->headers = curl_slist_append(transfer->headers, "Expect:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);

        // A file takes precedence: `request.body` is not sent along with it.
        if (request.file) {
            transfer->mime = curl_mime_init(easy);
            curl_mimepart* part = curl_mime_addpart(transfer->mime);
            curl_mime_name(part, request.file->field.c_str());
            curl_mime_filename(part, request.file->fileName.c_str());
            if (!request.file->contentType.empty())
                curl_mime_type(part, request.file->contentType.c_str());
            curl_mime_data(part, request.file->data.data(), request.file->data.size());
            curl_easy_setopt(easy, CURLOPT_MIMEPOST, transfer->mime);
            if (request.method != "POST")
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        } else if (request.method == "GET" && !request.body) {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else {
            // libcurl does not copy the body, so it must stay in place until the transfer ends. It
            // lives in the Transfer's request or in the member `empty`, not in a local.
            const std::string& body = request.body ? *request.body : empty;
            // The explicit size lets a body contain NUL bytes.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
            if (request.method != "POST")
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }

        if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
            complete(std::move(transfer->done), ServiceError{kConnectionFailedText, std::nullopt});
            return;
        }
        active.push_back(std::move(transfer));
    }

    // Takes the transfer out of `active` into a local, so its handle and `errorText` stay usable
    // until the function returns.
    void finish(CURL* easy, CURLcode code) {
        curl_multi_remove_handle(multi, easy);
        auto found = active.begin();
        while (found != active.end() && (*found)->easy != easy)
            ++found;
        if (found == active.end())
            return;
        auto transfer = std::move(*found);
        active.erase(found);

        // Success here means that an answer arrived, whatever its status: a 404 is also delivered
        // as a response.
        if (code == CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            complete(std::move(transfer->done), HttpResponse{static_cast<int>(status), std::move(transfer->response)});
            return;
        }
        // `CURLE_FILESIZE_EXCEEDED` covers a length announced as too large, `tooLarge` a body that
        // grew past the limit while arriving.
        if (transfer->tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            complete(std::move(transfer->done), ServiceError{kAnswerTooLargeText, std::nullopt});
            return;
        }
        // The error buffer can be empty, in which case the general text for the code is used.
        std::string detail = transfer->errorText[0] != '\0' ? transfer->errorText : curl_easy_strerror(code);
        complete(std::move(transfer->done), ServiceError{std::string(kConnectionFailedText) + ": " + detail, std::nullopt});
    }

    EventLoop& loop;
    Options options;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    CURLM* multi = nullptr;
    std::mutex mutex;
    // Guarded by `mutex`, like `queued`.
    bool stopping = false;
    std::deque<std::unique_ptr<Transfer>> queued;  // guarded by mutex
    std::list<std::unique_ptr<Transfer>> active;   // I/O thread only
    const std::string empty;
    std::thread thread;
};

CurlTransport::CurlTransport(EventLoop& loop) : CurlTransport(loop, Options{}) {}

CurlTransport::CurlTransport(EventLoop& loop, Options options) : m_impl(std::make_unique<Impl>(loop, std::move(options))) {}

CurlTransport::~CurlTransport() = default;

void CurlTransport::start(HttpRequest request, HttpCompletion done) {
    if (auto refusal = refusedAddress(request.url)) {
        m_impl->complete(std::move(done), ServiceError{std::move(*refusal), std::nullopt});
        return;
    }
    // A line break in a header (say, in a token) would smuggle further headers in.
    for (const auto& header : request.headers) {
        // The length 3 is needed because the NUL would otherwise end the search set early. Name
        // and value are searched together, so either one can cause the refusal.
        if ((header.name + header.value).find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            m_impl->complete(std::move(done), ServiceError{"Ungültige Kopfzeile in der Anfrage", std::nullopt});
            return;
        }
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->done = std::move(done);
    m_impl->enqueue(std::move(transfer));
}

} // namespace kavrel
