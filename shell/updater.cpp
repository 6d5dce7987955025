#include "shell/updater.h"

#include "shell/tar_unpack.h"
#include "shell/update_manifest.h"
#include "ui/loop/event_loop.h"
#include "ui/service/http_transport.h"
#include "ui/service/service_texts.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace kavrel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNotConfiguredText = "Für diese Ausgabe sind keine Updates eingerichtet";
constexpr const char* kBusyText = "Ein Update wird bereits installiert";
constexpr const char* kWithdrawnText = "Das angebotene Update ist nicht mehr verfügbar";
constexpr const char* kTooLargeText = "Das Update ist zu groß";
constexpr const char* kNotBundleInstallText = "Diese Installation kann sich nicht selbst aktualisieren";
constexpr const char* kPackageManagerText = "Diese Installation wird über die Paketverwaltung aktualisiert";
constexpr const char* kIncompleteBundleText = "Das Update-Archiv enthält kein vollständiges Programm";
constexpr const char* kSwapFailedText = "Das Update konnte nicht eingesetzt werden";
constexpr const char* kStagingFailedText = "Der Ordner für das Update konnte nicht angelegt werden";
constexpr const char* kNewVersionEndedText =
    "Die neue Version ließ sich nicht starten; die bisherige Version läuft weiter.";
constexpr const char* kNewVersionSilentText =
    "Die neue Version hat ihren Start nicht rechtzeitig gemeldet; die bisherige Version läuft weiter.";
constexpr const char* kRestoreFailedText =
    "Die neue Version ließ sich nicht starten, und die bisherige Version konnte nicht zurückgeholt werden";
constexpr const char* kSpawnFailedText = "Die neue Version konnte nicht gestartet werden";

// What a started version writes on its confirmation pipe once it is up.
constexpr std::string_view kStartedLine = "started\n";

ServiceError failure(const char* text) {
    return ServiceError{text, std::nullopt};
}

ServiceError statusFailure(const char* what, int status) {
    return ServiceError{std::string(what) + " (HTTP " + std::to_string(status) + ")", std::nullopt};
}

// Runs function only while the owner of alive lives; alive is read on the UI loop only.
template <typename Function>
auto guard(const std::shared_ptr<bool>& alive, Function function) {
    return [alive, function = std::move(function)](auto&&... arguments) mutable {
        if (*alive)
            function(std::forward<decltype(arguments)>(arguments)...);
    };
}

bool isExecutableFile(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & S_IXUSR) != 0;
}

