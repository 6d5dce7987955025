/*
 * Drives the updater end to end against a release service on loopback, with signatures made by the
 * minisign program and a real install folder on disk. A test publishes a signed archive, asks for
 * an offer, hands the offer back for installation and then looks at the folders. Completions
 * arrive while the test runs its ManualLoop, which also lets it move the start deadline along by
 * hand. A fake starter plays the new version in these tests, while the real one is tried
 * separately with small shell scripts. The remaining tests cover the choice of update route,
 * download addresses, the confirmation pipe and replacing the process.
 */
#include "shell/updater.h"

#include "shell/update_test_files.h"

#include "ui/loop/manual_loop.h"
#include "ui/service/curl_transport.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace kavrel {
namespace {

namespace fs = std::filesystem;
using namespace update_test;

// Encodes with sodium's original alphabet, including padding. It wraps key files and signature
// files in the base64 form the settings and the manifest carry.
std::string base64(const std::string& bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
        sodium_base64_VARIANT_ORIGINAL);
    // The length sodium computes includes a terminating zero. Three input bytes give a buffer of
    // 5, of which 4 are text, so the last one has to go or it would become part of the encoded
    // value.
    text.pop_back();
    return text;
}

// Serves a manifest and an archive on loopback, as the update service does.
class UpdateServer {
public:
    // The port is bound here, before the thread starts, so url() gives a usable address as soon as
    // the constructor has returned.
    UpdateServer() {
        m_server.Get("/api/v1/updates/latest.json", [this](const httplib::Request&, httplib::Response& response) {
            // Handlers run on the server's threads while the test publishes from its own, so the
            // manifest, the archive and the counter are touched under this mutex.
            std::lock_guard lock(m_mutex);
            // An empty text stands for "no release". The initial "{}" is not empty, so a server on
            // which nothing was published answers with an empty JSON object instead of a 404.
            if (m_manifest.empty()) {
                response.status = 404;
                response.set_content(R"({"message":"Kein Update verfügbar"})", "application/json");
                return;
            }
            response.set_content(m_manifest, "application/json");
        });
        m_server.Get("/downloads/kavrel.tar.gz", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            // Counts requests for the archive, whatever becomes of them afterwards. Publishing
            // does not reset the count.
            ++m_downloads;
            response.set_content(m_archive, "application/gzip");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }

    ~UpdateServer() {
        // stop() makes listen_after_bind() return. Joining first would wait forever on a thread
        // that is still listening.
        m_server.stop();
        m_thread.join();
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    void publish(const std::string& version, const std::string& signature, const std::string& archive) {
        // The nested braces decide the JSON type: nlohmann turns a list of pairs that begin with a
        // string into an object. With one pair of braces fewer around the platform entry,
        // "platforms" would become an array of a string and an object.
        nlohmann::json manifest = {{"version", version}, {"notes", "Neue Ansicht"},
            {"pub_date", "2024-05-01T12:00:00Z"},
            {"platforms", {{"linux-x86_64-tar", {{"url", url("/downloads/kavrel.tar.gz")}, {"signature", signature}}}}}};
        // Manifest and archive change under one lock, so no request can fetch the new manifest
        // while the old archive is still in place.
        std::lock_guard lock(m_mutex);
        m_manifest = manifest.dump();
        m_archive = archive;
    }

    // A manifest as it stands, however broken.
    void publishManifest(const std::string& text) {
        std::lock_guard lock(m_mutex);
        m_manifest = text;
    }

    // The service has published no release: the manifest answers 404.
    void withdrawAll() {
        std::lock_guard lock(m_mutex);
        m_manifest.clear();
    }

    // Tests compare this with 0 to show that an attempt was turned down before the archive was
    // requested, which the error message alone would not prove.
    int downloads() {
        std::lock_guard lock(m_mutex);
        return m_downloads;
    }

private:
    httplib::Server m_server;
    std::mutex m_mutex;
    std::string m_manifest = "{}";
    std::string m_archive;
    int m_downloads = 0;
    int m_port = 0;
    std::thread m_thread;
};

// The platform this build's release bundles are signed for ("linux-x86_64").
std::string ownPlatform() {
    // Depends on the order of the list: the last key has to be the plain platform name, since it
    // goes into the trusted comment of the signatures made here.
    return linuxPlatformKeys().back();
}

// Stands in for the installed version's process: records each start and confirms it at once,
// or, with confirmAtOnce off, answers only when the test replies.
class FakeStarter final : public VersionStarter {
public:
    explicit FakeStarter(EventLoop& loop) : m_loop(loop) {}

    // Runs onStart before it keeps the completion, so the hook sees the disk at the very moment of
    // the start, when no answer can be on its way yet.
    void start(const fs::path& executable, const std::vector<std::string>& arguments, Completion<void> done) override {
        starts.push_back(arguments);
        startedExecutable = executable;
        if (onStart)
            onStart();
        m_pending = std::move(done);
        if (confirmAtOnce)
            reply({});
    }

    // Counts only: a reply after it still reaches the updater, which must ignore it by itself.
    void abandon() override { ++abandons; }

    // Answers the last start, if it is still waiting.
    void reply(Result<void> answer) {
        // Taking the completion out leaves m_pending empty, so a second reply to the same start
        // does nothing. The answer is posted instead of called directly, so with confirmAtOnce the
        // updater does not get it while it is still inside start().
        if (auto done = std::exchange(m_pending, nullptr))
            m_loop.post([done = std::move(done), answer = std::move(answer)] { done(answer); });
    }

    // Turned off, the new version stays on trial until the test calls reply() or moves the loop
    // past the deadline.
    bool confirmAtOnce = true;
    std::function<void()> onStart;  // looks at the disk as the new version finds it
    // Holds one argument list for each start. Its growing size also tells a waiting test that the
    // installation has reached the trial.
    std::vector<std::vector<std::string>> starts;
    fs::path startedExecutable;
    int abandons = 0;

private:
    EventLoop& m_loop;
    Completion<void> m_pending;
};

// An installed program in a folder of its own, a release key made by minisign, and an updater
// that fetches from the local server.
class UpdaterTest : public testing::Test {
protected:
    void SetUp() override {
        m_root = makeTemporaryFolder();
        ASSERT_FALSE(m_root.empty());
        auto keys = m_root / "keys";
        fs::create_directory(keys);
        // Makes two key pairs: the updater is given the public half of "release", while "other"
        // produces signatures that are well formed but come from the wrong key. With -W the secret
        // key has no password, so minisign does not stop to ask for one.
        for (const char* name : {"release", "other"}) {
            auto command = std::string(KAVREL_MINISIGN) + " -G -W -p " + (keys / name).string() + ".pub -s "
                + (keys / name).string() + ".key >/dev/null 2>&1";
            ASSERT_EQ(std::system(command.c_str()), 0);
        }

        // The install folder gets a parent of its own. Backup and unpack folders are created as
        // its siblings, so listing "apps" shows whatever an attempt leaves behind.
        m_install = m_root / "apps" / "kavrel";
        fs::create_directories(m_install);
        writeFile(m_install / "kavrel", "#!/bin/sh\necho 0.2.3\n");
        fs::permissions(m_install / "kavrel", fs::perms(0755));
        // This marker is what makes the folder one that updates itself; a test that removes it
        // gets the Manual route instead.
        writeFile(m_install / ".kavrel-bundle", "0.2.3\n");
        // A file that the new bundle does not bring along. Where it turns up shows whether the old
        // install is in place, in the backup or gone.
        writeFile(m_install / "old.txt", "from 0.2.3");

        // The running version 0.2.3 makes a published 0.3.0 an update and a published 0.2.3 none.
        // The argument list is the one the new version must later be started with.
        m_updater = std::make_unique<Updater>(m_loop, m_transport, m_starter,
            UpdaterSettings{m_server.url("/api/v1/updates/latest.json"), base64(readFile(keys / "release.pub")),
                "0.2.3", m_install, "kavrel", kMaxUpdateDownloadBytes, {"--serve", "--port", "0"}, kStartDeadline});
    }

    void TearDown() override {
        // The updater goes first, because its destructor waits for file work already handed to its
        // worker. Deleting the folder earlier could pull it away from under that work.
        m_updater.reset();
        fs::remove_all(m_root);
    }

    // Signs as a release is signed: the trusted comment names the version and platform.
    std::string sign(const std::string& archive, const std::string& key = "release",
        const std::string& trustedComment = "kavrel 0.3.0 " + ownPlatform()) {
        // Each call overwrites the same archive and signature file, so the signature is read back
        // before returning. The trusted comment is put between single quotes for the shell and
        // must not contain one itself.
        auto file = m_root / "keys" / "archive.tar.gz";
        writeFile(file, archive);
        auto command = std::string(KAVREL_MINISIGN) + " -S -s " + (m_root / "keys" / key).string() + ".key -m "
            + file.string() + " -x " + file.string() + ".minisig -t '" + trustedComment + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return base64(readFile(file.string() + ".minisig"));
    }

    // Runs the loop until the answer is there. No offer and a failed check both come back as
    // nullopt, but a failure is also recorded as a test failure, so a test that expects no offer
    // still notices an error.
    std::optional<UpdateOffer> check() {
        std::optional<Result<std::optional<UpdateOffer>>> answer;
        m_updater->check([&](Result<std::optional<UpdateOffer>> result) { answer = std::move(result); });
        EXPECT_TRUE(m_loop.runUntil([&] { return answer.has_value(); }, 10s));
        EXPECT_TRUE(answer && *answer) << (answer && !*answer ? answer->error().message : "");
        return answer && *answer ? **answer : std::nullopt;
    }

    // When no answer arrives in time the caller gets a failure named "no answer", so it can look
    // at the result without checking first whether there is one.
    Result<void> install(const UpdateOffer& offer) {
        std::optional<Result<void>> answer;
        m_updater->downloadAndInstall(offer, [&](Result<void> result) { answer = std::move(result); });
        EXPECT_TRUE(m_loop.runUntil([&] { return answer.has_value(); }, 20s));
        return answer ? *answer : Result<void>(ServiceError{"no answer", std::nullopt});
    }

    // The install folder and its parent are as they were before the attempt.
    void expectUntouched() {
        EXPECT_EQ(namesIn(m_install), (std::set<std::string>{"kavrel", ".kavrel-bundle", "old.txt"}));
        EXPECT_EQ(readFile(m_install / "kavrel"), "#!/bin/sh\necho 0.2.3\n");
        // Comparing the whole parent folder also catches a forgotten backup or a half-unpacked
        // sibling, not just damage to the install itself.
        EXPECT_EQ(namesIn(m_root / "apps"), std::set<std::string>{"kavrel"});
        // Unpacked in a sibling of the install folder, the entry "../../escaped.txt" would climb
        // through "apps" and land in the root. The next check covers an escape that gets one level
        // less far.
        EXPECT_FALSE(fs::exists(m_root / "escaped.txt"));
        EXPECT_FALSE(fs::exists(m_root / "apps" / "escaped.txt"));
    }

    static constexpr std::chrono::milliseconds kStartDeadline = 30s;

    // The order of these members matters: the transport and the starter refer to the loop and the
    // updater refers to both. Destruction runs backwards, so each goes before what it refers to.
    ManualLoop m_loop;
    UpdateServer m_server;
    CurlTransport m_transport{m_loop};
    FakeStarter m_starter{m_loop};
    fs::path m_root;
    fs::path m_install;
    std::unique_ptr<Updater> m_updater;
};

TEST_F(UpdaterTest, InstallsASignedBundleInPlaceOfTheOldOne) {
    auto archive = makeTarGz(bundle("0.3.0"));
    m_server.publish("0.3.0", sign(archive), archive);

    auto offer = check();
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->version, "0.3.0");
    EXPECT_EQ(offer->route, UpdateRoute::SelfUpdate);
    EXPECT_EQ(offer->notes, "Neue Ansicht");
    EXPECT_EQ(offer->pubDate, "2024-05-01T12:00:00Z");
    EXPECT_EQ(offer->currentVersion, "0.2.3");

    // The new version starts from the install folder with this run's arguments, while the old install waits
    // beside it as the backup, and nothing else is left behind.
    auto backup = backupFolder(m_install);
    // Runs inside the starter's start(), the one moment when both versions lie side by side. After
    // the answer the backup is already deleted and could not be examined any more.
    m_starter.onStart = [&] {
        EXPECT_EQ(readFile(m_install / "kavrel"), "#!/bin/sh\necho 0.3.0\n");
        EXPECT_EQ(readFile(backup / "old.txt"), "from 0.2.3");
        EXPECT_EQ(namesIn(m_root / "apps"), (std::set<std::string>{"kavrel", backup.filename().string()}));
    };
    auto installed = install(*offer);
    ASSERT_TRUE(installed) << installed.error().message;
    ASSERT_EQ(m_starter.starts.size(), 1u);
    EXPECT_EQ(m_starter.startedExecutable, m_install / "kavrel");
    EXPECT_EQ(m_starter.starts[0], (std::vector<std::string>{"--serve", "--port", "0"}));
    EXPECT_EQ(readFile(m_install / "kavrel"), "#!/bin/sh\necho 0.3.0\n");
    EXPECT_EQ(readFile(m_install / "share/notes.txt"), "Version 0.3.0");
    // The link has to arrive as a link with its relative target, not as a copy of the library.
    EXPECT_EQ(fs::read_symlink(m_install / "lib/libkavrel.so"), "libkavrel.so.1");
    // The folder is swapped as a whole. Had the archive been unpacked over the old install, this
    // file would still be here.
    EXPECT_FALSE(fs::exists(m_install / "old.txt"));
    EXPECT_EQ(m_updater->executable(), m_install / "kavrel");

    // Once the new version has confirmed its start, the backup is gone before the answer.
    EXPECT_EQ(namesIn(m_root / "apps"), std::set<std::string>{"kavrel"});
}

// Builds the same bundle with its files at the top of the archive, the second layout installBundle
// accepts.
TEST_F(UpdaterTest, AcceptsABundleWithoutTopFolder) {
    std::vector<TarEntry> entries;
    for (auto entry : bundle("0.3.0")) {
        // Cuts the 7 characters of "kavrel/" off each path: "kavrel/lib/libkavrel.so" becomes
        // "lib/libkavrel.so". A path that is just the top folder becomes empty and is left out.
        entry.path = entry.path.substr(std::string("kavrel/").size());
        if (!entry.path.empty())
            entries.push_back(entry);
    }
    auto archive = makeTarGz(entries);
    m_server.publish("0.3.0", sign(archive), archive);
    // Has to be read before the installation, since afterwards the path names a different folder.
    auto permissions = fs::status(m_install).permissions();
    auto offer = check();
    ASSERT_TRUE(offer);
    auto installed = install(*offer);
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_EQ(readFile(m_install / "kavrel"), "#!/bin/sh\necho 0.3.0\n");
    // The unpack folder was private; the new install folder opens up like the old one.
    EXPECT_EQ(fs::status(m_install).permissions(), permissions);
}

TEST_F(UpdaterTest, InstallsNothingThatDoesNotVerifyOrIsUnsafe) {
    using Kind = TarEntry::Kind;
    auto good = makeTarGz(bundle("0.3.0"));
    auto tampered = bundle("0.3.0");
    // The tests rely on the order of bundle(): entry 1 is the program and entry 2 the marker. A
    // change to that order would make these cases test something else.
    tampered[1].content = "#!/bin/sh\nrm -rf ~\n";
    auto withEscape = bundle("0.3.0");
    withEscape.push_back({"../../escaped.txt", Kind::File, "x"});
    auto withoutProgram = bundle("0.3.0");
    withoutProgram.erase(withoutProgram.begin() + 1);
    auto withoutMarker = bundle("0.3.0");
    withoutMarker.erase(withoutMarker.begin() + 2);

    struct Case {
        const char* name;
        std::string archive;   // what the server hands out
        std::string signature; // what the manifest says
        std::string message;
    };
    // The first four cases have a signature that does not fit what is downloaded. The last three
    // are signed correctly, so the checks on the archive's content must refuse them. Those three
    // call makeTarGz twice for the same entries, so it has to give identical bytes each time;
    // otherwise the signature error would come first. The truncated case is served as a complete
    // response of half the size, so the signature has to notice the loss and not HTTP.
    const Case cases[] = {
        {"tampered archive", makeTarGz(tampered), sign(good), "Die Signatur passt nicht zur Datei"},
        {"signed by another key", good, sign(good, "other"), "Signatur mit einem anderen Schlüssel"},
        {"signature not base64", good, "kein base64!", "Die Signatur ist kein gültiges Base64"},
        {"truncated download", good.substr(0, good.size() / 2), sign(good), "Die Signatur passt nicht zur Datei"},
        {"entry leaving the folder", makeTarGz(withEscape), sign(makeTarGz(withEscape)),
            "Das Update-Archiv enthält einen unzulässigen Eintrag"},
        {"no program", makeTarGz(withoutProgram), sign(makeTarGz(withoutProgram)),
            "Das Update-Archiv enthält kein vollständiges Programm"},
        {"no bundle marker", makeTarGz(withoutMarker), sign(makeTarGz(withoutMarker)),
            "Das Update-Archiv enthält kein vollständiges Programm"},
    };
    // All cases share one updater. A refused attempt must therefore leave it free for the next
    // one, or the following case would be told that an update is already being installed.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        m_server.publish("0.3.0", test.signature, test.archive);
        auto offer = check();
        ASSERT_TRUE(offer);
        auto installed = install(*offer);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().message, test.message);
        expectUntouched();
    }
}

