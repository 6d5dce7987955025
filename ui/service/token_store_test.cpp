/*
 * Tests the file store against real files and the session against a store in memory. Each file
 * test gets its own temporary root, so permissions, inodes and links can be checked on disk
 * without touching the user's state folder. The session test runs two sessions in turn over one
 * store, standing in for two runs of the program.
 */
#include "file_token_store.h"
#include "session.h"
#include "token_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel {
namespace {

namespace fs = std::filesystem;

class FileTokenStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable string; the
        // result is then the folder's real name.
        std::string pattern = (fs::temp_directory_path() / "kavrel-tokens-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // Left uncreated, so a first write has to make both missing levels itself.
        directory = root / "state" / "kavrel";
    }
    void TearDown() override { fs::remove_all(root); }

    static unsigned mode(const fs::path& path) {
        struct stat info {};
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value. After a failed stat the zeroed struct gives mode 0.
        EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
        // Masks off the file type bits, leaving the permissions to compare with values such as
        // 0600.
        return info.st_mode & 0777;
    }

    fs::path root;
    fs::path directory;
};

TEST_F(FileTokenStoreTest, KeepsValuesAcrossInstancesInAPrivateFile) {
    {
        FileTokenStore store(directory);
        // Nothing exists on disk yet: a missing file reads as no value.
        EXPECT_FALSE(store.read(Session::kRefreshTokenKey));
        ASSERT_TRUE(store.write(Session::kRefreshTokenKey, "secret-1"));
    }
    FileTokenStore reopened(directory);
    EXPECT_EQ(reopened.read(Session::kRefreshTokenKey), "secret-1");
    EXPECT_EQ(mode(directory), 0700u);
    EXPECT_EQ(mode(reopened.file()), 0600u);
}

TEST_F(FileTokenStoreTest, ReplacesTheFileAtomicallyAndLeavesNoTemporaryFiles) {
    FileTokenStore store(directory);
    ASSERT_TRUE(store.write(Session::kRefreshTokenKey, "old"));
    struct stat before {};
    ASSERT_EQ(stat(store.file().c_str(), &before), 0);
    // A reader holding the old file keeps seeing it whole.
    std::ifstream heldOpen(store.file());

    ASSERT_TRUE(store.write(Session::kRefreshTokenKey, "new"));
    struct stat after {};
    ASSERT_EQ(stat(store.file().c_str(), &after), 0);
    // The open stream keeps the old inode in use, so its number cannot be given to the new file
    // and the comparison is reliable.
    EXPECT_NE(before.st_ino, after.st_ino) << "a new file must be renamed into place";
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string oldContent((std::istreambuf_iterator<char>(heldOpen)), std::istreambuf_iterator<char>());
    EXPECT_NE(oldContent.find("old"), std::string::npos);
    EXPECT_EQ(store.read(Session::kRefreshTokenKey), "new");
    EXPECT_EQ(mode(store.file()), 0600u);

    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(directory))
        ++entries;
    // The one entry is the token file itself; a leftover temporary file would make it two.
    EXPECT_EQ(entries, 1u);
}

TEST_F(FileTokenStoreTest, RemovingTheLastKeyRemovesTheFile) {
    FileTokenStore store(directory);
    ASSERT_TRUE(store.write(Session::kRefreshTokenKey, "x"));
    ASSERT_TRUE(store.remove(Session::kRefreshTokenKey));
    EXPECT_FALSE(store.read(Session::kRefreshTokenKey));
    EXPECT_FALSE(fs::exists(store.file()));
    // Removing a key when the file is already gone still counts as success.
    EXPECT_TRUE(store.remove(Session::kRefreshTokenKey));
}

TEST_F(FileTokenStoreTest, NarrowsAnExistingDirectoryAndIgnoresDamagedOrForeignFiles) {
    fs::create_directories(directory);
    // Starts from 0777 so that the 0700 expected after the write below proves the store narrowed a
    // folder it did not create.
    fs::permissions(directory, fs::perms::all);
    FileTokenStore store(directory);

    std::ofstream(store.file()) << "{not json";
    EXPECT_FALSE(store.read(Session::kRefreshTokenKey));
    // Valid JSON this time, but the value is a number: it must read as absent rather than be
    // converted or throw.
    std::ofstream(store.file(), std::ios::trunc) << R"({"kavrel.refreshToken": 12})";
    EXPECT_FALSE(store.read(Session::kRefreshTokenKey));

    // Damaged content must not block later writes; the store replaces it.
    ASSERT_TRUE(store.write(Session::kRefreshTokenKey, "fresh"));
    EXPECT_EQ(mode(directory), 0700u);
    EXPECT_EQ(store.read(Session::kRefreshTokenKey), "fresh");

    // A symbolic link in the file's place is not followed.
    fs::path elsewhere = root / "elsewhere.json";
    std::ofstream(elsewhere) << R"({"kavrel.refreshToken": "planted"})";
    fs::remove(store.file());
    // The link's target holds a well-formed token, so an empty result shows that the link was
    // refused, not that parsing failed.
    fs::create_symlink(elsewhere, store.file());
    EXPECT_FALSE(store.read(Session::kRefreshTokenKey));
}

TEST_F(FileTokenStoreTest, DefaultDirectoryFollowsXdgStateHome) {
    const char* savedState = std::getenv("XDG_STATE_HOME");
    // Copied because setenv may invalidate the pointer from getenv; afterwards savedState just
    // tells whether the variable was set.
    std::string saved = savedState != nullptr ? savedState : "";

    setenv("XDG_STATE_HOME", "/srv/state", 1);
    EXPECT_EQ(FileTokenStore::defaultDirectory(), fs::path("/srv/state/kavrel"));
    // A relative value is ignored in favour of a folder ending in ".local/state/kavrel". What
    // comes before those three parts is not checked.
    setenv("XDG_STATE_HOME", "relative/state", 1);
    EXPECT_EQ(FileTokenStore::defaultDirectory().filename(), "kavrel");
    EXPECT_EQ(FileTokenStore::defaultDirectory().parent_path().filename(), "state");
    EXPECT_EQ(FileTokenStore::defaultDirectory().parent_path().parent_path().filename(), ".local");

    // The checks above are EXPECT, which do not return on failure, so the environment is restored
    // for later tests either way.
    if (savedState != nullptr)
        setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
}

TEST(SessionTest, KeepsTheAccessTokenInMemoryAndTheRefreshTokenInTheStore) {
    // Declared outside the block so that it outlives both sessions, which hold on to it.
    MemoryTokenStore store;
    {
        Session session(store);
        EXPECT_FALSE(session.accessToken());
        session.setAccessToken("a-1");
        session.storeRefreshToken("r-1");
        session.storeRefreshToken("r-2");
        EXPECT_EQ(session.accessToken(), "a-1");
        // Reads the store directly, to show that the second token replaced the first there and not
        // just in the session's memory.
        EXPECT_EQ(store.read("kavrel.refreshToken"), "r-2");
    }
    // A new program run: the refresh token survives, the access token does not.
    Session restarted(store);
    EXPECT_FALSE(restarted.accessToken());
    // No load() is needed first: the lookup starts the read, and this store answers within the
    // call.
    EXPECT_EQ(restarted.storedRefreshToken(), "r-2");
    restarted.setAccessToken("a-2");
    restarted.clear();
    EXPECT_FALSE(restarted.accessToken());
    // The load is already done, so this checks that clear() emptied the copy in memory.
    EXPECT_FALSE(restarted.storedRefreshToken());
}

} // namespace
} // namespace kavrel
