#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kavrel::server {
namespace {

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'p');

class UploadRoutesTest : public testing::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        const auto uploads = dataDir() / "uploads";
        std::filesystem::create_directories(uploads / "covers");
        write(uploads / "covers" / "a1.png", kPng);
        write(uploads / "covers" / "note.txt", "private");
        write(uploads / "covers" / ".secret.png", kPng);
        write(dataDir() / "outside.png", kPng);
        std::filesystem::create_symlink(dataDir() / "outside.png", uploads / "covers" / "link.png");
        std::filesystem::create_directory_symlink(dataDir(), uploads / "up");
    }

    static void write(const std::filesystem::path& file, const std::string& content) {
        std::ofstream(file, std::ios::binary) << content;
    }

    testing::HttpReply rawGet(const std::string& path) {
        return sendRaw("GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    }
};

TEST_P(UploadRoutesTest, ServesImagesWithTheirContentType) {
    const auto reply = get("/uploads/covers/a1.png");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, kPng);
    EXPECT_EQ(reply.header("Content-Type"), "image/png");
    EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
}

TEST_P(UploadRoutesTest, RefusesTraversalListingsLinksAndOtherFiles) {
    const char* refused[] = {
        "/uploads/../kavrel.db",
        "/uploads/covers/../../token-secret",
        "/uploads/%2e%2e/outside.png",
        "/uploads/covers/..%2F..%2Foutside.png",
        "/uploads/covers%2F..%2F..%2Foutside.png",
        "/uploads//etc/passwd",
        "/uploads/covers",
        "/uploads/covers/",
        "/uploads/covers/note.txt",
        "/uploads/covers/.secret.png",
        "/uploads/covers/link.png",
        "/uploads/up/outside.png",
        "/uploads/covers/missing.png",
        "/api/v1/uploads/covers/a1.png",
    };
    for (const auto* path : refused) {
        const auto reply = rawGet(path);
        EXPECT_EQ(reply.status, 404) << path;
        EXPECT_EQ(reply.header("Content-Type"), "application/json") << path;
        EXPECT_EQ(reply.body.find("PNG"), std::string::npos) << path;
    }
}

KAVREL_ON_EVERY_BACKEND(UploadRoutesTest);

} // namespace
} // namespace kavrel::server