TEST_F(UpdaterTest, AFolderThatIsNoBundleInstallIsOfferedButNeverDownloadsOrReplaced) {
    fs::remove(m_install / ".kavrel-bundle");
    auto archive = makeTarGz(bundle("0.3.0"));
    m_server.publish("0.3.0", sign(archive), archive);
    auto offer = check();
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->route, UpdateRoute::Manual);
    auto installed = install(*offer);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, "Diese Installation kann sich nicht selbst aktualisieren");
    // The archive is correctly signed and on offer, so the route alone causes the refusal, and it
    // comes before any download.
    EXPECT_EQ(m_server.downloads(), 0);
    EXPECT_EQ(namesIn(m_install), (std::set<std::string>{"kavrel", "old.txt"}));
    EXPECT_EQ(namesIn(m_root / "apps"), std::set<std::string>{"kavrel"});
}

TEST_F(UpdaterTest, AnArchiveOverTheLimitIsRefusedWhileDownloading) {
    auto archive = makeTarGz(bundle("0.3.0"));
    m_server.publish("0.3.0", sign(archive), archive);
    // The limit lies one byte below the archive's size, the smallest possible excess: an archive
    // of 1000 bytes meets a limit of 999. The signature is valid, so nothing but the size can be
    // the reason for the refusal.
    m_updater = std::make_unique<Updater>(m_loop, m_transport, m_starter,
        UpdaterSettings{m_server.url("/api/v1/updates/latest.json"), base64(readFile(m_root / "keys" / "release.pub")),
            "0.2.3", m_install, "kavrel", archive.size() - 1, {}, kStartDeadline});
    auto offer = check();
    ASSERT_TRUE(offer);
    auto installed = install(*offer);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, "Das Update ist zu groß");
    expectUntouched();
}

