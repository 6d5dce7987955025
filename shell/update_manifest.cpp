/*
 * Decides from a JSON manifest whether a newer release exists for this platform, and whether the
 * text signed with a release matches the one expected. checkManifest is the path for the first: it
 * parses the running version, then the manifest, picks the platform's entry and only then compares
 * versions. checkSignedRelease does the second with the same version parser and ordering. Bad
 * input comes back as a ServiceError with a fixed text, while "nothing newer" is a success without
 * an offer. Nothing here downloads or keeps state between calls, apart from the constant list of
 * platform keys.
 */
#include "shell/update_manifest.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>

namespace kavrel {
namespace {

constexpr const char* kUnreadableText = "Das Update-Manifest ist nicht lesbar";
constexpr const char* kBadVersionText = "Das Update-Manifest nennt keine gültige Version";
constexpr const char* kBadDateText = "Das Veröffentlichungsdatum des Updates ist ungültig";
constexpr const char* kNoDownloadText = "Das Update-Manifest nennt keinen Download";
constexpr const char* kNoEntryText = "Das Update-Manifest hat keinen Eintrag für dieses System";
constexpr const char* kIncompleteEntryText = "Der Update-Eintrag für dieses System ist unvollständig";
constexpr const char* kBadRunningVersionText = "Die Version dieses Programms ist ungültig";
constexpr const char* kNotSignedForOfferText = "Das Update ist nicht für diese Version signiert";
constexpr const char* kNotNewerText = "Das Update ist nicht neuer als die laufende Version";

// The bundle kind a platform key may end in ("linux-x86_64-tar").
constexpr std::string_view kTarBundleSuffix = "-tar";

ServiceError manifestFailure(const char* text) {
    return ServiceError{text, std::nullopt};
}

bool isDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

bool isIdentifierChar(char ch) {
    return isDigit(ch) || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '-';
}

// Empty text is not a number, so callers need no check of their own for it.
bool isNumeric(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

// A numeric field: digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> parseNumber(std::string_view text) {
    // "0" passes and "01" does not. A value above 18446744073709551615 is reported by from_chars
    // as out of range and gives none too.
    if (!isNumeric(text) || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Keeps empty parts: "1..2" gives "1", "" and "2", and empty text gives one empty part. Callers
// depend on this to notice doubled or trailing separators. The parts are views into text and must
// not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto end = text.find(separator);
        parts.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            return parts;
        text.remove_prefix(end + 1);
    }
}

bool isIdentifierList(std::string_view text) {
    if (text.empty())
        return false;
    for (auto identifier : split(text, '.')) {
        if (identifier.empty() || !std::all_of(identifier.begin(), identifier.end(), isIdentifierChar))
            return false;
    }
    return true;
}

// Orders two pre-release identifiers. Numbers are compared as text, so they may be longer than 64
// bits: "9" is below "10" by length, "10" below "12" by digits. This needs the leading zeros that
// parseSemanticVersion refuses to be absent. A number sorts below a word, so "1" comes before
// "alpha", and words compare by character code.
std::strong_ordering compareIdentifiers(const std::string& left, const std::string& right) {
    bool leftNumeric = isNumeric(left);
    bool rightNumeric = isNumeric(right);
    if (leftNumeric && rightNumeric) {
        // No leading zeros, so the longer number is the larger one.
        if (left.size() != right.size())
            return left.size() <=> right.size();
        return left <=> right;
    }
    if (leftNumeric != rightNumeric)
        return leftNumeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return left <=> right;
}

// Reads exactly count digits at position; none when a character is not a digit.
std::optional<int> digitsAt(std::string_view text, std::size_t position, std::size_t count) {
    // Text that is too short gives none instead of a read past its end, so callers can probe fixed
    // positions without checking the length first.
    if (position + count > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t index = position; index < position + count; ++index) {
        if (!isDigit(text[index]))
            return std::nullopt;
        value = value * 10 + (text[index] - '0');
    }
    return value;
}

// Needs a month from 1 to 12, as it indexes the table with it. The century rule makes 2000 a leap
// year and 1900 not.
int daysInMonth(int year, int month) {
    static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// A missing member and one of another type both give an empty string; whether that matters is left
// to the caller.
std::string stringMember(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return {};
    return found->get<std::string>();
}

// A malformed entry becomes an empty one instead of failing the manifest, so a mistake under one
// platform does not stop the others. entryFor refuses it if it is the one chosen, and also fills
// in the platform left empty here.
UpdateEntry entryOf(const nlohmann::json& object) {
    if (!object.is_object())
        return {};
    return {stringMember(object, "url"), stringMember(object, "signature"), {}};
}

} // namespace

// Takes "1.4.0-rc.2+build-7" apart from the right: "build-7" is checked and dropped, "rc.2"
// becomes the pre-release, and "1.4.0" must be exactly three numbers. The "+" has to go first,
// because the build part may contain a "-" that would otherwise be taken for the start of a
// pre-release. Since the build part is not kept, versions that differ only there compare as equal.
std::optional<SemanticVersion> parseSemanticVersion(std::string_view text) {
    auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        if (!isIdentifierList(text.substr(plus + 1)))
            return std::nullopt;
        text = text.substr(0, plus);
    }
    std::string_view preRelease;
    auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        preRelease = text.substr(dash + 1);
        if (!isIdentifierList(preRelease))
            return std::nullopt;
        text = text.substr(0, dash);
    }
    auto numbers = split(text, '.');
    if (numbers.size() != 3)
        return std::nullopt;
    auto major = parseNumber(numbers[0]);
    auto minor = parseNumber(numbers[1]);
    auto patch = parseNumber(numbers[2]);
    if (!major || !minor || !patch)
        return std::nullopt;
    SemanticVersion version{*major, *minor, *patch, {}};
    // Without this test, splitting the empty text would add one empty identifier and turn a final
    // release into a pre-release.
    if (dash != std::string_view::npos) {
        for (auto identifier : split(preRelease, '.')) {
            // compareIdentifiers ranks numbers by length and would put "010" above "10". A lone
            // "0" and mixed text such as "0a" are allowed.
            if (isNumeric(identifier) && identifier.size() > 1 && identifier[0] == '0')
                return std::nullopt;
            version.preRelease.emplace_back(identifier);
        }
    }
    return version;
}

