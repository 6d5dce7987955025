/*
 * Runs the autostart entry code against real files in a fresh temporary folder and checks both the
 * text written and the state read back. The fixture tests share that folder through entry(), the
 * path given to the Autostart under test. The quoting test is a pure table of inputs and outputs,
 * while the path test changes the process's environment and puts it back at its end.
 */
#include "shell/autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace kavrel {
namespace {

namespace fs = std::filesystem;

// A missing file gives an empty string instead of a failure, so a check that some text is absent
// passes for it too. Pair such a check with one that needs the file to exist.
std::string fileText(const fs::path& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

class AutostartTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's real name over the XXXXXX, so the pattern has to be a string
        // of our own that can be changed in place.
        std::string pattern = (fs::temp_directory_path() / "kavrel-autostart-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // SetUp leaves the autostart folder out, so enable() in the first test has to create the
    // parent folder as well as the file.
    fs::path entry() const { return m_folder / "autostart" / "kavrel.desktop"; }

    fs::path m_folder;
};

TEST_F(AutostartTest, EnableWritesTheEntryAndDisableRemovesIt) {
    Autostart autostart(entry(), "Kavrel", "/opt/kavrel/kavrel");
    // The result itself tests true when the question could be answered; the answer is behind the
    // star. An absent entry is therefore a success that holds false, not an error.
    ASSERT_TRUE(autostart.isEnabled());
    EXPECT_FALSE(*autostart.isEnabled());

    ASSERT_TRUE(autostart.enable());
    auto text = fileText(entry());
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    // The line breaks on both sides pin the whole line, so extra text before or after the value
    // would fail the test.
    EXPECT_NE(text.find("\nExec=\"/opt/kavrel/kavrel\" --minimized\n"), std::string::npos);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    // The mask keeps the nine read, write and execute bits. Others must be able to read the entry,
    // so a mode of 0600 carried over from a temporary file would fail here.
    EXPECT_EQ((fs::status(entry()).permissions() & fs::perms::all), fs::perms(0644));
    EXPECT_TRUE(*autostart.isEnabled());
    // Nothing but the entry is left in the folder: the temporary file was renamed.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry().parent_path()), fs::directory_iterator()), 1);

    ASSERT_TRUE(autostart.disable());
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_FALSE(*autostart.isEnabled());
    EXPECT_TRUE(autostart.disable());
}

TEST_F(AutostartTest, HiddenOrGnomeDisabledInTheMainGroupMeansSwitchedOffUntilEnabledAgain) {
    struct Case {
        const char* text;
        bool enabled;
    };
    // The false rows cover spaces around the equals sign and the GNOME key. The true rows hold
    // near misses that a plain text search would take for hidden: a comment, a key in another
    // group and a longer key that ends in Hidden.
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=kavrel\nHidden=true\n", false},
        {"[Desktop Entry]\nHidden = true\nExec=kavrel\n", false},
        {"[Desktop Entry]\nHidden=false\n", true},
        {"[Desktop Entry]\n# Hidden=true\n", true},
        {"[Desktop Entry]\nExec=kavrel\n[Desktop Action quit]\nHidden=true\n", true},
        {"[Desktop Entry]\nX-Hidden=true\n", true},
        {"[Desktop Entry]\nExec=kavrel\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled = true\n", true},
    };
    Autostart autostart(entry(), "Kavrel", "/opt/kavrel/kavrel");
    for (const auto& test : cases) {
        fs::create_directories(entry().parent_path());
        // The unnamed stream closes at the end of this statement, so the text is on disk before
        // isEnabled() reads it. Opening it also empties the file of the previous case.
        std::ofstream(entry()) << test.text;
        auto enabled = autostart.isEnabled();
        ASSERT_TRUE(enabled) << test.text;
        EXPECT_EQ(*enabled, test.enabled) << test.text;
    }

    std::ofstream(entry()) << "[Desktop Entry]\nExec=kavrel\nHidden=true\n";
    ASSERT_TRUE(autostart.enable());
    EXPECT_EQ(fileText(entry()).find("Hidden"), std::string::npos);
    EXPECT_TRUE(*autostart.isEnabled());
}

TEST(AutostartExec, QuotesThePathForTheDesktopEntryFormat) {
    struct Case {
        std::string path;
        std::optional<std::string> exec;
    };
    // Two rounds of escaping add up. Quoting puts a backslash before a quote, dollar, backtick or
    // backslash, then the entry's string format doubles each backslash: a quote ends up behind two
    // backslashes, and one backslash becomes four. A percent sign is doubled because a single one
    // starts a field code.
    const Case cases[] = {
        {"/opt/kavrel/kavrel", R"("/opt/kavrel/kavrel" --minimized)"},
        {"/home/a b/Kavrel App/kavrel", R"("/home/a b/Kavrel App/kavrel" --minimized)"},
        {R"(/o/"q"/$x/`c`/k)", R"("/o/\\"q\\"/\\$x/\\`c\\`/k" --minimized)"},
        {R"(/o/back\slash/k)", R"("/o/back\\\\slash/k" --minimized)"},
        {"/o/100%/k", R"("/o/100%%/k" --minimized)"},
        {"/o/line\nbreak/k", std::nullopt},
    };
    for (const auto& test : cases)
        EXPECT_EQ(autostartExecLine(test.path), test.exec) << test.path;
}

TEST(AutostartPath, HonoursXdgConfigHome) {
    // The value is copied because a later setenv may invalidate the pointer from getenv. None
    // stands for unset, which restore must tell apart from empty.
    auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
    auto restore = [](const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    };
    auto config = saved("XDG_CONFIG_HOME");
    auto home = saved("HOME");

    ::setenv("HOME", "/home/anna", 1);
    ::setenv("XDG_CONFIG_HOME", "/srv/config", 1);
    // The checks up to the restore calls are EXPECT, not ASSERT: a fatal failure would return
    // early and leave the changed variables to later tests.
    EXPECT_EQ(autostartEntryPath("kavrel"), fs::path("/srv/config/autostart/kavrel.desktop"));
    ::setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ(autostartEntryPath("kavrel"), fs::path("/home/anna/.config/autostart/kavrel.desktop"));
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(autostartEntryPath("kavrel"), fs::path("/home/anna/.config/autostart/kavrel.desktop"));

    restore("XDG_CONFIG_HOME", config);
    restore("HOME", home);
}

} // namespace
} // namespace kavrel