TEST_F(UpdaterTest, AManifestThatIsNotJsonIsReported) {
    // One text that is no JSON at all, one that is JSON but no object, and one object that holds
    // nothing but a version of two parts.
    for (const char* manifest : {"<html>Wartung</html>", "[1, 2]", "{\"version\": \"0.3\"}"}) {
        SCOPED_TRACE(manifest);
        m_server.publishManifest(manifest);
        // Asks the updater directly, because the fixture's check() counts a failed answer as a
        // test failure and here the failure is what is wanted.
        std::optional<Result<std::optional<UpdateOffer>>> answer;
        m_updater->check([&](Result<std::optional<UpdateOffer>> result) { answer = std::move(result); });
        ASSERT_TRUE(m_loop.runUntil([&] { return answer.has_value(); }, 10s));
        ASSERT_FALSE(*answer);
        EXPECT_FALSE(answer->error().message.empty());
    }
    EXPECT_EQ(m_server.downloads(), 0);
}

TEST(UpdateRoute, FollowsWhereAndHowTheProgramIsInstalled) {
    auto root = makeTemporaryFolder();
    ASSERT_FALSE(root.empty());
    fs::create_directories(root / "bundle");
    writeFile(root / "bundle" / "kavrel", "#!/bin/sh\n");
    fs::permissions(root / "bundle" / "kavrel", fs::perms(0755));
    writeFile(root / "bundle" / ".kavrel-bundle", "0.2.3\n");
    fs::create_directories(root / "build");
    // A program without the marker beside it, as in a build tree.
    writeFile(root / "build" / "kavrel", "#!/bin/sh\n");

    EXPECT_EQ(updateRoute(root / "bundle", "kavrel"), UpdateRoute::SelfUpdate);
    EXPECT_EQ(updateRoute(root / "build", "kavrel"), UpdateRoute::Manual);
    // The location alone decides here, whether or not a program of that name exists in the folder.
    EXPECT_EQ(updateRoute("/usr/bin", "kavrel"), UpdateRoute::PackageManager);
    EXPECT_EQ(updateRoute("/usr/local/bin", "kavrel"), UpdateRoute::PackageManager);
    // Begins with the same four characters as "/usr" but is a different folder, so comparing plain
    // text prefixes would give the wrong route.
    EXPECT_EQ(updateRoute("/usrx/bin", "kavrel"), UpdateRoute::Manual);
    EXPECT_EQ(updateRoute("", "kavrel"), UpdateRoute::Manual);
    fs::remove_all(root);
}

