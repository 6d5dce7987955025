/*
 * Collects what the running process knows about itself into one settings object, then builds the
 * transport, process starter, updater and autostart entry from it. Version and autostart requests
 * do their work inside the call and post the answer to the event loop, while update checks and
 * installs hand their completion on to the updater. The arguments read from /proc go both to the
 * updater and to relaunch, so a new process can be started the way this one was.
 */
#include "shell/linux_native_shell.h"

#include "shell/autostart.h"
#include "shell/update_manifest.h"
#include "shell/updater.h"
#include "ui/loop/event_loop.h"
#include "ui/service/curl_transport.h"
#include "ui/service/service_origin.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

#ifndef KAVREL_VERSION
#error "KAVREL_VERSION must be defined by the build"
#endif
#ifndef KAVREL_UPDATE_PUBLIC_KEY
#error "KAVREL_UPDATE_PUBLIC_KEY must be defined by the build"
#endif

namespace kavrel {
namespace {

constexpr const char* kProductName = "Kavrel";
constexpr const char* kAutostartFileName = "kavrel";

// Splits at zero bytes: "kavrel\0--port\08080\0" gives {"--port", "8080"}. An empty argument is
// kept as an empty word, and an unreadable file gives an empty list.
std::vector<std::string> ownArguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\0', start);
        // A last word without a closing zero runs to the end of the text; start then lies past the
        // size and ends the loop.
        if (end == std::string::npos)
            end = text.size();
        words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (!words.empty())
        words.erase(words.begin()); // the program's own name
    return words;
}

std::filesystem::path ownFolder() {
    std::error_code error;
    // The error_code overload does not throw on a failed read, so the caller gets an empty path
    // instead.
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return executable.parent_path();
}

// A start deadline in whole seconds from the environment, if it holds one.
std::optional<std::chrono::milliseconds> startDeadlineFromEnvironment() {
    const char* value = std::getenv("KAVREL_UPDATE_START_SECONDS");
    if (value == nullptr)
        return std::nullopt;
    unsigned seconds = 0;
    const char* end = value + std::strlen(value);
    auto [stop, error] = std::from_chars(value, end, seconds);
    // The whole text must be a positive number: "45" gives 45 seconds, while "45s" stops early,
    // "-5" does not parse and "0" is ruled out.
    if (error != std::errc() || stop != end || seconds == 0)
        return std::nullopt;
    return std::chrono::seconds(seconds);
}

} // namespace

LinuxNativeShellSettings linuxNativeShellSettings() {
    LinuxNativeShellSettings settings;
    settings.version = KAVREL_VERSION;
    settings.userAgent = std::string(kProductName) + "/" + KAVREL_VERSION + " (Linux " + std::string(linuxProcessor()) + ")";
    settings.productName = kProductName;
    settings.updateEndpoint = apiBase(serviceOrigin()) + "/updates/latest.json";
    settings.updatePublicKey = KAVREL_UPDATE_PUBLIC_KEY;
    settings.installDir = ownFolder();
    settings.autostartEntry = autostartEntryPath(kAutostartFileName);
    settings.arguments = ownArguments();
    if (auto deadline = startDeadlineFromEnvironment())
        settings.updateStartDeadline = *deadline;
    return settings;
}

struct LinuxNativeShell::Parts {
    // Members are built in declaration order, so autostart can ask the finished updater for the
    // executable's path.
    Parts(EventLoop& loop, const LinuxNativeShellSettings& settings)
        : transport(loop, CurlTransport::Options{downloadCap(settings), settings.userAgent})
        , starter(loop)
        , updater(loop, transport, starter,
              UpdaterSettings{settings.updateEndpoint, settings.updatePublicKey, settings.version, settings.installDir,
                  settings.executableName, downloadCap(settings), settings.arguments, settings.updateStartDeadline})
        , autostart(settings.autostartEntry, settings.productName, updater.executable().string()) {}

    // Transport and updater both take their cap from here, so the two limits cannot drift apart.
    static std::size_t downloadCap(const LinuxNativeShellSettings& settings) {
        return settings.maxUpdateBytes > 0 ? settings.maxUpdateBytes : kMaxUpdateDownloadBytes;
    }

    // The transport and the starter outlive the updater, whose requests and starts they carry.
    CurlTransport transport;
    ChildProcessStarter starter;
    Updater updater;
    Autostart autostart;
};

LinuxNativeShell::LinuxNativeShell(EventLoop& loop) : LinuxNativeShell(loop, linuxNativeShellSettings()) {}

// Parts reads m_settings because the parameter has been moved from by then. This needs m_settings
// declared before m_parts.
LinuxNativeShell::LinuxNativeShell(EventLoop& loop, LinuxNativeShellSettings settings)
    : m_loop(loop), m_settings(std::move(settings)), m_parts(std::make_unique<Parts>(loop, m_settings)) {
    m_parts->updater.removeBackup();
}

// Defined here, where Parts is complete, as the unique_ptr must be able to delete it.
LinuxNativeShell::~LinuxNativeShell() = default;

// The posted task owns the completion and the result and does not refer to the shell.
template <typename T>
void LinuxNativeShell::answer(Completion<T> done, Result<T> result) {
    m_loop.post([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
}

void LinuxNativeShell::appVersion(Completion<std::string> done) {
    // T is named because it cannot be deduced from a plain string, which converts to a Result only
    // once T is fixed.
    answer<std::string>(std::move(done), m_settings.version);
}

void LinuxNativeShell::isAutostartEnabled(Completion<bool> done) {
    answer(std::move(done), m_parts->autostart.isEnabled());
}

void LinuxNativeShell::enableAutostart(Completion<void> done) {
    // The entry is written during this call and just the answer waits, so a later
    // isAutostartEnabled already sees the change.
    answer(std::move(done), m_parts->autostart.enable());
}

void LinuxNativeShell::disableAutostart(Completion<void> done) {
    answer(std::move(done), m_parts->autostart.disable());
}

void LinuxNativeShell::checkForUpdate(Completion<std::optional<UpdateOffer>> done) {
    m_parts->updater.check(std::move(done));
}

void LinuxNativeShell::downloadAndInstallUpdate(const UpdateOffer& offer, Completion<void> done) {
    m_parts->updater.downloadAndInstall(offer, std::move(done));
}

void LinuxNativeShell::handOverToUpdate() {
    // Like relaunch's exec, nothing of this process is torn down: the new version owns the install now.
    std::cout.flush();
    std::cerr.flush();
    // _Exit does not flush buffered streams, so output still held in them would be lost without
    // this.
    std::fflush(nullptr);
    std::_Exit(EXIT_SUCCESS);
}

void LinuxNativeShell::relaunch() {
    relaunchProcess(m_parts->updater.executable(), m_settings.arguments);
}

} // namespace kavrel
