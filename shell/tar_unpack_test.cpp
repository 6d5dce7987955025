/*
 * Builds small archives in memory, unpacks them into a temporary folder and checks both the result
 * and the surroundings. One test covers what must be written, one what must be refused as a
 * forbidden entry, and one what is not readable as an archive at all. The fixture gives each test
 * a fresh folder tree and removes it afterwards.
 */
#include "shell/tar_unpack.h"

#include "shell/update_test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace kavrel {
namespace {

using namespace update_test;

class UnpackTest : public testing::Test {
protected:
    void SetUp() override {
        m_root = makeTemporaryFolder();
        ASSERT_FALSE(m_root.empty());
        fs::create_directories(m_root / "a" / "b" / "unpacked");
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Lies two folders below m_root, so an entry that climbs one or two levels would still land
    // inside the temporary tree, where the tests can see it.
    fs::path target() const { return m_root / "a" / "b" / "unpacked"; }

    fs::path m_root;
};

TEST_F(UnpackTest, WritesFilesFoldersAndLinksInside) {
    auto entries = bundle("0.3.0");
    // The link resolves to kavrel/kavrel, the program itself, so reading bin/run below must give
    // the script. The hard link's target, in contrast, is written from the top of the archive.
    entries.push_back({"kavrel/bin/run", TarEntry::Kind::Symlink, "../kavrel", 0777});
    entries.push_back({"kavrel/share/copy.txt", TarEntry::Kind::Hardlink, "kavrel/share/notes.txt", 0644});
    // Covers two rules at once: the leading "./" drops out of the path, and 06777 must come out as
    // 0755.
    entries.push_back({"./kavrel/setuid", TarEntry::Kind::File, "x", 06777});
    ASSERT_TRUE(unpackTarGz(makeTarGz(entries), target()));

    auto top = target() / "kavrel";
    EXPECT_EQ(readFile(top / "share/notes.txt"), "Version 0.3.0");
    EXPECT_EQ(readFile(top / "share/copy.txt"), "Version 0.3.0");
    EXPECT_EQ(fs::read_symlink(top / "lib/libkavrel.so"), "libkavrel.so.1");
    EXPECT_EQ(readFile(top / "bin/run"), "#!/bin/sh\necho 0.3.0\n");
    EXPECT_EQ(fs::status(top / "kavrel").permissions() & fs::perms::all, fs::perms(0755));
    // Set-id bits and group or world write never come out of an archive.
    EXPECT_EQ(fs::status(top / "setuid").permissions() & fs::perms::mask, fs::perms(0755));
}

TEST_F(UnpackTest, RefusesEntriesThatLeaveTheFolderOrAreNoFiles) {
    using Kind = TarEntry::Kind;
    struct Case {
        const char* name;
        std::vector<TarEntry> entries;
    };
    const Case cases[] = {
        {"parent path", {{"../escaped.txt", Kind::File, "x"}}},
        {"parent inside path", {{"kavrel/../../escaped.txt", Kind::File, "x"}}},
        {"absolute path", {{(fs::path("/") / "tmp" / "kavrel-escaped.txt").string(), Kind::File, "x"}}},
        {"symlink upwards", {{"up", Kind::Symlink, "../../escaped.txt"}}},
        {"absolute symlink", {{"etc", Kind::Symlink, "/etc"}}},
        {"symlinks leading out together", {{"here", Kind::Symlink, "."}, {"out", Kind::Symlink, "here/../escaped.txt"}}},
        {"write through a symlink", {{"sub/", Kind::Folder, ""}, {"link", Kind::Symlink, "sub"}, {"link/f", Kind::File, "x"}}},
        {"hard link outward", {{"hard", Kind::Hardlink, "../escaped.txt"}}},
        {"device file", {{"null", Kind::CharDevice, ""}}},
        {"fifo", {{"pipe", Kind::Fifo, ""}}},
        {"same file twice", {{"f", Kind::File, "a"}, {"f", Kind::File, "b"}}},
    };
    writeFile(m_root / "a" / "escaped.txt", "outside");
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A refused archive may leave entries behind; without a new folder they could make the
        // next case fail for the wrong reason, such as a name already taken.
        fs::remove_all(target());
        fs::create_directory(target());
        auto result = unpackTarGz(makeTarGz(test.entries), target());
        ASSERT_FALSE(result);
        // The exact message tells a refused entry from a write error or an unreadable archive,
        // which would also make the result false.
        EXPECT_EQ(result.error().message, "Das Update-Archiv enthält einen unzulässigen Eintrag");
        EXPECT_EQ(readFile(m_root / "a" / "escaped.txt"), "outside");
        // Listing the two folders above the target catches a stray file under whatever name it was
        // written.
        EXPECT_EQ(namesIn(m_root / "a"), (std::set<std::string>{"b", "escaped.txt"}));
        EXPECT_EQ(namesIn(m_root / "a" / "b"), std::set<std::string>{"unpacked"});
        EXPECT_FALSE(fs::exists("/tmp/kavrel-escaped.txt"));
    }
}

TEST_F(UnpackTest, RefusesWhatIsNoTarGz) {
    // Empty input, text that is not gzip, and an archive cut off after its first ten bytes must
    // all give the same message.
    for (std::string archive : {std::string(), std::string("plain text"), makeTarGz({}).substr(0, 10)}) {
        auto result = unpackTarGz(archive, target());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "Das Update-Archiv ist nicht lesbar");
    }
}

} // namespace
} // namespace kavrel