TEST(DownloadUrl, ResolvesAgainstTheManifest) {
    const std::string manifest = "http://127.0.0.1:8080/api/v1/updates/latest.json";
    struct Case {
        const char* url;
        const char* resolved;
    };
    const Case cases[] = {
        {"https://cdn.example/kavrel.tar.gz", "https://cdn.example/kavrel.tar.gz"},
        {"kavrel-0.3.0.tar.gz", "http://127.0.0.1:8080/api/v1/updates/kavrel-0.3.0.tar.gz"},
        {"/files/kavrel.tar.gz", "http://127.0.0.1:8080/files/kavrel.tar.gz"},
        {"//elsewhere.example/kavrel.tar.gz", "//elsewhere.example/kavrel.tar.gz"}, // refused by the transport
    };
    for (const auto& test : cases)
        EXPECT_EQ(resolveDownloadUrl(manifest, test.url), test.resolved) << test.url;
    // The query belongs to the manifest and not to its folder, so "?v=2" disappears together with
    // "latest.json".
    EXPECT_EQ(resolveDownloadUrl("https://x.example/latest.json?v=2", "a.tar.gz"), "https://x.example/a.tar.gz");
    EXPECT_EQ(resolveDownloadUrl("https://x.example", "a.tar.gz"), "https://x.example/a.tar.gz");
}

