/*
 * Pins down the rules by which the updater decides what to offer and what to install. The tests
 * climb from parsing and ordering versions and dates, through whole manifest bodies given to
 * checkManifest, to checkSignedRelease, which holds a bundle's signed comment against the offer.
 * They share no state and need neither files nor network. Failure rows compare the German text
 * word for word, so a changed message must change here too. The tests that pass
 * linuxPlatformKeys() expect it to name linux-x86_64 and so need a build for that processor.
 */
#include "shell/update_manifest.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace kavrel {
namespace {

// Reduces an ordering to -1, 0 or 1, plain numbers that EXPECT_EQ can compare and print readably.
int orderOf(std::strong_ordering order) {
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// The neighbours are chosen to catch shortcuts: 0.2.3 before 0.2.10 and beta.2 before beta.11 fail
// when numbers compare as text, alpha before alpha.1 needs the shorter list to rank lower, and
// alpha.1 before alpha.beta puts numeric identifiers below alphanumeric ones. The last major is
// 2^64 - 1, the largest a uint64_t holds.
TEST(SemanticVersion, OrdersByPrecedence) {
    // Each version ranks strictly below the next.
    const std::vector<std::string> ascending{"0.2.3-rc.1", "0.2.3", "0.2.10", "0.10.0", "1.0.0-alpha",
        "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0",
        "1.0.1", "1.1.0", "2.0.0", "18446744073709551615.0.0"};
    // Compares all 16 x 16 pairs, so each order is checked both ways round and each version
    // against itself. The expected result comes from the indexes alone: a new version must go in
    // at its rank.
    for (std::size_t lower = 0; lower < ascending.size(); ++lower) {
        for (std::size_t higher = 0; higher < ascending.size(); ++higher) {
            auto left = parseSemanticVersion(ascending[lower]);
            auto right = parseSemanticVersion(ascending[higher]);
            ASSERT_TRUE(left && right) << ascending[lower] << " / " << ascending[higher];
            EXPECT_EQ(orderOf(compareVersions(*left, *right)), lower < higher ? -1 : (lower > higher ? 1 : 0))
                << ascending[lower] << " vs " << ascending[higher];
        }
    }
}

// Equal precedence means that a running 0.2.3 gets no offer for 0.2.3+linux.42, as an offer needs
// a newer version.
TEST(SemanticVersion, IgnoresBuildMetadata) {
    auto plain = parseSemanticVersion("0.2.3");
    auto built = parseSemanticVersion("0.2.3+linux.42");
    ASSERT_TRUE(plain && built);
    EXPECT_EQ(orderOf(compareVersions(*plain, *built)), 0);
}

TEST(SemanticVersion, RefusesWhatIsNoSemanticVersion) {
    // Leading zeros are refused in the core and in numeric pre-release identifiers, as are empty
    // identifiers and a leading space, which is not trimmed. The last major is 2^64: it must fail
    // rather than wrap round to 0.
    for (const char* text : {"", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
             "1.2.3+", "1.2.3-rc$1", " 1.2.3", "1.-2.3", "18446744073709551616.0.0"})
        EXPECT_FALSE(parseSemanticVersion(text)) << text;
}

TEST(Rfc3339, AcceptsDateTimesAndRefusesTheRest) {
    // Lower-case t and z count, 29 February exists in 2024, and second 60 passes even where the
    // offset makes it 21:59:60 UTC.
    for (const char* text : {"2024-05-01T12:00:00Z", "2024-05-01t12:00:00z", "2024-02-29T23:59:60+02:00",
             "2024-05-01T12:00:00.123456-05:30"})
        EXPECT_TRUE(isRfc3339DateTime(text)) << text;
    // Refused are, among others, a missing offset, a space for the T, 29 February in a common
    // year, hour 24, a point without digits, a one-digit offset hour and a trailing space.
    for (const char* text : {"", "2024-05-01", "2024-05-01T12:00:00", "2024-05-01 12:00:00Z", "2023-02-29T12:00:00Z",
             "2024-13-01T12:00:00Z", "2024-05-01T24:00:00Z", "2024-05-01T12:00:00.Z", "2024-05-01T12:00:00+2:00",
             "2024-05-01T12:00:00+02:00 ", "1. Mai 2024"})
        EXPECT_FALSE(isRfc3339DateTime(text)) << text;
}

// A row ends in one of three ways: error set means failure, offered set means an offer, and
// neither means a valid manifest that is not newer than 0.2.3.
TEST(UpdateManifest, ChecksAgainstTheRunningVersion) {
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::string> offered; // the offered version, when there is an offer
        std::string error;                  // the failure text, when the check fails
    };
    // Any text does as signature here: checkManifest gets no key to verify it with, it only needs
    // the field filled.
    const std::string entry = R"({"url": "https://downloads.example/k.tar.gz", "signature": "c2ln"})";
    // Two rows fix an order of decisions. A manifest without an entry for this system fails even
    // when its version is the running one, so the entry is looked up regardless of the version. An
    // incomplete tar entry fails although a complete linux-x86_64 entry stands beside it: the
    // first key present decides, with no fallback. A missing pub_date is fine, but one that is a
    // number is an error, not a missing date.
    const Case cases[] = {
        {"newer with tar entry", R"({"version": "0.3.0", "notes": "Neu", "pub_date": "2024-05-01T12:00:00Z",
            "platforms": {"linux-x86_64-tar": )" + entry + "}}",
            "0.3.0", ""},
        {"equal version", R"({"version": "0.2.3", "platforms": {"linux-x86_64-tar": )" + entry + "}}", std::nullopt,
            ""},
        {"older version", R"({"version": "0.2.3-rc.1", "platforms": {"linux-x86_64": )" + entry + "}}",
            std::nullopt, ""},
        {"only the general key", R"({"version": "0.2.4", "platforms": {"linux-x86_64": )" + entry + "}}", "0.2.4",
            ""},
        {"top-level entry", R"({"version": "1.0.0", "url": "https://downloads.example/k.tar.gz",
            "signature": "c2ln"})",
            "1.0.0", ""},
        {"neither key", R"({"version": "0.3.0", "platforms": {"windows-x86_64-nsis": )" + entry + "}}",
            std::nullopt, "Das Update-Manifest hat keinen Eintrag für dieses System"},
        {"no key even when current", R"({"version": "0.2.3", "platforms": {"darwin-aarch64": )" + entry + "}}",
            std::nullopt, "Das Update-Manifest hat keinen Eintrag für dieses System"},
        {"tar key without signature", R"({"version": "0.3.0", "platforms": {"linux-x86_64-tar": {"url": "u"},
            "linux-x86_64": )" + entry + "}}",
            std::nullopt, "Der Update-Eintrag für dieses System ist unvollständig"},
        {"neither platforms nor url", R"({"version": "0.3.0", "notes": "x"})", std::nullopt,
            "Das Update-Manifest nennt keinen Download"},
        {"bad pub_date", R"({"version": "0.3.0", "pub_date": "gestern", "platforms": {"linux-x86_64": )" + entry
                + "}}",
            std::nullopt, "Das Veröffentlichungsdatum des Updates ist ungültig"},
        {"pub_date not a string", R"({"version": "0.3.0", "pub_date": 1714564800, "url": "u", "signature": "s"})",
            std::nullopt, "Das Veröffentlichungsdatum des Updates ist ungültig"},
        {"bad version", R"({"version": "3", "url": "u", "signature": "s"})", std::nullopt,
            "Das Update-Manifest nennt keine gültige Version"},
        {"not json", "<html>", std::nullopt, "Das Update-Manifest ist nicht lesbar"},
        {"not an object", "[1, 2]", std::nullopt, "Das Update-Manifest ist nicht lesbar"},
    };
    for (const auto& test : cases) {
        // Adds the row's name to failure messages, which would otherwise not tell which body was
        // checked.
        SCOPED_TRACE(test.name);
        auto result = checkManifest(test.body, "0.2.3", linuxPlatformKeys());
        if (!test.error.empty()) {
            // ASSERT, not EXPECT, because error() is read next; it leaves the whole test, so later
            // rows do not run after it fails.
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, test.error);
            continue;
        }
        ASSERT_TRUE(result) << result.error().message;
        // Two layers: result says whether the check worked, the optional inside it whether there
        // is an offer. Both must agree with the row before the offer is dereferenced.
        ASSERT_EQ(result->has_value(), test.offered.has_value());
        if (test.offered) {
            EXPECT_EQ((*result)->version, *test.offered);
            EXPECT_EQ((*result)->currentVersion, "0.2.3");
        }
    }
}

