#pragma once

// The limits that keep one client or one account from wearing the service down, with the values a
// public instance runs with. ServiceConfig holds them; each store or route that enforces one takes
// them when it is made.

#include <cstddef>
#include <cstdint>

namespace kavrel::server {

struct ServiceLimits {
    // Sign-in. Failures are counted per client address (over all accounts) and per account, in a
    // window that starts at its first failure and lasts failureWindowSeconds. Past its free
    // failures an address or account waits 2^(failures - free) seconds, at most its maximum delay,
    // after its last failure before the next attempt goes ahead.
    int addressFreeFailures = 10;
    std::int64_t maxDelaySeconds = 15 * 60;
    int accountFreeFailures = 5;
    std::int64_t accountMaxDelaySeconds = 60;
    std::int64_t failureWindowSeconds = 24 * 3600;
    // An address the account signed in from within these days is known for it: attempts from
    // there wait only for the address's own delay, never for the account's.
    std::int64_t knownAddressDays = 30;
    // A sign-in that shows the account's device token meets none of the delays above, only its device's
    // own count: after this many failures in the window the device is refused until the window ends.
    int deviceFailures = 10;

    // A rotated refresh token presented again within these seconds answers its successor again
    // (a retry whose answer was lost), instead of counting as a stolen copy.
    std::int64_t refreshGraceSeconds = 10;

    // The comments of a title answer the newest this many.
    std::size_t commentPageSize = 200;
    int commentsPerMinute = 10;
    int commentsPerDay = 500;

    // The notifications list answers a user's newest this many.
    std::size_t notificationPageSize = 100;

    int submissionsPerHour = 20;
    int openDraftsPerUser = 50;
    // The largest stored JSON text of one submission's fields.
    std::size_t maxSubmissionBytes = 64 * 1024;

    // Uploaded images: the largest file, the most pixels its header may declare (a small file can
    // unpack into a huge image), the most memory those pixels may take decoded, and the uploads each
    // account may start per hour.
    std::size_t maxUploadBytes = 5 * 1024 * 1024;
    std::int64_t maxUploadPixels = 16'000'000;
    std::int64_t maxUploadDecodedBytes = 64 * 1024 * 1024;
    int uploadsPerHour = 30;

    // The other writes an account may repeat, each in a window that starts with its first write
    // (WriteAllowance). Far above what a busy user does by hand: a full evening of ticking off episodes
    // is a few dozen library writes, a day of making friends a dozen requests.
    int groupsPerDay = 20;
    int groupPostsPerHour = 60;
    int friendRequestsPerDay = 50;
    int thanksPerDay = 300;
    // Adding, changing and removing library entries; one episode ticked off is one write.
    int libraryWritesPerHour = 600;

    // Uploaded covers that no title or submission names, and uploaded avatars that no profile shows,
    // are removed once they are this old; a sweep looks at most this many of each per round.
    std::int64_t orphanedUploadSeconds = 24 * 3600;
    std::size_t orphanSweepBatch = 500;
    // The review queue answers this many submissions per page.
    std::size_t reviewPageSize = 100;
};

} // namespace kavrel::server
