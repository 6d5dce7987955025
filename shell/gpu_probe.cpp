/*
 * Decides whether the window and the web view should draw with the CPU. hasGpu() looks for a
 * usable render node, chooseRendering() turns the answer and the user's variables into two
 * switches, and systemRendering() does both once for the real system. Folders and environment are
 * passed in, so the first two can run on made-up ones.
 */
#include "shell/gpu_probe.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

namespace kavrel {

namespace {

// Kernel DRM drivers with a render node but no hardware behind it.
constexpr std::string_view kSoftwareDrivers[] = {"vgem", "vkms"};

// An empty value counts as not set, so GSK_RENDERER="" leaves the choice to the program.
bool isSet(const EnvironmentLookup& environment, const char* name) {
    const char* value = environment(name);
    return value != nullptr && value[0] != '\0';
}

// Mesa's reading of a boolean variable.
bool isTrue(const EnvironmentLookup& environment, const char* name) {
    // The match is exact and in lower case: "yes" is true, while "0", "TRUE" and an empty value
    // are not.
    const char* value = environment(name);
    if (value == nullptr)
        return false;
    for (std::string_view yes : {"1", "true", "yes", "y"}) {
        if (value == yes)
            return true;
    }
    return false;
}

bool drawsInHardware(const std::filesystem::path& sysClassDrm, const std::string& node) {
    std::error_code error;
    // Just the link's text is read: for ../../../bus/pci/drivers/i915 the last part, i915, is the
    // driver's name. The target need not exist.
    auto driver = std::filesystem::read_symlink(sysClassDrm / node / "device" / "driver", error);
    if (error)
        return true; // a driver that cannot be named is taken for hardware
    for (std::string_view software : kSoftwareDrivers) {
        if (driver.filename() == software)
            return false;
    }
    return true;
}

} // namespace

bool hasGpu(const std::filesystem::path& devDri, const std::filesystem::path& sysClassDrm,
    const EnvironmentLookup& environment) {
    if (isTrue(environment, "LIBGL_ALWAYS_SOFTWARE"))
        return false;
    std::error_code error;
    // With the error code, a missing or unreadable folder gives an empty range instead of an
    // exception, and the answer is no GPU.
    for (const auto& entry : std::filesystem::directory_iterator(devDri, error)) {
        std::string node = entry.path().filename().string();
        // Display nodes such as card0 are skipped, and so are render nodes this user may not both
        // read and write.
        if (!node.starts_with("renderD") || ::access(entry.path().c_str(), R_OK | W_OK) != 0)
            continue;
        if (drawsInHardware(sysClassDrm, node))
            return true;
    }
    return false;
}

RenderingChoice chooseRendering(bool gpu, const EnvironmentLookup& environment) {
    if (gpu)
        return {};
    RenderingChoice choice;
    choice.cairoRenderer = !isSet(environment, "GSK_RENDERER");
    // Either variable counts as the user's decision, whatever its value, and leaves the web view
    // alone.
    choice.webAccelerationOff = !isSet(environment, "WEBKIT_DISABLE_COMPOSITING_MODE")
        && !isSet(environment, "WEBKIT_FORCE_COMPOSITING_MODE");
    return choice;
}

const RenderingChoice& systemRendering() {
    // C++ initialises a local static once, even if several threads arrive together; later calls
    // return the stored choice.
    static const RenderingChoice choice = [] {
        EnvironmentLookup environment = [](const char* name) { return std::getenv(name); };
        return chooseRendering(hasGpu("/dev/dri", "/sys/class/drm", environment), environment);
    }();
    return choice;
}

} // namespace kavrel
