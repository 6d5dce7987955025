#pragma once

// Fetching a cover image from an outside catalogue's image host, so that a service copy can be
// stored: only http(s) addresses on an allowed host and the scheme's port, resolved first and
// refused when any address is loopback, private, link-local or otherwise not public, then fetched
// from exactly that checked address, without redirects, up to maxCoverBytes.

#include "server/http/answer.h"

#include <string>

namespace kavrel::server {

struct ImportSettings;

inline constexpr const char* kTextCoverAddressRefused = "Von dieser Adresse werden keine Cover übernommen";
inline constexpr const char* kTextCoverUnreachable = "Das Cover konnte nicht geladen werden";
inline constexpr const char* kTextCoverTooLarge = "Das Cover ist zu groß";

// Whether a numeric IPv4 or IPv6 address may be connected to: a public unicast address, or a
// loopback one when `allowLoopback`. Anything unreadable is refused.
bool isFetchableAddress(const std::string& address, bool allowLoopback);

// The image's bytes, or 400 (address refused) or 502 (not fetched, not 200, too large).
Result<std::string> fetchCover(const std::string& url, const ImportSettings& settings);

} // namespace kavrel::server