bool isRegularFile(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool holdsProgram(const fs::path& folder, const std::string& executableName) {
    return isExecutableFile(folder / executableName) && isRegularFile(folder / kBundleMarkerName);
}

// The folder of the unpacked tree that holds the program: its top, or its one top folder.
std::optional<fs::path> programFolder(const fs::path& unpacked, const std::string& executableName) {
    if (holdsProgram(unpacked, executableName))
        return unpacked;
    std::error_code error;
    fs::directory_iterator entries(unpacked, error);
    if (error || entries == fs::directory_iterator())
        return std::nullopt;
    auto only = *entries;
    if (entries.increment(error); error || entries != fs::directory_iterator())
        return std::nullopt;
    if (!only.is_directory(error) || only.is_symlink(error) || !holdsProgram(only.path(), executableName))
        return std::nullopt;
    return only.path();
}

// Puts newProgram in the place of installDir; the old install ends up at the backup folder.
Result<void> swapFolders(const fs::path& newProgram, const fs::path& installDir) {
    auto backup = backupFolder(installDir);
    std::error_code error;
    fs::remove_all(backup, error);
    if (error)
        return failure(kSwapFailedText);

    struct stat installStatus {};
    if (::stat(installDir.c_str(), &installStatus) == 0)
        ::chmod(newProgram.c_str(), installStatus.st_mode & 07777);

    // One atomic exchange where the file system has it: the install folder never goes missing.
    if (::renameat2(AT_FDCWD, newProgram.c_str(), AT_FDCWD, installDir.c_str(), RENAME_EXCHANGE) == 0) {
        // The old install now sits where the new one was unpacked. Should keeping it as the
        // backup fail, it goes with the unpack folder: the update itself is done.
        ::rename(newProgram.c_str(), backup.c_str());
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS)
        return failure(kSwapFailedText);
    if (::rename(installDir.c_str(), backup.c_str()) != 0)
        return failure(kSwapFailedText);
    if (::rename(newProgram.c_str(), installDir.c_str()) != 0) {
        ::rename(backup.c_str(), installDir.c_str());
        return failure(kSwapFailedText);
    }
    return {};
}

// Opens folder and takes an exclusive lock on it; -1 when it is missing or, unless waiting, locked elsewhere.
// The lock belongs to the open file description, which a started program does not inherit.
int lockFolder(const fs::path& folder, bool wait) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

UpdateRoute updateRoute(const fs::path& installDir, const std::string& executableName) {
    if (installDir.is_absolute() && holdsProgram(installDir, executableName))
        return UpdateRoute::SelfUpdate;
    if (isWithin(installDir.lexically_normal(), "/usr"))
        return UpdateRoute::PackageManager;
    return UpdateRoute::Manual;
}

std::string resolveDownloadUrl(const std::string& manifestUrl, const std::string& url) {
    if (url.starts_with("https://") || url.starts_with("http://"))
        return url;
    auto scheme = manifestUrl.find("://");
    if (scheme == std::string::npos)
        return url;
    auto pathStart = manifestUrl.find('/', scheme + 3);
    auto origin = manifestUrl.substr(0, pathStart);
    if (url.starts_with('/'))
        return url.starts_with("//") ? url : origin + url; // a scheme-relative address is not followed
    auto path = pathStart == std::string::npos ? std::string("/") : manifestUrl.substr(pathStart);
    path = path.substr(0, path.find_first_of("?#"));
    return origin + path.substr(0, path.rfind('/') + 1) + url;
}

fs::path backupFolder(const fs::path& installDir) {
    if (installDir.empty() || !installDir.has_filename())
        return {};
    return installDir.parent_path() / ("." + installDir.filename().string() + ".previous");
}

Result<void> installBundle(std::string_view archive, std::string_view signature, const minisign::PublicKey& key,
    const ExpectedRelease& release, const fs::path& installDir, const std::string& executableName) {
    // Nothing of the download touches the disk before its signature holds, and before the signature vouches for
    // the release that was offered: a manifest may point at any validly signed bundle, an older one among them.
    auto trustedComment = minisign::verify(key, archive, signature);
    if (!trustedComment)
        return trustedComment.error();
    if (auto bound = checkSignedRelease(*trustedComment, release); !bound)
        return bound;
    if (!installDir.is_absolute() || !installDir.has_filename() || !holdsProgram(installDir, executableName))
        return failure(kNotBundleInstallText);

    auto pattern = (installDir.parent_path() / ("." + installDir.filename().string() + ".update-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return failure(kStagingFailedText);
    fs::path staging(pattern);

    Result<void> result = unpackTarGz(archive, staging);
    if (result) {
        if (auto program = programFolder(staging, executableName))
            result = swapFolders(*program, installDir);
        else
            result = failure(kIncompleteBundleText);
    }
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return result;
}

Result<void> restoreBackup(const fs::path& installDir) {
    auto backup = backupFolder(installDir);
    if (backup.empty() || !fs::is_directory(backup))
        return failure(kSwapFailedText);
    std::error_code ignored;
    // The failed version ends up where the backup was, and goes.
    if (::renameat2(AT_FDCWD, backup.c_str(), AT_FDCWD, installDir.c_str(), RENAME_EXCHANGE) == 0) {
        fs::remove_all(backup, ignored);
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS)
        return failure(kSwapFailedText);
    auto failed = installDir.parent_path() / ("." + installDir.filename().string() + ".failed");
    fs::remove_all(failed, ignored);
    if (::rename(installDir.c_str(), failed.c_str()) != 0)
        return failure(kSwapFailedText);
    if (::rename(backup.c_str(), installDir.c_str()) != 0) {
        ::rename(failed.c_str(), installDir.c_str());
        return failure(kSwapFailedText);
    }
    fs::remove_all(failed, ignored);
    return {};
}

struct Updater::Worker {
    Worker() : thread([this] { run(); }) {}

    ~Worker() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        thread.join();
    }

    void post(Task task) {
        {
            std::lock_guard lock(mutex);
            tasks.push_back(std::move(task));
        }
        changed.notify_all();
    }

    void run() {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [this] { return stopping || !tasks.empty(); });
                if (tasks.empty())
                    return;
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            task();
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Task> tasks; // guarded by mutex
    bool stopping = false;  // guarded by mutex
    std::thread thread;
};

Updater::Updater(EventLoop& loop, HttpTransport& transport, VersionStarter& starter, UpdaterSettings settings)
    : m_loop(loop)
    , m_transport(transport)
    , m_starter(starter)
    , m_settings(std::move(settings))
    , m_publicKey(m_settings.publicKey.empty() ? Result<minisign::PublicKey>(failure(kNotConfiguredText))
                                               : minisign::parsePublicKey(m_settings.publicKey))
    , m_worker(std::make_unique<Worker>()) {}

Updater::~Updater() {
    *m_alive = false;
    if (m_startDone)
        m_starter.abandon();
    if (m_startDeadline != 0)
        m_loop.cancel(m_startDeadline);
    m_worker.reset();
    if (m_backupLock >= 0)
        ::close(m_backupLock);
}

void Updater::check(Completion<std::optional<UpdateOffer>> done) {
    fetchManifest([this, done = std::move(done)](Result<std::optional<std::string>> body) {
        if (!body) {
            done(body.error());
            return;
        }
        if (!*body) {
            done(std::optional<UpdateOffer>());
            return;
        }
        auto offer = checkManifest(**body, m_settings.runningVersion, linuxPlatformKeys());
        if (offer && *offer)
            (*offer)->route = updateRoute(m_settings.installDir, m_settings.executableName);
        done(std::move(offer));
    });
}

void Updater::downloadAndInstall(const UpdateOffer& offer, Completion<void> done) {
    auto refuse = [this](Completion<void> completion, ServiceError error) {
        m_loop.post(guard(m_alive, [completion = std::move(completion), error = std::move(error)] { completion(error); }));
    };
    if (!m_publicKey) {
        refuse(std::move(done), m_publicKey.error());
        return;
    }
    if (m_installing) {
        refuse(std::move(done), failure(kBusyText));
        return;
    }
    // Nothing is downloaded for an installation that cannot take it.
    if (auto route = updateRoute(m_settings.installDir, m_settings.executableName); route != UpdateRoute::SelfUpdate) {
        refuse(std::move(done), failure(route == UpdateRoute::PackageManager ? kPackageManagerText : kNotBundleInstallText));
        return;
    }
    m_installing = true;
    Completion<void> finish = [this, done = std::move(done)](Result<void> result) {
        m_installing = false;
        done(std::move(result));
    };
    fetchManifest([this, version = offer.version, finish = std::move(finish)](
                      Result<std::optional<std::string>> body) mutable {
        if (!body) {
            finish(body.error());
            return;
        }
        if (!*body) {
            finish(failure(kWithdrawnText));
            return;
        }
        auto current = checkManifest(**body, m_settings.runningVersion, linuxPlatformKeys());
        if (!current) {
            finish(current.error());
            return;
        }
        if (!*current || (*current)->version != version) {
            finish(failure(kWithdrawnText));
            return;
        }
        auto entry = entryFor(*parseUpdateManifest(**body), linuxPlatformKeys());
        download(resolveDownloadUrl(m_settings.endpoint, entry->url), entry->signature,
            ExpectedRelease{version, entry->platform, m_settings.runningVersion}, std::move(finish));
    });
}

void Updater::fetchManifest(Completion<std::optional<std::string>> done) {
    if (m_settings.endpoint.empty()) {
        m_loop.post(guard(m_alive, [done = std::move(done)] { done(failure(kNotConfiguredText)); }));
        return;
    }
    HttpRequest request;
    request.url = m_settings.endpoint;
    request.maxResponseBytes = kMaxUpdateManifestBytes;
    setHeader(request.headers, "Accept", "application/json");
    m_transport.start(std::move(request), guard(m_alive, [done = std::move(done)](Result<HttpResponse> response) {
        if (!response) {
            done(response.error());
            return;
        }
        // A service that has published no release answers 404: there is nothing to offer.
        if (response->status == 404) {
            done(std::optional<std::string>());
            return;
        }
        if (response->status != 200) {
            done(statusFailure("Das Update-Manifest konnte nicht geladen werden", response->status));
            return;
        }
        done(std::optional<std::string>(std::move(response->body)));
    }));
}

void Updater::download(const std::string& url, const std::string& signature, ExpectedRelease release,
    Completion<void> done) {
    HttpRequest request;
    request.url = url;
    request.maxResponseBytes = m_settings.maxDownloadBytes;
    m_transport.start(std::move(request),
        guard(m_alive, [this, signature, release = std::move(release), done = std::move(done)](
                           Result<HttpResponse> response) mutable {
            if (!response) {
                // The transport stops reading at the limit, so no more than that is ever held.
                done(response.error().message == kAnswerTooLargeText ? failure(kTooLargeText) : response.error());
                return;
            }
            if (response->status != 200) {
                done(statusFailure("Das Update konnte nicht heruntergeladen werden", response->status));
                return;
            }
            if (response->body.size() > m_settings.maxDownloadBytes) {
                done(failure(kTooLargeText));
                return;
            }
            auto archive = std::make_shared<const std::string>(std::move(response->body));
            // The install folder is locked before it becomes the backup: another start of the program, which
            // clears away old backups, leaves it alone until the new version has confirmed its start.
            auto installed = guard(m_alive, [this, done = std::move(done)](Result<void> result, int lock) mutable {
                if (!result) {
                    if (lock >= 0)
                        ::close(lock);
                    done(std::move(result));
                    return;
                }
                startNewVersion(lock, std::move(done));
            });
            m_worker->post([archive, signature, release, key = *m_publicKey, installDir = m_settings.installDir,
                               executableName = m_settings.executableName, loop = &m_loop,
                               installed = std::move(installed)]() mutable {
                int lock = lockFolder(installDir, false);
                auto result = installBundle(*archive, signature, key, release, installDir, executableName);
                loop->post([installed = std::move(installed), result = std::move(result), lock]() mutable {
                    installed(std::move(result), lock);
                });
            });
        }));
}

void Updater::startNewVersion(int backupLock, Completion<void> done) {
    m_backupLock = backupLock;
    m_startDone = std::move(done);
    m_startDeadline = m_loop.startOneShot(m_settings.startDeadline, guard(m_alive, [this] {
        m_startDeadline = 0;
        m_starter.abandon();
        finishStart(failure(kNewVersionSilentText));
    }));
    m_starter.start(executable(), m_settings.arguments, guard(m_alive, [this](Result<void> started) {
        finishStart(started ? Result<void>() : Result<void>(failure(kNewVersionEndedText)));
    }));
}

void Updater::finishStart(Result<void> started) {
    if (!m_startDone)
        return;  // the deadline answered already
    auto done = std::exchange(m_startDone, nullptr);
    if (m_startDeadline != 0)
        m_loop.cancel(std::exchange(m_startDeadline, 0));
    std::optional<ServiceError> why;
    if (!started)
        why = started.error();
    m_worker->post([installDir = m_settings.installDir, lock = std::exchange(m_backupLock, -1), why, loop = &m_loop,
                       alive = m_alive, done = std::move(done)]() mutable {
        Result<void> result;
        if (why) {
            // The previous install comes back; this program, which is that version, runs on.
            result = restoreBackup(installDir) ? Result<void>(*why) : Result<void>(failure(kRestoreFailedText));
        } else {
            std::error_code ignored;
            fs::remove_all(backupFolder(installDir), ignored);
        }
        if (lock >= 0)
            ::close(lock);
        loop->post([alive, done = std::move(done), result = std::move(result)]() mutable {
            if (*alive)
                done(std::move(result));
        });
    });
}

void Updater::removeBackup() {
    auto backup = backupFolder(m_settings.installDir);
    if (backup.empty() || !backup.is_absolute())
        return;
    m_worker->post([backup] {
        // A locked backup belongs to an update whose new version, maybe this one, is still on trial.
        int lock = lockFolder(backup, false);
        if (lock < 0)
            return;
        std::error_code ignored;
        fs::remove_all(backup, ignored);
        ::close(lock);
    });
}

fs::path Updater::executable() const {
    return m_settings.installDir / m_settings.executableName;
}

struct ChildProcessStarter::Child {
    pid_t pid = -1;
    int socket = -1;  // this side of the confirmation pair
    std::thread watcher;
    bool abandoned = false;               // read and written on the UI loop only
    std::atomic<bool> confirmed = false;  // set by the watcher before its answer is posted

    ~Child() {
        if (watcher.joinable())
            watcher.join();
        if (socket >= 0)
            ::close(socket);
    }

    // Wakes the watcher, which then ends a child that has not confirmed.
    void stopWaiting() { ::shutdown(socket, SHUT_RDWR); }

    // On the watcher thread: whether the child confirmed its start before its end of the pair closed. A child
    // that did not is ended and reaped; one that did runs on.
    bool waitForConfirmation() {
        std::string received;
        char buffer[64];
        for (;;) {
            auto count = ::recv(socket, buffer, sizeof buffer, 0);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(count));
            if (received.find('\n') != std::string::npos) {
                if (received == kStartedLine) {
                    confirmed = true;
                    return true;
                }
                break;
            }
        }
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return false;
    }
};

ChildProcessStarter::ChildProcessStarter(EventLoop& loop) : m_loop(loop) {}

ChildProcessStarter::~ChildProcessStarter() {
    abandon();
}

void ChildProcessStarter::start(const fs::path& executable, const std::vector<std::string>& arguments,
    Completion<void> done) {
    abandon();
    m_child.reset();  // joins the watcher of an earlier start

    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        m_loop.post([done = std::move(done)] { done(failure(kSpawnFailedText)); });
        return;
    }
    std::vector<std::string> words{executable.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    std::string variablePrefix = std::string(kStartConfirmationVariable) + "=";
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with(variablePrefix))
            environment.emplace_back(*entry);
    }
    environment.push_back(variablePrefix + std::to_string(ends[1]));
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // Duplicating the child's end onto itself clears its close-on-exec flag in the child only. The child starts
    // with no signal blocked, whatever this thread blocks.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], ends[1]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, words.front().c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        m_loop.post([done = std::move(done)] { done(failure(kSpawnFailedText)); });
        return;
    }

    auto child = std::make_shared<Child>();
    child->pid = pid;
    child->socket = ends[0];
    child->watcher = std::thread([raw = child.get(), weak = std::weak_ptr<Child>(child), loop = &m_loop,
                                     done = std::move(done)]() mutable {
        bool confirmed = raw->waitForConfirmation();
        loop->post([weak, done = std::move(done), confirmed] {
            auto owner = weak.lock();
            if (!owner || owner->abandoned)
                return;
            owner->abandoned = true;  // answered: nothing more to end
            done(confirmed ? Result<void>() : Result<void>(failure(kNewVersionEndedText)));
        });
    });
    m_child = std::move(child);
}

