#pragma once

// GET /groups (the caller's groups) and POST /groups/{id}/posts (members share a title).

#include <cstddef>

namespace kavrel::server {

class AuthGuard;
class GroupStore;
class MediaStore;
class Router;

inline constexpr std::size_t kMaxGroupNoteCharacters = 500;

inline constexpr const char* kTextGroupNotFound = "Gruppe nicht gefunden";
inline constexpr const char* kTextNotAGroupMember = "Nur Mitglieder können in dieser Gruppe teilen";
inline constexpr const char* kTextNoteTooLong = "Die Notiz darf höchstens 500 Zeichen lang sein";

void registerGroupRoutes(Router& router, const AuthGuard& authed, GroupStore& groups, MediaStore& media);

} // namespace kavrel::server
