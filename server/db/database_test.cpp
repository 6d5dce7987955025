#include "server/db/database.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace kavrel::server {
namespace {

// The service's PostgreSQL sessions identify themselves, so that this test can drop exactly them, as a
// restart of the database server would.
class DroppedSessionsTest : public testing::ServiceTest {
protected:
    void configure(ServiceConfig& config) override {
        config.databaseUrl += "&application_name=" + applicationName();
    }

    std::string applicationName() const { return "kavrel_" + dataDir().filename().string().substr(12); }

    void dropServiceSessions() {
        runOnTestPostgres("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" +
            applicationName() + "'");
    }
};

TEST_P(DroppedSessionsTest, EachSessionCostsAtMostOneFailedRequestThenServesAgain) {
    createUser("kai@example.com", "a long password");
    const auto token = login("kai@example.com", "a long password").accessToken;
    ASSERT_EQ(get("/api/v1/users/me", token).status, 200);

    dropServiceSessions();

    int failures = 0;
    for (int request = 0; request < 12; ++request) {
        const auto reply = get("/api/v1/users/me", token);
        if (reply.status == 200)
            continue;
        ++failures;
        EXPECT_EQ(reply.status, 500);
        EXPECT_TRUE(reply.json()["message"].is_string()) << reply.body;
        EXPECT_LT(request, 8) << "still failing after every session had its chance";
    }
    EXPECT_GE(failures, 1);  // the sessions were dropped
    EXPECT_LE(failures, 4);  // the fixture's pool holds four sessions
}

INSTANTIATE_TEST_SUITE_P(Postgresql, DroppedSessionsTest, ::testing::Values(testing::TestBackend::Postgresql),
    testing::backendName);

} // namespace
} // namespace kavrel::server
