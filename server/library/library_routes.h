#pragma once

// GET /library, PUT /library/{titleId}, DELETE /library/{titleId}; all for the signed-in user.

#include <cstdint>

namespace kavrel::server {

class AuthGuard;
class LibraryStore;
class Router;
class WriteAllowance;

inline constexpr std::int64_t kMaxSeasonNumber = 1000;
inline constexpr std::int64_t kMaxEpisodeNumber = 100000;

inline constexpr const char* kTextUnknownStatus = "Unbekannter Status";
inline constexpr const char* kTextNotInLibrary = "Dieser Titel ist nicht in deiner Bibliothek";
inline constexpr const char* kTextFieldCombination =
    "Diese Felder können nicht zusammen geändert werden: Status, Favorit, Bewertung oder Fortschritt einzeln senden";

// Adding, changing and removing entries count against the caller's WriteAllowance.
void registerLibraryRoutes(Router& router, const AuthGuard& authed, LibraryStore& library, WriteAllowance& allowance);

} // namespace kavrel::server
