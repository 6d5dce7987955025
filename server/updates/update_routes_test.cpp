/*
 * Requests update files over HTTP from the service that the fixture has already started, once per
 * backend, after placing them in the releases folder under its data directory.
 */
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kavrel::server {
namespace {

class UpdateRoutesTest : public testing::ServiceTest {
protected:
    void writeRelease(const std::string& name, const std::string& content) {
        std::filesystem::create_directories(dataDir() / "releases");
        // The temporary stream is closed at the end of this statement, so the content is written
        // out before the next request; binary mode keeps the bytes unchanged.
        std::ofstream(dataDir() / "releases" / name, std::ios::binary) << content;
    }
};

TEST_P(UpdateRoutesTest, AnswersNotFoundWithoutAManifest) {
    const auto reply = get("/api/v1/updates/latest.json");
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.json(), nlohmann::json({{"message", "Kein Update verfügbar"}}));
}

TEST_P(UpdateRoutesTest, ServesTheManifestAndArchivesAsTheyAre) {
    const std::string manifest = R"({"version": "0.3.0", "notes": "Neu",
  "platforms": {"linux-x86_64": {"url": "https://x/kavrel-0.3.0.tar.gz", "signature": "c2ln"}}})";
    writeRelease("latest.json", manifest);
    std::string archive = "\x1f\x8b";
    // Appended by count, because a literal would end at its first NUL; the body must arrive with
    // all 200002 bytes.
    archive += std::string(200000, '\0');
    writeRelease("kavrel-0.3.0.tar.gz", archive);

    const auto reply = get("/api/v1/updates/latest.json");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, manifest);
    EXPECT_EQ(reply.header("Content-Type"), "application/json");

    const auto download = get("/api/v1/updates/kavrel-0.3.0.tar.gz");
    ASSERT_EQ(download.status, 200);
    EXPECT_EQ(download.body, archive);
    EXPECT_EQ(download.header("Content-Type"), "application/octet-stream");
}

TEST_P(UpdateRoutesTest, ServesNothingOutsideTheReleasesFolder) {
    writeRelease("latest.json", "{}");
    // This file exists, so its 404 below comes from the name being refused, not from a missing
    // file.
    writeRelease(".hidden.json", "{}");
    // Once decoded, "..%2Fkavrel.db" is "../kavrel.db", one level above the releases folder; both
    // cases of the hex digits are tried.
    for (const auto* path : {"/api/v1/updates/..%2Fkavrel.db", "/api/v1/updates/..%2ftoken-secret",
             "/api/v1/updates/.hidden.json", "/api/v1/updates/%2E%2E"}) {
        const auto reply = sendRaw(std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(reply.status, 404) << path;
        EXPECT_TRUE(reply.json().contains("message")) << path;
    }
}

KAVREL_ON_EVERY_BACKEND(UpdateRoutesTest);

} // namespace
} // namespace kavrel::server
