#pragma once

// GET /media/{id}/comments (public), POST /media/{id}/comments and
// DELETE /media/{id}/comments/{commentId} (signed in; only one's own comments).

#include <cstddef>

namespace kavrel::server {

class AuthGuard;
class CommentStore;
class MediaStore;
class Router;

inline constexpr std::size_t kMaxCommentCharacters = 1000;

inline constexpr const char* kTextCommentNotFound = "Kommentar nicht gefunden";
inline constexpr const char* kTextCommentEmpty = "Der Kommentar darf nicht leer sein";
inline constexpr const char* kTextCommentTooLong = "Der Kommentar darf höchstens 1000 Zeichen lang sein";
inline constexpr const char* kTextNotYourComment = "Du kannst nur deine eigenen Kommentare löschen";

void registerCommentRoutes(Router& router, const AuthGuard& authed, MediaStore& media, CommentStore& comments);

} // namespace kavrel::server
