// Throughput and tail latency of the service: GET /api/v1/users/me (token check, user row,
// full record) against GET /api/v1/health (no work) on the same server, with 1 and with 64
// concurrent keep-alive clients; then the same 64 clients while 10,000 idle keep-alive
// connections stay open, with the service's memory; then GET /api/v1/health while 300
// sign-ins for unknown accounts (each costs a password hash) arrive from 300 addresses. The server runs in a child
// process on a fresh SQLite database, so its memory is its own. Last, GET /api/v1/health while four clients upload
// images as large as the pixel budget allows, and while six staff imports wait on an outside catalogue that never
// answers: that work has pools of its own, and the goal is a p99 under 50 ms.
//
//   server_bench [seconds per measurement, default 2]

#include "bench/http_load.h"
#include "server/service.h"
#include "server/testing/test_images.h"
#include "server/users/user_store.h"


#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace kavrel::server;

namespace {

// Needs as many open descriptors in this process and again in the server's, so the limit of the
// system must allow for it. With a lower limit the run goes on with the connections it got.
constexpr int kIdleConnections = 10000;
constexpr int kSignInAddresses = 300;
// The child creates the accounts with these values and the parent signs in with them, so both
// sides must use the same constants.
const char* const kEmail = "bench@example.com";
const char* const kPassword = "bench password";
const char* const kModeratorEmail = "moderator@example.com";
// How long one outgoing call to the outside catalogue may take.
constexpr long kImportTimeoutSeconds = 3;

// The service in a child process; the destructor ends it.
class ServerChild {
public:
    // Returns once the child has sent its port through the pipe, so a constructed object means a
    // server that is bound and has its two users.
    ServerChild(const std::filesystem::path& dataDir, int slowHostPort) {
        int ready[2];
        if (::pipe(ready) != 0)
            throw std::runtime_error("pipe failed");
        m_pid = ::fork();
        if (m_pid < 0)
            throw std::runtime_error("fork failed");
        // The child leaves through _exit and never returns into main. It would otherwise run the
        // parent's measurements, its destructors and its exit handlers a second time.
        if (m_pid == 0) {
            ::close(ready[0]);
            ::_exit(serve(dataDir, slowHostPort, ready[1]));
        }
        ::close(ready[1]);
        // Blocks until the child writes the port or ends. Closing the parent's write end above is
        // what makes the second case visible: with no writer left, read returns 0, the port
        // becomes 0 and the constructor throws.
        if (::read(ready[0], &m_port, sizeof m_port) != static_cast<ssize_t>(sizeof m_port))
            m_port = 0;
        ::close(ready[0]);
        if (m_port <= 0)
            throw std::runtime_error("the server did not start");
    }

    // The server gets no chance to shut down in order, which is acceptable because its data is
    // thrown away. Waiting reaps the process and makes sure that it is gone before main removes
    // the directory.
    ~ServerChild() {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }

    int port() const { return m_port; }

    // Linux reports the value in kB, as in "VmRSS:   51200 kB", which becomes 50.0. stod skips the
    // leading blanks and stops at the unit. Answers 0 when the file or the line is not there.
    double residentMegabytes() const {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0)
                return std::stod(line.substr(6)) / 1024.0;
        return 0;
    }

private:
    // Runs in the child; the result becomes its exit status. An exception is printed here and must
    // not pass beyond this function, since the parent's code lies above it.
    static int serve(const std::filesystem::path& dataDir, int slowHostPort, int readyPipe) {
        try {
            ServiceConfig config;
            config.dataDir = dataDir;
            // All idle connections come from one loopback address, and the measuring clients join
            // them while they are open. Twice the idle count leaves room for both.
            config.http.maxConnectionsPerAddress = 2 * kIdleConnections;
            // Longer than the idle phase should take; otherwise the server would close connections
            // that the memory figure still counts.
            config.http.idleTimeoutSeconds = 600;
            // One account sends all the uploads, again and again, so an ordinary hourly limit
            // would soon replace image decoding with refusals.
            config.limits.uploadsPerHour = 1'000'000;
            // Sends the import's outgoing calls to the SilentHost in the parent process.
            config.import.anilistUrl = "http://127.0.0.1:" + std::to_string(slowHostPort) + "/";
            config.import.timeoutSeconds = kImportTimeoutSeconds;
            Service service(config);
            UserStore users(service.database());
            NewUser user;
            user.email = kEmail;
            user.username = "bench";
            user.password = kPassword;
            users.create(user);
            // The same object is used again, so the moderator keeps the password set above.
            user.email = kModeratorEmail;
            user.username = "moderator";
            user.role = UserRole::Moderator;
            users.create(user);
            // Port 0 lets the system choose a free port; bind returns the chosen one.
            int port = service.bind("127.0.0.1", 0);
            // Sent after the users exist and the port is bound, because the parent signs in as
            // soon as it has read this.
            if (::write(readyPipe, &port, sizeof port) != static_cast<ssize_t>(sizeof port))
                return 1;
            ::close(readyPipe);
            service.run();
            return 0;
        } catch (const std::exception& error) {
            std::cerr << "server_bench server: " << error.what() << std::endl;
            return 1;
        }
    }