TEST_F(UpdaterTest, AWithdrawnOfferIsNotDownloaded) {
    auto archive = makeTarGz(bundle("0.3.0"));
    m_server.publish("0.3.0", sign(archive), archive);
    auto offer = check();
    ASSERT_TRUE(offer);
    // The manifest now names the running version, which is not newer. The archive stays available,
    // so fetching the manifest again is what must stop the installation of the offer already in
    // hand.
    m_server.publish("0.2.3", sign(archive), archive);
    EXPECT_FALSE(check());

    auto installed = install(*offer);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, "Das angebotene Update ist nicht mehr verfügbar");
    EXPECT_EQ(m_server.downloads(), 0);
    expectUntouched();
}

TEST_F(UpdaterTest, NoPublishedReleaseIsNoUpdate) {
    auto archive = makeTarGz(bundle("0.3.0"));
    m_server.publish("0.3.0", sign(archive), archive);
    auto offer = check();
    ASSERT_TRUE(offer);
    m_server.withdrawAll();
    // A 404 has to arrive as a successful answer without an offer, since check() would report an
    // error as a test failure.
    EXPECT_FALSE(check());

    auto installed = install(*offer);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, "Das angebotene Update ist nicht mehr verfügbar");
    EXPECT_EQ(m_server.downloads(), 0);
    expectUntouched();
}