std::strong_ordering compareVersions(const SemanticVersion& left, const SemanticVersion& right) {
    if (auto order = left.major <=> right.major; order != 0)
        return order;
    if (auto order = left.minor <=> right.minor; order != 0)
        return order;
    if (auto order = left.patch <=> right.patch; order != 0)
        return order;
    // A final release ranks above its own pre-releases: 1.0.0 is greater than 1.0.0-rc.1.
    if (left.preRelease.empty() != right.preRelease.empty())
        return left.preRelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    auto common = std::min(left.preRelease.size(), right.preRelease.size());
    // The first differing identifier decides: for rc.2 and rc.10, "rc" is equal and 2 is below 10.
    // If the shared part is equal, the longer list is greater, so alpha is below alpha.1.
    for (std::size_t index = 0; index < common; ++index) {
        if (auto order = compareIdentifiers(left.preRelease[index], right.preRelease[index]); order != 0)
            return order;
    }
    return left.preRelease.size() <=> right.preRelease.size();
}

bool isRfc3339DateTime(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
    auto year = digitsAt(text, 0, 4);
    auto month = digitsAt(text, 5, 2);
    auto day = digitsAt(text, 8, 2);
    auto hour = digitsAt(text, 11, 2);
    auto minute = digitsAt(text, 14, 2);
    auto second = digitsAt(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return false;
    // The digits at 17 and 18 were found, so the text has at least 19 characters and these
    // positions exist.
    if (text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') || text[13] != ':'
        || text[16] != ':')
        return false;
    // The month is tested before daysInMonth uses it. Second 60 is allowed for leap seconds.
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 || *minute > 59
        || *second > 60)
        return false;
    // 19 is the first position after the seconds. A dot there needs at least one digit, with no
    // upper limit on their number.
    std::size_t position = 19;
    if (position < text.size() && text[position] == '.') {
        ++position;
        auto digitsStart = position;
        while (position < text.size() && isDigit(text[position]))
            ++position;
        if (position == digitsStart)
            return false;
    }
    // The rest must be exactly a zone. It is empty for a time without one, which is refused below,
    // as is anything trailing after the zone.
    auto zone = text.substr(position);
    if (zone == "Z" || zone == "z")
        return true;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':')
        return false;
    auto offsetHours = digitsAt(zone, 1, 2);
    auto offsetMinutes = digitsAt(zone, 4, 2);
    return offsetHours && offsetMinutes && *offsetHours <= 23 && *offsetMinutes <= 59;
}

// Fixed when the program is compiled: it names the processor the build is for, not the one the
// machine reports.
std::string_view linuxProcessor() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i686";
#elif defined(__arm__)
    return "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#else
    return "unknown";  // no release is built for it: every check reports no entry
#endif
}

// The order matters to entryFor: the key with the bundle kind comes first and is preferred, and
// the plain one comes last, as it names the platform of an entry without a key. For x86_64 these
// are "linux-x86_64-tar" and "linux-x86_64". The array is static so that the returned span stays
// valid.
std::span<const std::string> linuxPlatformKeys() {
    static const std::array<std::string, 2> kKeys{
        "linux-" + std::string(linuxProcessor()) + "-tar", "linux-" + std::string(linuxProcessor())};
    return kKeys;
}

