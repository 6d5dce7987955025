#pragma once

#include "ui/core/native_shell.h"
#include "ui/service/result.h"

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

// A semantic version (MAJOR.MINOR.PATCH[-PRE][+BUILD]). Build metadata is dropped: it takes
// no part in precedence.
struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> preRelease; // dot-separated identifiers, empty for a release
};

// None when text is not a strict semantic version.
std::optional<SemanticVersion> parseSemanticVersion(std::string_view text);

// Semantic-version precedence: numbers compare numerically, a pre-release ranks below its
// release, pre-release identifiers compare field by field (numeric below alphanumeric).
std::strong_ordering compareVersions(const SemanticVersion& left, const SemanticVersion& right);

// Whether text is an RFC 3339 date-time ("2024-05-01T12:00:00Z", "…+02:00", fractions allowed).
bool isRfc3339DateTime(std::string_view text);

// Where one platform's download lives, and the base64 minisign signature file of it.
struct UpdateEntry {
    std::string url;
    std::string signature;
    // The platform the download is built for ("linux-x86_64"): its key without the bundle kind.
    // Set by entryFor.
    std::string platform;
};

// The JSON document at the update endpoint.
struct UpdateManifest {
    std::string version;
    std::string notes;
    std::string pubDate;
    // Entries by platform key; a member that is missing or not a string reads as empty.
    std::map<std::string, UpdateEntry> platforms;
    // The one entry of a manifest that carries `url` and `signature` at its top level instead.
    std::optional<UpdateEntry> topLevel;
};

// The processor this build runs on, named as the manifest names it ("x86_64").
std::string_view linuxProcessor();

// The platform keys of this build, most specific first.
std::span<const std::string> linuxPlatformKeys();

// Reads a manifest. Fails with a German text for JSON that is not an object, a version that
// is not a semantic version, a pub_date that is not RFC 3339, or neither `platforms` nor a
// top-level `url`/`signature`.
Result<UpdateManifest> parseUpdateManifest(std::string_view body);

// The entry of the first key present (or the top-level entry, which is taken to be for this
// build's platform); fails when there is none or the entry lacks its url or signature.
Result<UpdateEntry> entryFor(const UpdateManifest& manifest, std::span<const std::string> platformKeys);

// Reads the manifest and answers an offer when it has an entry for this build and its
// version is newer than runningVersion, none when it is not newer.
Result<std::optional<UpdateOffer>> checkManifest(std::string_view body, std::string_view runningVersion,
    std::span<const std::string> platformKeys);

// What a release signature vouches for. A release bundle is signed with the trusted comment
// "kavrel VERSION PLATFORM"; the signature binds that comment, so these are the version and
// platform the publisher signed, whatever the manifest beside it claims.
struct SignedRelease {
    std::string version;
    std::string platform;
};

// None when trustedComment is not of the release form.
std::optional<SignedRelease> parseSignedRelease(std::string_view trustedComment);

// What a verified bundle must be to be installed: the version and platform the manifest
// offered, and the version running now.
struct ExpectedRelease {
    std::string version;
    std::string platform;
    std::string runningVersion;
};

// Refuses, with a German text, a bundle whose verified trusted comment names another version or
// platform than offered (a manifest pointing at some other validly signed bundle), or a version
// that is not newer than the running one.
Result<void> checkSignedRelease(std::string_view trustedComment, const ExpectedRelease& expected);

} // namespace kavrel