TEST_F(UpdaterTest, OneInstallationAtATime) {
    auto archive = makeTarGz(bundle("0.3.0"));
    m_server.publish("0.3.0", sign(archive), archive);
    auto offer = check();
    ASSERT_TRUE(offer);
    std::vector<Result<void>> answers;
    m_updater->downloadAndInstall(*offer, [&](Result<void> result) { answers.push_back(result); });
    m_updater->downloadAndInstall(*offer, [&](Result<void> result) { answers.push_back(result); });
    ASSERT_TRUE(m_loop.runUntil([&] { return answers.size() == 2; }, 20s));
    // The refusal of the second call arrives first, because the first call still has to fetch,
    // verify and install. The order of the answers is therefore the reverse of the order of the
    // calls.
    ASSERT_FALSE(answers[0]);
    EXPECT_EQ(answers[0].error().message, "Ein Update wird bereits installiert");
    EXPECT_TRUE(answers[1]);
    EXPECT_EQ(m_server.downloads(), 1);
}

TEST_F(UpdaterTest, ABundleSignedForAnotherReleaseIsRefusedBeforeAnythingIsWritten) {
    auto archive = makeTarGz(bundle("0.3.0"));
    struct Case {
        const char* name;
        std::string trustedComment;
    };
    // In every case the archive's bytes and the key are right and the manifest says 0.3.0. Only
    // the signed comment disagrees, so a manifest cannot pass off an older or foreign bundle as
    // the offered release.
    const Case cases[] = {
        {"an older release behind a newer manifest", "kavrel 0.2.2 " + ownPlatform()},
        {"the running release behind a newer manifest", "kavrel 0.2.3 " + ownPlatform()},
        {"a newer release than offered", "kavrel 0.4.0 " + ownPlatform()},
        {"another platform", "kavrel 0.3.0 linux-someothercpu"},
        {"no release named", "timestamp:1714564800\tfile:kavrel.tar.gz"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        m_server.publish("0.3.0", sign(archive, "release", test.trustedComment), archive);
        auto offer = check();
        ASSERT_TRUE(offer);
        auto installed = install(*offer);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().message, "Das Update ist nicht für diese Version signiert");
        expectUntouched();
    }
    EXPECT_TRUE(m_starter.starts.empty());
}

TEST_F(UpdaterTest, TheNewVersionMustConfirmItsStartOrThePreviousOneIsPutBack) {
    auto archive = makeTarGz(bundle("0.3.0"));
    m_server.publish("0.3.0", sign(archive), archive);
    auto offer = check();
    ASSERT_TRUE(offer);

    enum class Answer { Confirms, Ends, StaysSilent, ConfirmsTooLate };
    struct Case {
        const char* name;
        Answer answer;
        const char* message;  // none when the update stays
    };
    // The confirming case has to come last. The three failures put 0.2.3 back, so the next case
    // starts from the same folders and the same offer, while a confirmed start deletes the old
    // install for good.
    const Case cases[] = {
        {"ends at start", Answer::Ends, "Die neue Version ließ sich nicht starten; die bisherige Version läuft weiter."},
        {"stays silent", Answer::StaysSilent,
            "Die neue Version hat ihren Start nicht rechtzeitig gemeldet; die bisherige Version läuft weiter."},
        {"confirms after the deadline", Answer::ConfirmsTooLate,
            "Die neue Version hat ihren Start nicht rechtzeitig gemeldet; die bisherige Version läuft weiter."},
        {"confirms", Answer::Confirms, nullptr},
    };
    m_starter.confirmAtOnce = false;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The starter counts across all cases, so each case compares with the numbers from before
        // its own attempt.
        auto startsBefore = m_starter.starts.size();
        auto abandonsBefore = m_starter.abandons;
        std::optional<Result<void>> answer;
        m_updater->downloadAndInstall(*offer, [&](Result<void> result) { answer = std::move(result); });
        ASSERT_TRUE(m_loop.runUntil([&] { return m_starter.starts.size() > startsBefore; }, 20s));
        // On trial: the new version in place, the old one kept beside it.
        EXPECT_EQ(readFile(m_install / "kavrel"), "#!/bin/sh\necho 0.3.0\n");
        EXPECT_EQ(readFile(backupFolder(m_install) / "old.txt"), "from 0.2.3");

        switch (test.answer) {
        case Answer::Confirms:
            m_starter.reply({});
            break;
        case Answer::Ends:
            m_starter.reply(ServiceError{"beendet", std::nullopt});
            break;
        case Answer::StaysSilent:
            // Checks both sides of the limit: after 29,999 ms there must be no answer yet, and one
            // more millisecond brings the deadline's.
            m_loop.advance(kStartDeadline - 1ms);
            EXPECT_FALSE(answer.has_value());
            m_loop.advance(1ms);
            break;
        case Answer::ConfirmsTooLate:
            // The deadline passes first and the confirmation follows. The fake keeps its
            // completion even after abandon(), so the late success does reach the updater, which
            // must neither report it nor keep the new version.
            m_loop.advance(kStartDeadline);
            m_starter.reply({});
            break;
        }
        ASSERT_TRUE(m_loop.runUntil([&] { return answer.has_value(); }, 20s));
        // A version that answers, even with a failure, needs no abandoning. Just the two cases in
        // which the deadline ends the wait call it, once each.
        EXPECT_EQ(m_starter.abandons - abandonsBefore,
            test.answer == Answer::StaysSilent || test.answer == Answer::ConfirmsTooLate ? 1 : 0);
        if (test.message == nullptr) {
            EXPECT_TRUE(*answer);
            EXPECT_EQ(readFile(m_install / "kavrel"), "#!/bin/sh\necho 0.3.0\n");
            EXPECT_EQ(namesIn(m_root / "apps"), std::set<std::string>{"kavrel"});
        } else {
            ASSERT_FALSE(*answer);
            EXPECT_EQ(answer->error().message, test.message);
            // The previous install is back as it was, and the failed one is gone.
            expectUntouched();
        }
        // The deadline's timer must also be gone when the answer came before it. Left running, it
        // could fire into a later attempt.
        EXPECT_EQ(m_loop.activeTimers(), 0u);
    }
}