    pid_t m_pid = -1;
    int m_port = 0;
};

// A blocking loopback connection from the given source address (0 for any).
int connectFrom(int port, in_addr_t source) {
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return -1;
    if (source != 0) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = source;
        if (::bind(descriptor, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(descriptor);
            return -1;
        }
    }
    // Address and port go into the structure in network byte order, hence htons and htonl. The
    // source above gets no conversion, so callers must pass it converted.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return -1;
    }
    // A server that does not answer within 30 s makes recv fail, which readStatus reports as 0.
    // Without this limit a lost answer would block its thread, and the join on it, for good.
    timeval timeout{30, 0};
    ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return descriptor;
}

// send may take only part of the bytes, which is likely for the large uploads, so it is called
// until nothing is left. MSG_NOSIGNAL turns a connection closed by the server into a false result,
// where SIGPIPE would end the whole bench.
bool sendAll(int descriptor, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto count = ::send(descriptor, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            return false;
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

// Reads one answer whose body is short and carries Content-Length; answers its status or 0.
int readStatus(int descriptor) {
    // Holds one answer and is dropped on return, along with any bytes after that answer. Callers
    // therefore send the next request on a connection only after this one has been read.
    std::string received;
    char buffer[4096];
    while (true) {
        const auto headerEnd = received.find("\r\n\r\n");
        if (headerEnd != std::string::npos) {
            std::size_t length = 0;
            // The position check keeps a match inside the body from being taken for the header.
            // The 16 skipped characters are the name, the colon and the blank; the spelling must
            // match exactly, and without the field the body counts as empty.
            if (const auto field = received.find("Content-Length: "); field != std::string::npos && field < headerEnd)
                length = std::stoul(received.substr(field + 16));
            // With the blank line found at byte 80 and a length of 15, the answer is complete at
            // 80 + 4 + 15 = 99 bytes. Reading it whole leaves the connection ready for another
            // request. In "HTTP/1.1 200 OK" the status is the three characters from position 9.
            if (received.size() >= headerEnd + 4 + length)
                return received.size() > 12 ? std::stoi(received.substr(9, 3)) : 0;
        }
        // 0 means that the server closed the connection, a negative value an error or the timeout;
        // either way the answer is incomplete and counts as none.
        const auto count = ::recv(descriptor, buffer, sizeof buffer, 0);
        if (count <= 0)
            return 0;
        received.append(buffer, static_cast<std::size_t>(count));
    }
}

void printRow(const char* name, int clients, const kavrel::bench::Measurement& measured) {
    std::printf("%-34s %8d %12.0f %9.3f %9.3f %9zu\n", name, clients, measured.requestsPerSecond,
        measured.p50Milliseconds, measured.p99Milliseconds, measured.failures);
}

// A host that takes connections and reads what comes but never answers, until it ends.
class SilentHost {
public:
    SilentHost() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The calls depend on each other and run in this order, each one only if those before it
        // succeeded. The bind uses port 0, so getsockname is needed to learn the port that the
        // server will be pointed at.
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listener, 64) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the silent host cannot listen");
        m_port = ntohs(address.sin_port);
        // Started last, when the listener is ready and nothing after it in the constructor can
        // throw. A joinable thread in a half-built object would end the program.
        m_thread = std::thread([this] {
            while (true) {
                const int connection = ::accept(m_listener, nullptr, nullptr);
                if (connection < 0)
                    return; // the listener was shut down
                std::lock_guard lock(m_mutex);
                // Keeping the descriptor open and writing nothing to it leaves the caller waiting
                // until its own timeout. Closing it would end that wait at once.
                m_connections.push_back(connection);
            }
        });
    }
    // The order matters: shutdown makes the blocked accept return with an error, join waits for
    // the thread to leave, and the listener is closed after that. Closed earlier, its number could
    // be given to another descriptor while the thread still uses it. After the join the list needs
    // no lock.
    ~SilentHost() {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
        for (const int connection : m_connections)
            ::close(connection);
    }
    int port() const { return m_port; }

private:
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    // Filled by the accept thread under m_mutex; the descriptors are owned here and closed by the
    // destructor.
    std::vector<int> m_connections;
};