// The body lists the general key first, so taking the tar entry shows that the order of the keys
// passed in decides, not that of the document. The date keeps its +02:00 instead of being turned
// into UTC.
TEST(UpdateManifest, OfferCarriesNotesAndDateAndTheChosenEntryFollowsKeyOrder) {
    auto body = R"({"version": "0.3.0", "notes": "Schneller", "pub_date": "2024-05-01T12:00:00+02:00",
        "platforms": {"linux-x86_64": {"url": "https://d.example/general", "signature": "g"},
                      "linux-x86_64-tar": {"url": "https://d.example/tar", "signature": "t"}}})";
    auto offer = checkManifest(body, "0.2.3", linuxPlatformKeys());
    ASSERT_TRUE(offer && *offer);
    EXPECT_EQ((*offer)->notes, "Schneller");
    EXPECT_EQ((*offer)->pubDate, "2024-05-01T12:00:00+02:00");

    // The same two calls with which downloadAndInstall picks its download once checkManifest has
    // passed the body.
    auto manifest = parseUpdateManifest(body);
    ASSERT_TRUE(manifest);
    auto entry = entryFor(*manifest, linuxPlatformKeys());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->url, "https://d.example/tar");
    EXPECT_EQ(entry->signature, "t");
    EXPECT_EQ(entry->platform, "linux-x86_64");
}