TEST_F(UpdaterTest, AStartOfTheProgramLeavesTheBackupOfAVersionOnTrial) {
    auto archive = makeTarGz(bundle("0.3.0"));
    m_server.publish("0.3.0", sign(archive), archive);
    auto offer = check();
    ASSERT_TRUE(offer);
    m_starter.confirmAtOnce = false;
    std::optional<Result<void>> answer;
    m_updater->downloadAndInstall(*offer, [&](Result<void> result) { answer = std::move(result); });
    ASSERT_TRUE(m_loop.runUntil([&] { return !m_starter.starts.empty(); }, 20s));

    // The new version starts and clears away old backups, but not this one: it may still be needed.
    {
        // Plays the new version's own updater on the same install folder. Its destructor at the
        // end of this block waits for the file work, so the removal has been attempted by the time
        // the backup is checked.
        Updater started(m_loop, m_transport, m_starter,
            UpdaterSettings{m_server.url("/api/v1/updates/latest.json"), "", "0.3.0", m_install, "kavrel",
                kMaxUpdateDownloadBytes, {}, kStartDeadline});
        started.removeBackup();
    }
    EXPECT_EQ(readFile(backupFolder(m_install) / "old.txt"), "from 0.2.3");

    // The trial now fails, which shows that the backup is not merely still there but complete
    // enough to be put back.
    m_starter.reply(ServiceError{"beendet", std::nullopt});
    ASSERT_TRUE(m_loop.runUntil([&] { return answer.has_value(); }, 20s));
    ASSERT_FALSE(*answer);
    expectUntouched();
}

