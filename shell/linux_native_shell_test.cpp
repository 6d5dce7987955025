/*
 * Runs the Linux shell on a temporary install and config folder, with a hand-driven loop that lets
 * each test decide when posted answers arrive. The tests cover the built-in settings, the delay of
 * answers until the loop runs, the refusal of an unencrypted update address, and what construction
 * does to a leftover backup. That backup is removed when nobody holds a lock on it and stays when
 * somebody does.
 */
#include "shell/linux_native_shell.h"

#include "shell/minisign.h"
#include "shell/update_manifest.h"
#include "ui/loop/manual_loop.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace std::chrono_literals;

namespace kavrel {
namespace {

namespace fs = std::filesystem;

class LinuxNativeShellTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kavrel-shell-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's own buffer, and
        // pattern holds the real folder name afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        // The config folder is left out, so enabling autostart has to create it.
        fs::create_directories(m_root / "apps" / "kavrel");
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Points the paths into the temporary folder, so that no test touches the user's own autostart
    // entry or the folder of the test binary.
    LinuxNativeShellSettings settings() const {
        auto built = linuxNativeShellSettings();
        built.installDir = m_root / "apps" / "kavrel";
        built.autostartEntry = m_root / "config" / "autostart" / "kavrel.desktop";
        // Plain http to another host, which the update check has to refuse.
        built.updateEndpoint = "http://updates.example/api/v1/updates/latest.json";
        return built;
    }

    ManualLoop m_loop;
    fs::path m_root;
};

TEST_F(LinuxNativeShellTest, BuildSettingsCarryTheVersionTheReleaseKeyAndTheEndpoint) {
    auto built = linuxNativeShellSettings();
    EXPECT_EQ(built.version, "0.2.3");
    EXPECT_EQ(built.userAgent, "Kavrel/0.2.3 (Linux " + std::string(linuxProcessor()) + ")");
    EXPECT_TRUE(minisign::parsePublicKey(built.updatePublicKey));
    EXPECT_TRUE(built.updateEndpoint.ends_with("/api/v1/updates/latest.json")) << built.updateEndpoint;
    // The running process is the test binary, so its folder is the expected one.
    EXPECT_EQ(built.installDir, fs::read_symlink("/proc/self/exe").parent_path());
}

TEST_F(LinuxNativeShellTest, AnswersOnTheLoopNeverInsideTheCall) {
    LinuxNativeShell shell(m_loop, settings());
    std::optional<std::string> version;
    std::optional<bool> enabledBefore;
    std::optional<bool> enabledAfter;
    bool enableDone = false;
    shell.appVersion([&](Result<std::string> result) { version = *result; });
    shell.isAutostartEnabled([&](Result<bool> result) { enabledBefore = *result; });
    shell.enableAutostart([&](Result<void> result) { enableDone = result.ok(); });
    shell.isAutostartEnabled([&](Result<bool> result) { enabledAfter = *result; });
    EXPECT_FALSE(version || enabledBefore || enableDone || enabledAfter);

    m_loop.runPending();
    EXPECT_EQ(version, "0.2.3");
    // False before and true after show that the calls took effect in order, although none had
    // answered until the loop ran.
    EXPECT_EQ(enabledBefore, false);
    EXPECT_TRUE(enableDone);
    EXPECT_EQ(enabledAfter, true);
    EXPECT_TRUE(fs::exists(m_root / "config" / "autostart" / "kavrel.desktop"));

    bool disableDone = false;
    shell.disableAutostart([&](Result<void> result) { disableDone = result.ok(); });
    m_loop.runPending();
    EXPECT_TRUE(disableDone);
    EXPECT_FALSE(fs::exists(m_root / "config" / "autostart" / "kavrel.desktop"));
}

TEST_F(LinuxNativeShellTest, ChecksOnlyOverHttpsOrLoopback) {
    LinuxNativeShell shell(m_loop, settings());
    // The outer optional tells whether an answer came, the Result whether the check worked, and
    // the inner optional whether there is an offer.
    std::optional<Result<std::optional<UpdateOffer>>> answer;
    shell.checkForUpdate([&](Result<std::optional<UpdateOffer>> result) { answer = std::move(result); });
    ASSERT_TRUE(m_loop.runUntil([&] { return answer.has_value(); }, 10s));
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error().message, "Unverschlüsselte Verbindungen sind nur zu diesem Rechner erlaubt");
}

TEST_F(LinuxNativeShellTest, StartingClearsTheBackupOfTheLastUpdate) {
    auto backup = m_root / "apps" / ".kavrel.previous";
    fs::create_directories(backup / "lib");
    // A file in a subfolder makes the removal prove that it is recursive.
    std::ofstream(backup / "lib" / "old.so") << "old";
    {
        // Construction alone has to do the clearing; the loop is not run.
        LinuxNativeShell shell(m_loop, settings());
    }
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_TRUE(fs::exists(m_root / "apps" / "kavrel"));
}

TEST_F(LinuxNativeShellTest, StartingLeavesTheBackupOfAnUpdateStillOnTrial) {
    // The updating version holds a lock on the backup until this start has confirmed itself.
    auto backup = m_root / "apps" / ".kavrel.previous";
    fs::create_directories(backup / "lib");
    std::ofstream(backup / "lib" / "old.so") << "old";
    int lock = ::open(backup.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    // flock ties the lock to this open file description, so a second open of the folder conflicts
    // with it even within the same process.
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    {
        LinuxNativeShell shell(m_loop, settings());
    }
    // Looks for the inner file, since a partly emptied backup would still exist as a folder.
    EXPECT_TRUE(fs::exists(backup / "lib" / "old.so"));
    ::close(lock);
}

} // namespace
} // namespace kavrel