// Builds a complete multipart request with one file part. The image may contain zero bytes, which
// a std::string carries unharmed, because every length here comes from size().
std::string avatarUpload(const std::string& token, const std::string& image) {
    const std::string boundary = "kavrelbenchboundary";
    const auto body = "--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.webp\"\r\nContent-Type: image/webp\r\n\r\n"
        + image + "\r\n--" + boundary + "--\r\n";
    // Content-Length covers the whole body, part headers and both boundary lines included, and not
    // just the image. The closing boundary is the one that ends in two extra dashes.
    return "POST /api/v1/uploads/avatars HTTP/1.1\r\nHost: bench\r\nAuthorization: Bearer " + token
        + "\r\nContent-Type: multipart/form-data; boundary=" + boundary
        + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// GET /api/v1/health every 5 ms on one connection while `busy` holds; the latencies, sorted.
std::vector<double> healthWhile(int port, const std::atomic<bool>& busy) {
    const std::string health = "GET /api/v1/health HTTP/1.1\r\nHost: bench\r\n\r\n";
    std::vector<double> latencies;
    // One connection serves all probes, so the time to connect is in none of the latencies.
    const int probe = connectFrom(port, 0);
    while (busy && probe >= 0) {
        const auto start = std::chrono::steady_clock::now();
        // A failed or refused probe ends the series, and the latencies gathered so far are still
        // returned. A low number of answers can thus mean that probing stopped early.
        if (!sendAll(probe, health) || readStatus(probe) != 200)
            break;
        latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // The pause follows the answer, so probes are 5 ms plus one latency apart; a slow answer
        // delays the next probe.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (probe >= 0)
        ::close(probe);
    // printHealth picks its percentiles by position and relies on this order.
    std::sort(latencies.begin(), latencies.end());
    return latencies;
}

// Expects the latencies in ascending order. With 200 of them, p50 is element 100, p99 is element
// 198 and the maximum is element 199.
void printHealth(const std::vector<double>& latencies) {
    if (latencies.empty()) {
        std::printf("  GET /api/v1/health meanwhile: no answer\n");
        return;
    }
    std::printf("  GET /api/v1/health meanwhile: %zu answers, p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
        latencies.size(), latencies[latencies.size() / 2],
        latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)], latencies.back());
}

// The map keeps the statuses in ascending order, so requests without an answer, counted under 0,
// come first: " 0 x3 200 x12".
void printStatuses(const std::map<int, int>& statuses) {
    for (const auto& [status, count] : statuses)
        std::printf(" %d x%d", status, count);
    std::printf("\n");
}

