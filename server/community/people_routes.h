#pragma once

// The people finder and public profiles, open to everyone: GET /users/search?q= over public
// profiles and GET /users/{id}/public. A private profile is answered as a user that does not exist,
// so that walking ids finds no private account; no answer carries an e-mail address.

#include <cstddef>

namespace kavrel::server {

class Router;
class UserStore;

// The query, without blanks at both ends, needs at least this many characters and at most the other.
inline constexpr std::size_t kMinPeopleQueryCharacters = 2;
inline constexpr std::size_t kMaxPeopleQueryBytes = 100;
// The most users one search answers.
inline constexpr std::size_t kPeopleSearchLimit = 20;

inline constexpr const char* kTextPeopleQueryTooShort = "Mindestens 2 Zeichen eingeben";
inline constexpr const char* kTextPeopleQueryTooLong = "Suchbegriff zu lang";
inline constexpr const char* kTextProfileNotFound = "Profil nicht gefunden";

// The store must outlive the router.
void registerPeopleRoutes(Router& router, UserStore& users);

} // namespace kavrel::server
