#pragma once

// Device tokens: the service's signed word that a device signed in to an account before. A sign-in that shows
// one for its account waits in a line of its own and meets only that device's own failures, never the delays
// that strangers' guesses build up for the account or the address, so that the owner's devices keep signing in
// while others guess.
//
//     token   = base64url(payload) "." base64url(HMAC-SHA256(key, payload))
//     payload = "d1." userId "." deviceId
//
// The key is derived from the signing secret for this purpose alone; the device id is 16 random bytes in
// base64url. A token names one account: shown for another it counts as none.

#include "server/common/ids.h"

#include <optional>
#include <string>
#include <string_view>

namespace kavrel::server {

// The longest token verify() looks at; longer text is no token of this service.
inline constexpr std::size_t kMaxDeviceTokenBytes = 256;

struct Device {
    UserId userId;
    std::string deviceId;
};

class DeviceTokens {
public:
    explicit DeviceTokens(const std::string& signingSecret);

    // A token for a new device of the account.
    std::string issue(UserId userId) const;
    std::string issue(const Device& device) const;

    // The device a well-formed token with a valid signature names; none otherwise.
    std::optional<Device> verify(std::string_view token) const;

private:
    std::string m_key;
};

} // namespace kavrel::server
