#pragma once

#include <filesystem>
#include <functional>

namespace kavrel {

// Looks up an environment variable: its value, or nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// Whether GL would draw on a GPU here: a DRM render node under `devDri` (renderD*) that this user may open and
// whose kernel driver, named under `sysClassDrm`, draws in hardware (vgem and vkms do not). LIBGL_ALWAYS_SOFTWARE
// tells Mesa to draw in software on any. Without a GPU, Mesa's software rasteriser (llvmpipe) stands in.
bool hasGpu(const std::filesystem::path& devDri, const std::filesystem::path& sysClassDrm,
    const EnvironmentLookup& environment);

// How the window draws. GL on a software rasteriser costs far more memory than drawing with the CPU directly: at the
// login form, GTK's GL renderer and the web view's GL compositing together cost the client about 130 of its 340 MiB
// (start-up benchmark, bench/startup_bench.sh).
struct RenderingChoice {
    bool cairoRenderer = false;      // GTK draws with cairo (GSK_RENDERER=cairo) instead of GL
    bool webAccelerationOff = false; // the web view draws without GL (hardware acceleration policy "never")
};

// With a GPU, GTK and WebKit keep their own choices. Without one, both draw with the CPU, except where the user
// chose through the environment: GSK_RENDERER for GTK, WEBKIT_DISABLE_COMPOSITING_MODE or
// WEBKIT_FORCE_COMPOSITING_MODE for the web view.
RenderingChoice chooseRendering(bool gpu, const EnvironmentLookup& environment);

// The choice for this process, from /dev/dri, /sys/class/drm and the environment as they were at the first call.
// Call it first before any other thread starts, as the program then sets GSK_RENDERER from it.
const RenderingChoice& systemRendering();

} // namespace kavrel
