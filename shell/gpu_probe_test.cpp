/*
 * Checks GPU detection on a made-up device tree and the drawing choice on made-up environments.
 * The fixture lays out files and links in a temporary folder that stand for /dev/dri and
 * /sys/class/drm, and lookupIn() replaces the process's environment with a map. Neither test
 * depends on the machine's own graphics or variables. Both are tables of named cases, and the name
 * appears in the message when one fails.
 */
#include "shell/gpu_probe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace kavrel {
namespace {

namespace fs = std::filesystem;

using Environment = std::map<std::string, std::string>;

// The map is captured by reference and the returned pointers point into its strings, so it must
// outlive the lookup and stay unchanged while a value is in use. The tests pass a map that belongs
// to the case being run.
EnvironmentLookup lookupIn(const Environment& environment) {
    return [&environment](const char* name) -> const char* {
        auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
    };
}

// A device node under dev/dri and, when `driver` is not empty, its driver link under sys/class/drm as the kernel
// lays it out (renderD128/device/driver -> ../../../bus/pci/drivers/i915).
struct Node {
    std::string name;
    // Empty means that no link is made, which is how a driver that cannot be named is set up.
    std::string driver;
};

class GpuProbeTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place with a name that is not taken yet, so runs at the
        // same time do not share a folder.
        std::string pattern = (fs::temp_directory_path() / "kavrel-gpu-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path devDri() const { return m_folder / "dev" / "dri"; }
    fs::path sysClassDrm() const { return m_folder / "sys" / "class" / "drm"; }

    // Creates dev/dri just when there is a node to put in it, so a case with an empty list keeps
    // the folder as the test left it: absent or empty.
    void lay(const std::vector<Node>& nodes) {
        for (const auto& node : nodes) {
            fs::create_directories(devDri());
            // A plain file is enough, because the probe looks at a node's name and access rights
            // and does not open it.
            std::ofstream(devDri() / node.name).put('\0');
            if (node.driver.empty())
                continue;
            fs::create_directories(sysClassDrm() / node.name / "device");
            // The link points at nothing in the temporary folder. That is fine, as the probe takes
            // the driver's name from the link's text and does not follow it.
            fs::create_symlink("../../../bus/pci/drivers/" + node.driver,
                sysClassDrm() / node.name / "device" / "driver");
        }
    }

    fs::path m_folder;
};

TEST_F(GpuProbeTest, FindsARenderNodeThatDrawsInHardware) {
    struct Case {
        const char* name;
        // Tells a missing folder from an empty one; both must give no GPU without an error.
        bool hasDevDri;
        std::vector<Node> nodes;
        Environment environment;
        bool gpu;
    };
    // The row with vgem on renderD128 and amdgpu on renderD129 shows that a software node does not
    // end the search. The row without a driver link expects hardware, the answer for an unknown
    // driver. The last row shows that LIBGL_ALWAYS_SOFTWARE counts by its value, not by being set.
    const std::vector<Case> cases = {
        {"no /dev/dri", false, {}, {}, false},
        {"an empty /dev/dri", true, {}, {}, false},
        {"only a display node", true, {{"card0", "simpledrm"}}, {}, false},
        {"a hardware render node", true, {{"card0", "i915"}, {"renderD128", "i915"}}, {}, true},
        {"a virtual GEM node", true, {{"renderD128", "vgem"}}, {}, false},
        {"a virtual display node", true, {{"card0", "vkms"}, {"renderD128", "vkms"}}, {}, false},
        {"a software node beside a hardware one", true, {{"renderD128", "vgem"}, {"renderD129", "amdgpu"}}, {}, true},
        {"a node whose driver is not listed", true, {{"renderD128", ""}}, {}, true},
        {"software GL asked for", true, {{"renderD128", "i915"}}, {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, false},
        {"software GL switched off", true, {{"renderD128", "i915"}}, {{"LIBGL_ALWAYS_SOFTWARE", "0"}}, true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // The cases share one temporary folder, so both trees are cleared first. A renderD128 left
        // from one case would be found by the next, and creating its driver link a second time
        // would throw.
        fs::remove_all(m_folder / "dev");
        fs::remove_all(m_folder / "sys");
        if (each.hasDevDri)
            fs::create_directories(devDri());
        lay(each.nodes);
        EXPECT_EQ(hasGpu(devDri(), sysClassDrm(), lookupIn(each.environment)), each.gpu);
    }
}

TEST(ChooseRendering, DrawsWithTheCpuWithoutAGpuUnlessTheUserChose) {
    struct Case {
        const char* name;
        bool gpu;
        Environment environment;
        RenderingChoice choice;
    };
    // An empty choice means both switches off. With a GPU that holds whatever is set; without one
    // it takes a variable for each half. GSK_RENDERER frees GTK alone, either compositing variable
    // frees the web view alone, and an empty GSK_RENDERER frees nothing.
    const std::vector<Case> cases = {
        {"a GPU", true, {}, {}},
        {"a GPU, whatever the environment", true, {{"GSK_RENDERER", "cairo"}}, {}},
        {"no GPU", false, {}, {.cairoRenderer = true, .webAccelerationOff = true}},
        {"no GPU, GTK's renderer named", false, {{"GSK_RENDERER", "gl"}},
            {.cairoRenderer = false, .webAccelerationOff = true}},
        {"no GPU, an empty GSK_RENDERER", false, {{"GSK_RENDERER", ""}},
            {.cairoRenderer = true, .webAccelerationOff = true}},
        {"no GPU, compositing forced", false, {{"WEBKIT_FORCE_COMPOSITING_MODE", "1"}},
            {.cairoRenderer = true, .webAccelerationOff = false}},
        {"no GPU, compositing switched off by the user", false, {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}},
            {.cairoRenderer = true, .webAccelerationOff = false}},
        {"no GPU, both named", false, {{"GSK_RENDERER", "ngl"}, {"WEBKIT_FORCE_COMPOSITING_MODE", "1"}}, {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        RenderingChoice choice = chooseRendering(each.gpu, lookupIn(each.environment));
        // The fields are compared one by one, as RenderingChoice has no equality operator; a new
        // field needs a line of its own here.
        EXPECT_EQ(choice.cairoRenderer, each.choice.cairoRenderer);
        EXPECT_EQ(choice.webAccelerationOff, each.choice.webAccelerationOff);
    }
}

} // namespace
} // namespace kavrel