// A program the real starter starts: a script that does what the case asks, with the confirmation pipe it was
// handed, and notes its arguments and process id.
class ChildProcessStarterTest : public testing::Test {
protected:
    void SetUp() override {
        m_folder = makeTemporaryFolder();
        ASSERT_FALSE(m_folder.empty());
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Writes a script that notes its process id and arguments before it runs the body. A "|" after
    // each argument shows where it ends, so "two words" must arrive as one.
    fs::path program(const std::string& body) {
        auto path = m_folder / "kavrel";
        // Bash is needed because a case closes the pipe with "{name}>&-", which plain sh does not
        // offer. The noted id stays right when the body uses exec, since exec keeps the process.
        writeFile(path, "#!/bin/bash\necho $$ > '" + (m_folder / "pid").string() + "'\nprintf '%s|' \"$@\" > '"
                + (m_folder / "arguments").string() + "'\n" + body);
        fs::permissions(path, fs::perms(0755));
        return path;
    }

    // Gives nullopt when no answer comes in time, which the caller has to check before it looks at
    // the result.
    std::optional<Result<void>> startAndWait(ChildProcessStarter& starter, const fs::path& executable) {
        std::optional<Result<void>> answer;
        starter.start(executable, {"--serve", "two words"}, [&](Result<void> result) { answer = std::move(result); });
        m_loop.runUntil([&] { return answer.has_value(); }, 20s);
        return answer;
    }

    ManualLoop m_loop;
    fs::path m_folder;
};

TEST_F(ChildProcessStarterTest, HearsWhetherTheProgramConfirmsItsStart) {
    struct Case {
        const char* name;
        std::string body;
        bool confirmed;
    };
    // The exit code makes no difference: ending with 0 but without the line is a failure too. The
    // last two programs go on running for a minute, so their failure must be noticed from the pipe
    // and not from their end.
    const Case cases[] = {
        {"confirms", "printf 'started\\n' >&$KAVREL_UPDATE_CONFIRM_FD\n", true},
        {"ends at once", "exit 1\n", false},
        {"ends without a word", "exit 0\n", false},
        {"closes the pipe and runs on", "exec {KAVREL_UPDATE_CONFIRM_FD}>&-\nexec sleep 60\n", false},
        {"says something else", "printf 'kaputt\\n' >&$KAVREL_UPDATE_CONFIRM_FD\nexec sleep 60\n", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The starter lives only inside this lambda. It is destroyed before the process is
        // examined, so its watcher has finished by then.
        auto answer = [&] {
            ChildProcessStarter starter(m_loop);
            return startAndWait(starter, program(test.body));
        }();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->ok(), test.confirmed);
        EXPECT_EQ(readFile(m_folder / "arguments"), "--serve|two words|");
        auto pid = std::stoi(readFile(m_folder / "pid"));
        if (test.confirmed) {
            // A confirmed program runs on, unwatched: this one ends by itself.
            EXPECT_EQ(::waitpid(pid, nullptr, 0), pid);
        } else {
            // A program that did not confirm is ended and reaped.
            EXPECT_NE(::kill(pid, 0), 0);
        }
    }
}

TEST_F(ChildProcessStarterTest, AnAbandonedStartIsEndedAndNeverAnswers) {
    auto executable = program("exec sleep 60\n");
    bool answered = false;
    {
        ChildProcessStarter starter(m_loop);
        starter.start(executable, {}, [&](Result<void>) { answered = true; });
        // The program runs (the spawn returns once it has been executed), as this process's only child.
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), 0);
        starter.abandon();
    }  // waits for its watcher, which ends and reaps the program
    // Delivers anything still posted to the loop, so a completion that was merely delayed would
    // show up here.
    m_loop.runPending();
    EXPECT_FALSE(answered);
    // Cleared first so that the ECHILD below comes from this waitpid. That error means the process
    // has no children at all, so the tests before this one must have reaped theirs as well.
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(StartConfirmation, IsTakenFromTheEnvironmentAndSentOnce) {
    int ends[2];
    // A socket pair stands in for the pipe, because recv with MSG_WAITALL can then read until the
    // other end is closed.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    ::setenv(kStartConfirmationVariable, std::to_string(ends[1]).c_str(), 1);
    int confirmation = takeStartConfirmation();
    EXPECT_EQ(confirmation, ends[1]);
    EXPECT_EQ(std::getenv(kStartConfirmationVariable), nullptr);  // nothing started later inherits it
    EXPECT_NE(::fcntl(confirmation, F_GETFD) & FD_CLOEXEC, 0);

    confirmStart(confirmation);
    EXPECT_EQ(confirmation, -1);
    confirmStart(confirmation);  // once only
    std::string received(64, '\0');
    // Asks for 64 bytes but gets the 8 of "started\n", because confirmStart has closed its end.
    // This proves the closing and the single line together: a second line would be in the buffer
    // too, and an open end would keep the call waiting.
    auto count = ::recv(ends[0], received.data(), received.size(), MSG_WAITALL);
    ASSERT_GE(count, 0);
    received.resize(static_cast<std::size_t>(count));
    EXPECT_EQ(received, "started\n");
    ::close(ends[0]);

    // Being a number is not enough: 1, which is standard output, and 99999 are turned down just
    // like text that is no number.
    for (const char* value : {"", "abc", "1", "99999"}) {
        ::setenv(kStartConfirmationVariable, value, 1);
        EXPECT_EQ(takeStartConfirmation(), -1) << value;
    }
    ::unsetenv(kStartConfirmationVariable);
    EXPECT_EQ(takeStartConfirmation(), -1);
}

TEST(Relaunch, ExecsTheProgramWithTheOriginalArguments) {
    auto folder = makeTemporaryFolder();
    ASSERT_FALSE(folder.empty());
    auto program = folder / "kavrel";
    auto output = folder / "arguments.txt";
    // The script records its own path and its arguments, so the comparison at the end shows which
    // program ran and that "two words" stayed one argument.
    writeFile(program, "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" > \"" + output.string() + "\"\n");
    fs::permissions(program, fs::perms(0755));

    // relaunchProcess replaces the process that calls it, so a child makes the call and the test
    // survives to look at the result. The child never gets past the call into the checks below.
    pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0)
        relaunchProcess(program, {"--minimized", "two words"});
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readFile(output), program.string() + "|--minimized|two words|");
    fs::remove_all(folder);
}

} // namespace
} // namespace kavrel