// Runs `clients` threads that each send `request` on a new connection, again and again, for `seconds`, while
// /health is probed; prints the statuses (0: no answer) and the probe's latencies.
void healthDuring(int port, int clients, double seconds, const std::function<std::string()>& request) {
    // Stays true until all clients are done, which can be later than `until`, and so the probe
    // covers the last requests as well.
    std::atomic<bool> busy{true};
    std::map<int, int> statuses;
    std::mutex statusMutex;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    for (int client = 0; client < clients; ++client) {
        threads.emplace_back([&] {
            // The time is checked before a request and not during it, so a request begun shortly
            // before the end is still carried out and counted.
            while (std::chrono::steady_clock::now() < until) {
                const int descriptor = connectFrom(port, 0);
                int status = 0;
                if (descriptor >= 0) {
                    // Every client thread calls request at the same time as the others, so the
                    // function passed in must not change shared state. Both callers in main only
                    // read what they captured.
                    if (sendAll(descriptor, request()))
                        status = readStatus(descriptor);
                    ::close(descriptor);
                }
                // Taken after the network work, so the clients do not hold each other up while
                // they wait for answers.
                std::lock_guard lock(statusMutex);
                ++statuses[status];
            }
        });
    }
    // Waiting for the clients needs a thread of its own, because the calling thread is busy
    // probing until this one clears the flag.
    std::thread finisher([&] {
        for (auto& thread : threads)
            thread.join();
        busy = false;
    });
    const auto latencies = healthWhile(port, busy);
    // Even if probing stopped early, this waits for all clients. After it no thread writes to
    // statuses, so reading it without the lock is fine.
    finisher.join();
    std::printf("  answers:");
    printStatuses(statuses);
    printHealth(latencies);
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::stod(argv[1]) : 2.0;
    const auto dataDir = std::filesystem::temp_directory_path()
        / ("kavrel-bench-" + std::to_string(std::random_device{}()));

    int exitCode = 0;
    try {
        // Must exist before the server, whose configuration needs its port. Destruction runs the
        // other way round, so the server is gone before the host it calls.
        SilentHost silentHost;
        ServerChild server(dataDir, silentHost.port());
        const int port = server.port();
        const auto token = kavrel::bench::signIn(port, kEmail, kPassword);

        std::printf("kavrel-server on SQLite in a child process, %.1f s per measurement, %u hardware threads\n\n",
            seconds, std::thread::hardware_concurrency());
        std::printf("%-34s %8s %12s %9s %9s %9s\n", "endpoint", "clients", "requests/s", "p50 ms", "p99 ms",
            "failures");
        // Both paths are measured with the same token and the same number of clients, so the
        // difference between them is the work behind /users/me.
        for (const int clients : {1, 64}) {
            const auto trivial = kavrel::bench::measureGet(port, "/api/v1/health", token, clients, seconds);
            const auto me = kavrel::bench::measureGet(port, "/api/v1/users/me", token, clients, seconds);
            printRow("GET /api/v1/health", clients, trivial);
            printRow("GET /api/v1/users/me", clients, me);
            // With 30,000 requests/s for users/me against 60,000 for health this prints 0.50. The
            // check avoids a division by zero when no health request succeeded.
            std::printf("%-34s %8d %12.2f (throughput of users/me over health)\n\n", "users/me : health", clients,
                trivial.requestsPerSecond > 0 ? me.requestsPerSecond / trivial.requestsPerSecond : 0.0);
        }

        // Connection scale: idle keep-alive connections that each had one answer.
        const double before = server.residentMegabytes();
        std::vector<int> idle;
        idle.reserve(kIdleConnections);
        const std::string health = "GET /api/v1/health HTTP/1.1\r\nHost: bench\r\n\r\n";
        // All requests are sent first and their answers read in a second loop, so opening the
        // connections does not wait for one answer after another.
        for (int index = 0; index < kIdleConnections; ++index) {
            const int descriptor = connectFrom(port, 0);
            // Typically the descriptor limit. The first failure ends the loop, and the figures
            // below use the number of connections that were really opened.
            if (descriptor < 0)
                break;
            idle.push_back(descriptor);
            // A failed send needs no handling here: no answer will come, and the connection is
            // missing from the answered count.
            sendAll(descriptor, health);
        }
        std::size_t answered = 0;
        for (const int descriptor : idle)
            answered += readStatus(descriptor) == 200 ? 1 : 0;
        // Read after the answers, so the figure includes what the server keeps for a connection
        // that has already served a request.
        const double withIdle = server.residentMegabytes();
        // Runs while the idle connections are still open; compare it with the 64-client row above,
        // which had none.
        const auto meBusy = kavrel::bench::measureGet(port, "/api/v1/users/me", token, 64, seconds);
        printRow("GET /api/v1/users/me + idle conns", 64, meBusy);
        // The average is the growth divided by the open connections: 100 MB more for 10,000 of
        // them is 100 * 1024 / 10,000 = 10.24 KB each.
        std::printf(
            "  %zu idle keep-alive connections open (%zu answered); service resident %.1f MB before, "
            "%.1f MB with them (%.1f KB each)\n\n",
            idle.size(), answered, before, withIdle,
            idle.empty() ? 0.0 : (withIdle - before) * 1024.0 / static_cast<double>(idle.size()));
        // Closed here so that the following phases do not carry the idle connections along.
        for (const int descriptor : idle)
            ::close(descriptor);

        // Sign-in flood: wrong passwords from 300 addresses while one client asks for /health.
        std::atomic<bool> flooding{true};
        std::map<int, int> loginStatuses;
        std::mutex statusMutex;
        std::vector<std::thread> attackers;
        // Shared by all the threads as the number of the next attempt.
        std::atomic<int> next{0};
        // Each attempt names another account, so that none is turned away before its password is hashed.
        auto login = [](int index) {
            const auto body = "{\"email\":\"nobody" + std::to_string(index) + "@example.com\",\"password\":\"wrong\"}";
            return "POST /api/v1/auth/login HTTP/1.1\r\nHost: bench\r\nContent-Type: application/json\r\n"
                   "Connection: close\r\nContent-Length: "
                + std::to_string(body.size()) + "\r\n\r\n" + body;
        };
        // Thirty threads share the attempts, so at most 30 sign-ins are under way at a time.
        for (int thread = 0; thread < 30; ++thread) {
            attackers.emplace_back([&] {
                // Taking the number and raising the counter is one atomic step, so no two threads
                // get the same account. Each thread stops at the first number from 300 upwards,
                // which leaves the counter beyond 300 without sending more.
                for (int index = next++; index < kSignInAddresses; index = next++) {
                    // 127.0.1.1 onwards: one source address per attempt.
                    const in_addr_t source = htonl((127u << 24) | (1u << 8) | static_cast<unsigned>(index + 1));
                    const int descriptor = connectFrom(port, source);
                    int status = 0;
                    if (descriptor >= 0) {
                        if (sendAll(descriptor, login(index)))
                            status = readStatus(descriptor);
                        ::close(descriptor);
                    }
                    std::lock_guard lock(statusMutex);
                    ++loginStatuses[status];
                }
            });
        }
        // Clears the flag after the last sign-in is answered, as in healthDuring; the main thread
        // probes in the meantime.
        std::thread finisher([&] {
            for (auto& attacker : attackers)
                attacker.join();
            flooding = false;
        });
        const auto healthLatencies = healthWhile(port, flooding);
        // Needed before the statuses are printed, since the sign-in threads write to them.
        finisher.join();
        std::printf("sign-in flood: %d sign-ins from %d addresses; answers:", kSignInAddresses, kSignInAddresses);
        printStatuses(loginStatuses);
        printHealth(healthLatencies);

        // Heavy work beside the API: images that decode to the most pixels allowed, and calls to a host that
        // never answers.
        const auto image = kavrel::server::testing::plainWebp(3999, 4000);
        std::printf("\n4 clients upload %zu-byte WebP avatars of 3999 x 4000 pixels for %.1f s:\n", image.size(),
            std::max(seconds, 5.0));
        // Runs for at least 5 s even when a shorter measurement was asked for. Each call builds a
        // new request around the same image.
        healthDuring(port, 4, std::max(seconds, 5.0), [&] { return avatarUpload(token, image); });

        // The import path belongs to staff, so the ordinary user's token from above would not do.
        const auto moderatorToken = kavrel::bench::signIn(port, kModeratorEmail, kPassword);
        const std::string search = "GET /api/v1/admin/import/anilist/search?q=bench HTTP/1.1\r\nHost: bench\r\n"
                                   "Authorization: Bearer "
            + moderatorToken + "\r\nConnection: close\r\n\r\n";
        std::printf("\n6 staff imports against an outside catalogue that never answers (%ld s timeout), for %ld s:\n",
            kImportTimeoutSeconds, 2 * kImportTimeoutSeconds);
        // Twice the timeout gives 6 s, so a client whose first call is given up after 3 s can
        // start another one.
        healthDuring(port, 6, static_cast<double>(2 * kImportTimeoutSeconds), [&] { return search; });
    } catch (const std::exception& error) {
        std::cerr << "server_bench: " << error.what() << std::endl;
        exitCode = 1;
    }
    // By now the try block has ended the server, so nothing writes to the directory any more. A
    // failed removal is ignored and does not change the exit code.
    std::error_code ignored;
    std::filesystem::remove_all(dataDir, ignored);
    return exitCode;
}
