/*
 * Checks which addresses and URLs a cover may be fetched from, with no server or fake catalogue
 * behind it. The first test asks the address check directly, with loopback refused and then
 * allowed; the second goes through fetchCover with settings that leave allowLoopbackCovers at
 * false.
 */
#include "server/import/cover_fetch.h"

#include "server/import/import_settings.h"

#include <gtest/gtest.h>

namespace kavrel::server {
namespace {

TEST(CoverFetch, OnlyPublicAddressesAreFetchedAndLoopbackOnlyWhenAllowed) {
    struct Case {
        const char* address;
        bool isFetchable;
        bool isFetchableWithLoopback;
    };
    const Case cases[] = {
        {"93.184.216.34", true, true},
        {"2606:4700::6810:85e5", true, true},
        {"127.0.0.1", false, true},
        {"127.9.9.9", false, true},
        {"::1", false, true},
        {"10.0.0.5", false, false},
        {"172.16.0.1", false, false},
        {"172.31.255.255", false, false},
        {"192.168.1.1", false, false},
        {"169.254.169.254", false, false},
        {"100.64.0.1", false, false},
        {"0.0.0.0", false, false},
        {"224.0.0.1", false, false},
        {"255.255.255.255", false, false},
        {"::", false, false},
        {"fe80::1", false, false},
        {"fd00::1", false, false},
        {"ff02::1", false, false},
        {"::ffff:10.0.0.5", false, false},
        {"::ffff:127.0.0.1", false, true},
        {"64:ff9b::a00:5", false, false},
        {"2001:db8::1", false, false},
        {"localhost", false, false},
        {"", false, false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(isFetchableAddress(testCase.address, false), testCase.isFetchable) << testCase.address;
        EXPECT_EQ(isFetchableAddress(testCase.address, true), testCase.isFetchableWithLoopback) << testCase.address;
    }
}

TEST(CoverFetch, TheDefaultsAllowTheCatalogueImageHostsAndNoLoopback) {
    ImportSettings settings;
    EXPECT_EQ(settings.coverHosts, (std::vector<std::string>{"s4.anilist.co", "image.tmdb.org"}));
    // Refused before any connection: another port of an allowed host.
    const auto otherPort = fetchCover("https://image.tmdb.org:8443/t/p/w500/a.png", settings);
    ASSERT_FALSE(otherPort);
    EXPECT_EQ(otherPort.error().status, 400);

    // Both hosts are put on the list, so the refusals below do not rest on a missing entry.
    settings.coverHosts = {"127.0.0.1", "localhost"};
    // Refused before any connection: a loopback host, even when listed.
    for (const auto* url : {"http://127.0.0.1/cover.png", "http://localhost/cover.png"}) {
        const auto fetched = fetchCover(url, settings);
        ASSERT_FALSE(fetched) << url;
        EXPECT_EQ(fetched.error().status, 400) << url;
    }
}

} // namespace
} // namespace kavrel::server
