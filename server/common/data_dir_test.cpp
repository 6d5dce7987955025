/*
 * Runs ensureDataDir against the real file system, looking at the folders it leaves and at the
 * error it throws. The fixture makes its scratch folder the working folder, so the relative paths
 * under test resolve inside it.
 */
#include "server/common/data_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kavrel::server {
namespace {

// Runs in a fresh temporary folder as the working folder, and goes back to the one before at the end.
class DataDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_before = std::filesystem::current_path();
        // The process id keeps test processes running side by side apart; the remove_all below
        // clears what an aborted run with the same id left.
        m_root = std::filesystem::temp_directory_path() / ("kavrel-data-dir-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        std::filesystem::current_path(m_root);
    }
    void TearDown() override {
        // The working folder is restored before the removal, since the next SetUp could not read a
        // current path that no longer exists.
        std::filesystem::current_path(m_before);
        std::filesystem::remove_all(m_root);
    }

    std::filesystem::path m_before;
    std::filesystem::path m_root;
};

TEST_F(DataDirTest, MakesTheFolderHoweverItsPathIsWritten) {
    // One path has no parent, one has "." as parent, one needs its parent created, and one ends in
    // a slash and so has an empty file name.
    const char* paths[] = {"data-api", "./data-dot", "nested/data-deep", "data-slash/"};
    for (const char* path : paths) {
        ASSERT_NO_THROW(ensureDataDir(path)) << path;
        EXPECT_TRUE(std::filesystem::is_directory(m_root / path)) << path;
        const auto permissions = std::filesystem::status(m_root / path).permissions();
        EXPECT_EQ(permissions & std::filesystem::perms::all, std::filesystem::perms::owner_all) << path;
        // A second run finds it there.
        EXPECT_NO_THROW(ensureDataDir(path)) << path;
    }
}

TEST_F(DataDirTest, AFileInTheWayIsReported) {
    { std::ofstream(m_root / "plain"); }
    // mkdir fails with EEXIST here, which ensureDataDir lets pass, so it is its closing
    // is_directory check that throws.
    EXPECT_THROW(ensureDataDir("plain"), std::runtime_error);
}

} // namespace
} // namespace kavrel::server
