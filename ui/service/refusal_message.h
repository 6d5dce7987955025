#pragma once

#include <string>
#include <string_view>

namespace kavrel {

// The message of a refused answer (status outside 200-299) with this body: the items of
// the body's `message` joined with ", " when it is a list, else `message` as text when
// present (an empty text stays empty), else "Fehler {status}". A body that is missing
// or not JSON counts as no body.
std::string refusalMessage(int status, std::string_view body);

// The same for an upload: a list's items are joined with "," and the fallback is
// "Upload fehlgeschlagen ({status})".
std::string uploadRefusalMessage(int status, std::string_view body);

} // namespace kavrel