// The platform found here is later matched against the signed comment, so a "-tar" left on it
// would get a proper bundle refused. The third row has no key in its manifest; its platform can
// only come from the keys passed in.
TEST(UpdateManifest, AnEntryNamesThePlatformItIsFor) {
    // Fixed keys instead of linuxPlatformKeys(), so the result does not depend on the processor of
    // the build.
    const std::array<std::string, 2> keys{"linux-aarch64-tar", "linux-aarch64"};
    struct Case {
        const char* body;
        const char* platform;
    };
    const Case cases[] = {
        {R"({"version": "0.3.0", "platforms": {"linux-aarch64-tar": {"url": "u", "signature": "s"}}})", "linux-aarch64"},
        {R"({"version": "0.3.0", "platforms": {"linux-aarch64": {"url": "u", "signature": "s"}}})", "linux-aarch64"},
        {R"({"version": "0.3.0", "url": "u", "signature": "s"})", "linux-aarch64"},
    };
    for (const auto& test : cases) {
        auto manifest = parseUpdateManifest(test.body);
        ASSERT_TRUE(manifest) << test.body;
        auto entry = entryFor(*manifest, keys);
        ASSERT_TRUE(entry) << test.body;
        EXPECT_EQ(entry->platform, test.platform) << test.body;
    }
}

TEST(SignedRelease, OnlyTheOfferedNewerVersionForThisPlatformIsAccepted) {
    // The offer: 0.2.5 for linux-x86_64, while 0.2.4 runs.
    const ExpectedRelease offered{"0.2.5", "linux-x86_64", "0.2.4"};
    constexpr const char* kNotForThis = "Das Update ist nicht für diese Version signiert";
    constexpr const char* kNotNewer = "Das Update ist nicht neuer als die laufende Version";
    struct Case {
        const char* trustedComment;
        ExpectedRelease expected;
        const char* message; // none when accepted
    };
    // The signed version must match the offered one as text: 0.2.5+other is refused although it
    // equals 0.2.5 in precedence. The match is judged before the age, so a signed 0.2.3 under an
    // offered 0.2.5 gives kNotForThis, though it is also older than the running 0.2.4. Among
    // matching versions 0.2.4-rc.1 ranks below 0.2.4 and is refused, while 0.3.0-rc.1 ranks above
    // it and passes.
    const Case cases[] = {
        {"kavrel 0.2.5 linux-x86_64", offered, nullptr},
        {"kavrel 0.2.3 linux-x86_64", offered, kNotForThis},  // an older bundle behind a newer manifest
        {"kavrel 0.2.6 linux-x86_64", offered, kNotForThis},
        {"kavrel 0.2.5+other linux-x86_64", offered, kNotForThis},
        {"kavrel 0.2.5 linux-aarch64", offered, kNotForThis},
        {"kavrel 0.2.5 linux-x86_64-tar", offered, kNotForThis},
        {"timestamp:1714564800 file:kavrel-0.2.5-linux-x86_64.tar.gz", offered, kNotForThis},
        {"kavrel 0.2.5", offered, kNotForThis},
        {"kavrel 0.2.5 linux-x86_64 extra", offered, kNotForThis},
        {"", offered, kNotForThis},
        // The manifest itself offers no newer version: the signed one is the same or older.
        {"kavrel 0.2.4 linux-x86_64", {"0.2.4", "linux-x86_64", "0.2.4"}, kNotNewer},
        {"kavrel 0.2.3 linux-x86_64", {"0.2.3", "linux-x86_64", "0.2.4"}, kNotNewer},
        {"kavrel 0.2.4-rc.1 linux-x86_64", {"0.2.4-rc.1", "linux-x86_64", "0.2.4"}, kNotNewer},
        {"kavrel 0.3.0-rc.1 linux-x86_64", {"0.3.0-rc.1", "linux-x86_64", "0.2.4"}, nullptr},
    };
    for (const auto& test : cases) {
        auto checked = checkSignedRelease(test.trustedComment, test.expected);
        if (test.message == nullptr) {
            EXPECT_TRUE(checked) << test.trustedComment << ": " << (checked ? "" : checked.error().message);
        } else {
            ASSERT_FALSE(checked) << test.trustedComment;
            EXPECT_EQ(checked.error().message, test.message) << test.trustedComment;
        }
    }
}

} // namespace
} // namespace kavrel
