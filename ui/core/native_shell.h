#pragma once

#include <optional>
#include <string>

#include "ui/service/result.h"

namespace kavrel {

// How the running installation takes an update.
enum class UpdateRoute {
    SelfUpdate,      // a user install from a release bundle: the program replaces itself
    PackageManager,  // installed by the system's package manager, which updates it
    Manual,          // anything else, such as a build folder: nothing updates it
};

// An update the manifest offers for this build.
struct UpdateOffer {
    std::string version;
    std::string notes;
    std::string pubDate;         // as the manifest gives it, possibly empty
    std::string currentVersion;  // the running version
    UpdateRoute route = UpdateRoute::SelfUpdate;
};

// The operations the host process offers the interface. Every answer arrives asynchronously on the UI loop;
// a failure carries the host's text as the error message.
class NativeShell {
public:
    virtual ~NativeShell() = default;

    virtual void appVersion(Completion<std::string> done) = 0;
    // Start at sign-in is registered and not switched off by the user.
    virtual void isAutostartEnabled(Completion<bool> done) = 0;
    virtual void enableAutostart(Completion<void> done) = 0;
    virtual void disableAutostart(Completion<void> done) = 0;
    // None when the running version is current.
    virtual void checkForUpdate(Completion<std::optional<UpdateOffer>> done) = 0;
    // Downloads the offered update, verifies its signature, installs it and starts the new version. Succeeds
    // once the new version runs: then the caller ends this program with handOverToUpdate. A failure leaves (or
    // puts back) this version's installation, and this program runs on.
    virtual void downloadAndInstallUpdate(const UpdateOffer& offer, Completion<void> done) = 0;
    // Ends this program after a successful downloadAndInstallUpdate, leaving the new version running; does not
    // come back.
    virtual void handOverToUpdate() = 0;
    // Ends the program and starts it again; does not come back.
    virtual void relaunch() = 0;
};

}
