#pragma once

// Where the HTTP layer runs a piece of work, and which waiting line of the password pool it joins.

#include <string>

namespace kavrel::server {

// Work that takes long or much memory takes a small pool of its own, so that a flood of it waits there (or is
// refused at once) while every other request goes on: password checks, the decoding of uploaded images, and
// calls to outside hosts (catalogues, cover hosts), which a slow host can hold for their whole timeout.
enum class Work { Ordinary, PasswordCheck, Images, OutsideCalls };

// The classes of waiting lines on the password pool. Devices that proved an earlier sign-in to the account wait
// apart from everyone else, so that a flood of strangers never takes their places; the two classes take turns.
enum class LaneClass { Stranger, KnownDevice };

// One waiting line: strangers wait per client address group, known devices per account. Lanes of one class take
// turns, so that one address, or many addresses at once, cannot take every place.
struct QueueLane {
    LaneClass laneClass = LaneClass::Stranger;
    std::string key;
};

} // namespace kavrel::server
