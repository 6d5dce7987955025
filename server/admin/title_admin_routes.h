#pragma once

// Direct corrections of the catalogue, for moderators and above, each recorded in the audit table:
// PATCH /media/{id}/type {type, animeFormat} sets a title's classification (animeFormat only with
// the type "ANIME"; none there reads as "SERIES") and answers the title as GET /media/{id} does; a
// classification without seasons deletes the title's seasons and episodes. DELETE /media/{id}
// deletes a title with everything that refers to it, library entries included.

namespace kavrel::server {

class AdminActions;
class AuthGuard;
class MediaStore;
class Router;

inline constexpr const char* kTextTypeMissing = "Bitte gib einen Typ an";
inline constexpr const char* kTextUnknownAnimeFormat = "Unbekanntes Format";
inline constexpr const char* kTextFormatOnlyForAnime = "Ein Format gibt es nur bei Anime";

// The guard, the store and the actions must outlive the router.
void registerTitleAdminRoutes(Router& router, const AuthGuard& authed, MediaStore& media, AdminActions& actions);

} // namespace kavrel::server
