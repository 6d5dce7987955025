/*
 * Runs the sweep against a real service and database, with a fake clock in place of waiting.
 * Images are uploaded over HTTP, named by a draft, a title or a profile, and then aged by
 * advancing the clock that the service and the sweep share. The results are checked through the
 * counts of a round and through isKept, which compares the disk with what the service answers.
 */
#include "server/uploads/orphaned_uploads.h"

#include "server/demo/cover_art.h"
#include "server/media/media_store.h"
#include "server/testing/fake_clock.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kavrel::server {
namespace {

// Must equal the default of ServiceLimits::orphanedUploadSeconds, since sweep() below changes just
// the batch size.
constexpr std::int64_t kSweepAge = 24 * 3600;
// The boundary itself starts with four dashes, so its delimiter lines in upload() have six.
constexpr const char* kImageForm = "multipart/form-data; boundary=----sweep";

class OrphanedUploadsTest : public testing::ServiceTest {
protected:
    // Uploads and sweeps must read the same clock, or advancing it would not age the records.
    void configure(ServiceConfig& config) override { config.clock = &m_clock; }

    void SetUp() override {
        ServiceTest::SetUp();
        // The base SetUp can skip or fail, and returning from it does not stop this one; the calls
        // below need a running service.
        if (IsSkipped() || HasFailure())
            return;
        createUser("ada@kavrel.test", testing::kPassword);
        m_token = login("ada@kavrel.test", testing::kPassword).accessToken;
    }

    std::string upload(const std::string& folder) {
        const auto form =
            "------sweep\r\nContent-Disposition: form-data; name=\"file\"; filename=\"bild.png\"\r\n"
            "Content-Type: image/png\r\n\r\n"
            + renderCoverPng('S', ++m_seed) + "\r\n------sweep--\r\n";
        const auto reply = send("POST", "/api/v1/uploads/" + folder, form, m_token, kImageForm);
        EXPECT_EQ(reply.status, 201) << reply.body;
        return reply.json().value("url", "");
    }

    std::string createDraft(const std::string& coverUrl) {
        const auto reply = post("/api/v1/submissions",
            {{"type", "ANIME"}, {"originalTitle", "Frieren"}, {"coverUrl", coverUrl}}, m_token);
        EXPECT_EQ(reply.status, 201) << reply.body;
        return reply.json().value("id", "");
    }

    SweepRound sweep(std::size_t batch = 500) {
        ServiceLimits limits;
        limits.orphanSweepBatch = batch;
        return OrphanedUploads(service().database(), dataDir() / "uploads", limits, m_clock).sweep();
    }

    // Whether the image at `url` ("/uploads/covers/<name>") is still on disk and served.
    bool isKept(const std::string& url) {
        // Drops the leading slash: joined to a path, "/uploads/..." would count as absolute and
        // replace dataDir().
        const bool onDisk = std::filesystem::exists(dataDir() / url.substr(1));
        EXPECT_EQ(get(url).status, onDisk ? 200 : 404) << url;
        return onDisk;
    }

    testing::FakeClock m_clock;
    std::string m_token;
    std::uint64_t m_seed = 0;
};

TEST_P(OrphanedUploadsTest, RemovesImagesNothingShowsOnceTheyAreADayOld) {
    const auto orphan = upload("covers");
    const auto submitted = upload("covers");
    const auto titled = upload("covers");
    const auto shownAvatar = upload("avatars");
    const auto unshownAvatar = upload("avatars");
    createDraft(submitted);
    MediaStore(service().database()).create({.type = "ANIME", .originalTitle = "Dandadan", .coverUrl = titled});
    ASSERT_EQ(patch("/api/v1/users/me/profile", {{"avatarUrl", shownAvatar}}, m_token).status, 200);

    // One second short of the age: the cutoff lies a second before the uploads' time, so no record
    // is due. The next second makes them equal, which is enough.
    m_clock.advance(kSweepAge - 1);
    EXPECT_EQ(sweep().removed, 0u);
    m_clock.advance(1);
    const auto fresh = upload("covers");
    const auto round = sweep();
    EXPECT_EQ(round.removed, 2u);
    // The submitted cover, the titled cover and the shown avatar. The fresh cover is too young to
    // be looked at and is in neither count.
    EXPECT_EQ(round.kept, 3u);

    struct Case {
        const std::string& url;
        bool isKept;
    };
    const Case cases[] = {
        {orphan, false},
        {submitted, true},
        {titled, true},
        {fresh, true},
        {shownAvatar, true},
        {unshownAvatar, false},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(isKept(testCase.url), testCase.isKept) << testCase.url;
}

TEST_P(OrphanedUploadsTest, ANamedCoverGoesADayAfterItsDraftMovedOn) {
    const auto first = upload("covers");
    const auto draft = createDraft(first);
    m_clock.advance(kSweepAge);
    // Nothing is removed, but the round marks `first` as looked at now, so its next turn comes a
    // full period later although the draft drops it at once.
    EXPECT_EQ(sweep().removed, 0u);

    const auto second = upload("covers");
    ASSERT_EQ(patch("/api/v1/submissions/" + draft,
                  {{"type", "ANIME"}, {"originalTitle", "Frieren"}, {"coverUrl", second}}, m_token)
                  .status,
        200);
    m_clock.advance(kSweepAge - 1);
    EXPECT_EQ(sweep().removed, 0u);
    m_clock.advance(1);
    // Both covers are due now; the draft still names `second`, so one goes.
    EXPECT_EQ(sweep().removed, 1u);
    EXPECT_FALSE(isKept(first));
    EXPECT_TRUE(isKept(second));
}

TEST_P(OrphanedUploadsTest, EachRoundLooksAtABoundedNumber) {
    for (int index = 0; index < 3; ++index)
        upload("covers");
    m_clock.advance(kSweepAge);
    // Three covers in batches of two go as 2, 1 and 0.
    EXPECT_EQ(sweep(2).removed, 2u);
    EXPECT_EQ(sweep(2).removed, 1u);
    EXPECT_EQ(sweep(2).removed, 0u);
    EXPECT_TRUE(std::filesystem::is_empty(dataDir() / "uploads" / "covers"));
}

KAVREL_ON_EVERY_BACKEND(OrphanedUploadsTest);

} // namespace
} // namespace kavrel::server
