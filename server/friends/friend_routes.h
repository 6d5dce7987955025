/*
 * Declares the function that attaches the friend endpoints to a router, together with the German
 * refusal texts. The texts are public so that the tests compare answers with the same constants
 * the handlers send.
 */
#pragma once

// GET /friends, GET /friends/requests, POST /friends/request, POST /friends/{id}/accept and
// /decline, DELETE /friends/{id}.

namespace kavrel::server {

// Forward declarations are enough, as the function takes these types by reference only.
class AuthGuard;
class FriendStore;
class Router;
class WriteAllowance;

// Also sent for private profiles.
inline constexpr const char* kTextRequestedUserNotFound = "Nutzer nicht gefunden";
inline constexpr const char* kTextFriendRequestToSelf = "Du kannst dir nicht selbst eine Freundschaftsanfrage schicken";
inline constexpr const char* kTextAlreadyFriends = "Ihr seid bereits befreundet";
inline constexpr const char* kTextAlreadyRequested = "Du hast dieser Person bereits eine Freundschaftsanfrage geschickt";
// Also sent to a user who is neither requester nor addressee.
inline constexpr const char* kTextFriendRequestNotFound = "Freundschaftsanfrage nicht gefunden";
inline constexpr const char* kTextNotTheAddressee = "Nur wer die Anfrage erhalten hat, kann sie annehmen oder ablehnen";
inline constexpr const char* kTextRequestAlreadyAccepted = "Diese Anfrage wurde bereits angenommen";
inline constexpr const char* kTextFriendshipNotFound = "Freundschaft nicht gefunden";

// Friend requests count against the caller's WriteAllowance.
void registerFriendRoutes(Router& router, const AuthGuard& authed, FriendStore& friends, WriteAllowance& allowance);

} // namespace kavrel::server
