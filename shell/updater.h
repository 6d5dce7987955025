#pragma once

#include "shell/minisign.h"
#include "shell/update_manifest.h"
#include "ui/core/native_shell.h"
#include "ui/loop/event_loop.h"
#include "ui/service/result.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

class HttpTransport;

// The largest update archive the updater downloads.
constexpr std::size_t kMaxUpdateDownloadBytes = 200 * 1024 * 1024;

// The largest update manifest the updater reads.
constexpr std::size_t kMaxUpdateManifestBytes = 1024 * 1024;

// The file every install folder made from an update bundle carries beside the executable.
// The updater replaces only a folder that holds it, so an installation in a shared folder
// (a package manager's /usr/bin, a build tree) is never swapped away.
constexpr const char* kBundleMarkerName = ".kavrel-bundle";

// How long a freshly installed version has to confirm its start before the previous one is put back.
constexpr std::chrono::milliseconds kDefaultStartDeadline = std::chrono::seconds(30);

// The environment variable that hands a version started by an update the pipe on which it confirms its start.
constexpr const char* kStartConfirmationVariable = "KAVREL_UPDATE_CONFIRM_FD";

struct UpdaterSettings {
    std::string endpoint;            // the manifest's address
    std::string publicKey;           // minisign public key: base64 key file, or a bare key line
    std::string runningVersion;
    std::filesystem::path installDir;
    std::string executableName = "kavrel";
    std::size_t maxDownloadBytes = kMaxUpdateDownloadBytes;
    std::vector<std::string> arguments;  // this run's arguments, which the new version starts with
    std::chrono::milliseconds startDeadline = kDefaultStartDeadline;
};

// Starts the program of a freshly installed version and hears whether it comes up. The real one
// starts a child process; tests use a fake.
class VersionStarter {
public:
    virtual ~VersionStarter() = default;

    // Starts executable with arguments. done gets success once the program has confirmed that it
    // is up, a failure when it could not be started or ended (or gave up its confirmation) first.
    // Called on the UI loop; done arrives on it, at most once.
    virtual void start(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
        Completion<void> done) = 0;

    // Ends the program started last that has not confirmed; its done is not called any more.
    virtual void abandon() = 0;
};

// Starts the new version as a child process that inherits a pipe named in kStartConfirmationVariable,
// and takes a line on it as the confirmation; the pipe closing without one means the program ended.
// A confirmed program runs on when this process ends.
class ChildProcessStarter final : public VersionStarter {
public:
    explicit ChildProcessStarter(EventLoop& loop);
    ~ChildProcessStarter() override;

    void start(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
        Completion<void> done) override;
    void abandon() override;

private:
    struct Child;

    EventLoop& m_loop;
    std::shared_ptr<Child> m_child;
};

// The confirmation pipe a version started by an update was handed, taken out of the environment
// so that nothing this program starts inherits it; -1 when there is none. Call at start, before
// other threads run.
int takeStartConfirmation();

// Tells the version that started this one that it is up, and closes the pipe; does nothing for -1.
void confirmStart(int& confirmation);

// How the installation in installDir takes an update: a folder made from a release bundle
// (with the marker beside the executable) replaces itself; a program below /usr belongs to
// the package manager; anything else is updated by hand.
UpdateRoute updateRoute(const std::filesystem::path& installDir, const std::string& executableName);

// The address of a download the manifest names: an absolute http(s) address as it stands,
// a path ("/…") on the manifest's server, or a name relative to the manifest's folder.
std::string resolveDownloadUrl(const std::string& manifestUrl, const std::string& url);

// Replaces installDir with the program in a signed .tar.gz: verifies the signature and that it
// was signed for the expected release, unpacks into a sibling folder, checks the tree holds the
// executable and the bundle marker (at its top or in its single top folder), then swaps the
// folders. Nothing is written before the signature and its release hold. The old install stays
// beside it as backupFolder(installDir) until removeBackup or restoreBackup. Blocking; runs on a
// worker thread.
Result<void> installBundle(std::string_view archive, std::string_view signature, const minisign::PublicKey& key,
    const ExpectedRelease& release, const std::filesystem::path& installDir, const std::string& executableName);

// Where installBundle keeps the previous install: a hidden sibling of installDir.
std::filesystem::path backupFolder(const std::filesystem::path& installDir);

// Puts the backup back in the place of installDir and deletes what was installed there. Blocking.
Result<void> restoreBackup(const std::filesystem::path& installDir);

// Checks the manifest at the endpoint and installs updates from it. Downloads go through the
// transport; unpacking and replacing the install folder run on a worker thread of the updater's
// own, one job at a time. Called on the UI loop; completions arrive on it. Destroying the
// updater waits for the file work already handed to the worker and drops its completions.
class Updater {
public:
    Updater(EventLoop& loop, HttpTransport& transport, VersionStarter& starter, UpdaterSettings settings);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // An offer when the manifest has an entry for this build with a newer version; the offer
    // says how this installation takes it.
    void check(Completion<std::optional<UpdateOffer>> done);

    // Fetches the manifest again, and when it still offers offer.version, downloads the
    // archive (at most maxDownloadBytes, held in memory), verifies it against the built-in key
    // and the offered release, installs it and starts it. Succeeds once the new version has
    // confirmed its start, and the backup of the previous install is gone: this program should
    // end then. When the new version ends or stays silent past startDeadline, the previous
    // install is put back and the answer says so; this program runs on. One at a time; refused
    // at once when the installation does not update itself.
    void downloadAndInstall(const UpdateOffer& offer, Completion<void> done);

    // Deletes the backup an earlier installation left beside the install folder, unless the
    // update that left it still waits for its new version to start (in another process).
    void removeBackup();

    // The program's path in the install folder (the new version after an installation).
    std::filesystem::path executable() const;

private:
    struct Worker;

    // The manifest's text; none when the service has published no release (404).
    void fetchManifest(Completion<std::optional<std::string>> done);
    void download(const std::string& url, const std::string& signature, ExpectedRelease release,
        Completion<void> done);
    // Starts the installed version and keeps or puts back the previous one by its answer.
    void startNewVersion(int backupLock, Completion<void> done);
    // The new version's answer, or the deadline's: a failure puts the previous install back.
    void finishStart(Result<void> started);

    EventLoop& m_loop;
    HttpTransport& m_transport;
    VersionStarter& m_starter;
    UpdaterSettings m_settings;
    Result<minisign::PublicKey> m_publicKey;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_installing = false;
    // While a new version is on trial: its answer goes here, and the deadline's timer runs.
    Completion<void> m_startDone;
    TimerId m_startDeadline = 0;
    int m_backupLock = -1;  // held on the backup folder while the new version is on trial
    std::unique_ptr<Worker> m_worker;
};

// Replaces this process with executable, started with arguments (argv[1] onwards). Does not
// return; when exec fails, the reason goes to the error output and the process ends.
[[noreturn]] void relaunchProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

} // namespace kavrel
