#pragma once

// GET /media/{id}/comments (public; the newest commentPageSize), POST /media/{id}/comments
// (signed in; within the author's allowances per minute and per day) and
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
inline constexpr const char* kTextCommentsPerMinute = "Zu viele Kommentare in kurzer Zeit. Bitte warte einen Moment.";
inline constexpr const char* kTextCommentsPerDay =
    "Tageslimit für Kommentare erreicht. Bitte später erneut versuchen.";

void registerCommentRoutes(Router& router, const AuthGuard& authed, MediaStore& media, CommentStore& comments);

} // namespace kavrel::server