Result<UpdateManifest> parseUpdateManifest(std::string_view body) {
    // With exceptions turned off, broken JSON comes back as a discarded value.
    auto document = nlohmann::json::parse(body, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return manifestFailure(kUnreadableText);

    UpdateManifest manifest;
    auto version = document.find("version");
    // Later code dereferences the parse of this string without a check, so no manifest may be
    // returned with a version that does not parse.
    if (version == document.end() || !version->is_string() || !parseSemanticVersion(version->get<std::string>()))
        return manifestFailure(kBadVersionText);
    manifest.version = version->get<std::string>();
    manifest.notes = stringMember(document, "notes");

    // The date may be absent or null, but one that is present and malformed refuses the whole
    // manifest, unlike notes of a wrong type, which just come out empty.
    if (auto pubDate = document.find("pub_date"); pubDate != document.end() && !pubDate->is_null()) {
        if (!pubDate->is_string() || !isRfc3339DateTime(pubDate->get<std::string>()))
            return manifestFailure(kBadDateText);
        manifest.pubDate = pubDate->get<std::string>();
    }

    // An object of platforms takes precedence over a url and signature at the top level. If it is
    // empty, parsing still succeeds and entryFor reports the missing entry.
    if (auto platforms = document.find("platforms"); platforms != document.end() && platforms->is_object()) {
        for (const auto& [key, entry] : platforms->items())
            manifest.platforms.emplace(key, entryOf(entry));
    } else if (document.contains("url") || document.contains("signature")) {
        manifest.topLevel = entryOf(document);
    } else {
        return manifestFailure(kNoDownloadText);
    }
    return manifest;
}

// Picks the entry for the first of platformKeys that the manifest lists, or the top-level entry if
// there is one, and returns a copy with its platform set.
Result<UpdateEntry> entryFor(const UpdateManifest& manifest, std::span<const std::string> platformKeys) {
    std::optional<UpdateEntry> entry;
    std::string_view key;
    if (manifest.topLevel) {
        entry = manifest.topLevel;
        // Without a key, the entry is for the platform this build asks for.
        key = platformKeys.empty() ? std::string_view() : std::string_view(platformKeys.back());
    } else {
        for (const auto& candidate : platformKeys) {
            if (auto found = manifest.platforms.find(candidate); found != manifest.platforms.end()) {
                entry = found->second;
                key = candidate;
                break;
            }
        }
    }
    if (!entry)
        return manifestFailure(kNoEntryText);
    // The first key found is final: an incomplete "-tar" entry is an error even if the plain key
    // has a complete one.
    if (entry->url.empty() || entry->signature.empty())
        return manifestFailure(kIncompleteEntryText);
    // Both kinds of key end up as the same platform: "linux-x86_64-tar" becomes "linux-x86_64".
    if (key.ends_with(kTarBundleSuffix))
        key.remove_suffix(kTarBundleSuffix.size());
    entry->platform = std::string(key);
    return *entry;
}

// Has three outcomes: an error, a success with an empty optional when nothing newer is offered,
// and a success with an offer.
Result<std::optional<UpdateOffer>> checkManifest(std::string_view body, std::string_view runningVersion,
    std::span<const std::string> platformKeys) {
    auto running = parseSemanticVersion(runningVersion);
    if (!running)
        return manifestFailure(kBadRunningVersionText);
    auto manifest = parseUpdateManifest(body);
    if (!manifest)
        return manifest.error();
    // Only tested for presence and completeness, and before the versions are compared: a manifest
    // without a usable entry is an error even when its version is not newer.
    if (auto entry = entryFor(*manifest, platformKeys); !entry)
        return entry.error();
    // An equal or older version is no offer, and neither is the running version with other build
    // metadata.
    if (compareVersions(*parseSemanticVersion(manifest->version), *running) != std::strong_ordering::greater)
        return std::optional<UpdateOffer>();
    return std::optional<UpdateOffer>(
        UpdateOffer{manifest->version, manifest->notes, manifest->pubDate, std::string(runningVersion)});
}

// Expects exactly three words with single spaces, such as "kavrel 1.4.0 linux-x86_64". A doubled
// space adds an empty word, making four, and is refused. The count is tested first because the
// other tests index into the list.
std::optional<SignedRelease> parseSignedRelease(std::string_view trustedComment) {
    auto words = split(trustedComment, ' ');
    if (words.size() != 3 || words[0] != "kavrel" || !parseSemanticVersion(words[1]) || words[2].empty())
        return std::nullopt;
    return SignedRelease{std::string(words[1]), std::string(words[2])};
}

// Judges the text of the comment only; no signature is verified here. The version and platform
// must match what was expected, and the version must also be newer than the running one, so a
// matching comment for an older release is still refused.
Result<void> checkSignedRelease(std::string_view trustedComment, const ExpectedRelease& expected) {
    auto signedRelease = parseSignedRelease(trustedComment);
    // The version is compared as written: the same number with other build metadata is another build.
    if (!signedRelease || signedRelease->version != expected.version || signedRelease->platform != expected.platform)
        return manifestFailure(kNotSignedForOfferText);
    auto running = parseSemanticVersion(expected.runningVersion);
    if (!running)
        return manifestFailure(kBadRunningVersionText);
    if (compareVersions(*parseSemanticVersion(signedRelease->version), *running) != std::strong_ordering::greater)
        return manifestFailure(kNotNewerText);
    return {};
}

} // namespace kavrel
