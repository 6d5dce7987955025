#pragma once

#include "ui/core/native_shell.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kavrel {

class EventLoop;

// Everything the Linux host needs to answer the native operations.
struct LinuxNativeShellSettings {
    std::string version;                    // the running version
    std::string userAgent;                  // what the program's requests call it: "Kavrel/0.2.3 (Linux x86_64)"
    std::string productName;                // shown in the autostart entry
    std::string updateEndpoint;             // the manifest's address
    std::string updatePublicKey;            // minisign public key of releases
    std::filesystem::path installDir;       // the folder the program runs from
    std::string executableName = "kavrel";  // the program inside installDir
    std::filesystem::path autostartEntry;   // the XDG autostart file
    std::vector<std::string> arguments;     // this run's arguments, kept for relaunch
    std::size_t maxUpdateBytes = 0;         // the download cap; 0 takes the updater's default
    // How long a new version has to confirm its start before the previous one is put back.
    std::chrono::milliseconds updateStartDeadline = std::chrono::seconds(30);
};

// The settings of this build and this process: the version and public key built in, the
// User-Agent naming the product, the version and the processor, the endpoint below the service's API base, the install folder of /proc/self/exe, the autostart
// entry under the user's config folder, the arguments of /proc/self/cmdline, and the start
// deadline of updates from KAVREL_UPDATE_START_SECONDS when it holds a positive number.
LinuxNativeShellSettings linuxNativeShellSettings();

// The native operations on Linux: version, XDG autostart, self-update from a signed .tar.gz
// and relaunch. Created and called on the UI loop; every answer is posted to it, never given
// inside the call. Creating it clears away the backup of a previous update whose new version
// is no longer on trial.
class LinuxNativeShell final : public NativeShell {
public:
    explicit LinuxNativeShell(EventLoop& loop);
    LinuxNativeShell(EventLoop& loop, LinuxNativeShellSettings settings);
    ~LinuxNativeShell() override;

    void appVersion(Completion<std::string> done) override;
    void isAutostartEnabled(Completion<bool> done) override;
    void enableAutostart(Completion<void> done) override;
    void disableAutostart(Completion<void> done) override;
    void checkForUpdate(Completion<std::optional<UpdateOffer>> done) override;
    void downloadAndInstallUpdate(const UpdateOffer& offer, Completion<void> done) override;
    void handOverToUpdate() override;
    void relaunch() override;

private:
    struct Parts;

    template <typename T>
    void answer(Completion<T> done, Result<T> result);

    EventLoop& m_loop;
    LinuxNativeShellSettings m_settings;
    std::unique_ptr<Parts> m_parts;
};

} // namespace kavrel