void ChildProcessStarter::abandon() {
    if (!m_child || m_child->abandoned)
        return;
    m_child->abandoned = true;
    m_child->stopWaiting();
    // Confirmed just now, but too late to be heard: it ends all the same. Not yet reaped, so the id is its own.
    if (m_child->confirmed)
        ::kill(m_child->pid, SIGKILL);
}

int takeStartConfirmation() {
    const char* value = std::getenv(kStartConfirmationVariable);
    if (value == nullptr)
        return -1;
    std::string_view text(value);
    int fd = -1;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fd);
    bool isNumber = error == std::errc() && end == text.data() + text.size() && fd > 2;
    ::unsetenv(kStartConfirmationVariable);
    // Nothing this program starts (the web view's processes) may hold the pipe open after it ends.
    if (!isNumber || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)
        return -1;
    return fd;
}

void confirmStart(int& confirmation) {
    if (confirmation < 0)
        return;
    // A predecessor that gave up waiting has closed its end: no signal for writing into the void.
    ::send(confirmation, kStartedLine.data(), kStartedLine.size(), MSG_NOSIGNAL);
    ::close(std::exchange(confirmation, -1));
}

void relaunchProcess(const fs::path& executable, const std::vector<std::string>& arguments) {
    std::vector<std::string> words;
    words.push_back(executable.string());
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::execv(words.front().c_str(), argv.data());
    std::fprintf(stderr, "Neustart fehlgeschlagen: %s\n", std::strerror(errno));
    std::_Exit(EXIT_FAILURE);
}

} // namespace kavrel
