/*
 * Translates HTTP requests about friends into FriendStore calls and the results into JSON answers.
 * Each factory returns a handler that holds the store, and for sending also the allowance, by
 * reference, so both must outlive the router's use of the handlers. All routes are registered
 * behind the auth guard, and the handlers take the acting user from context.user(), never from the
 * path or body. The rules on who may do what are the store's; refusals come back as FriendRefusal
 * values and become errors through one table.
 */
#include "server/friends/friend_routes.h"

#include "server/allowances/write_allowance.h"
#include "server/friends/friend_store.h"
#include "server/http/auth_guard.h"
#include "server/http/json_body.h"
#include "server/http/router.h"

#include <nlohmann/json.hpp>

namespace kavrel::server {

namespace {

// Gives each refusal its status and text; a new FriendRefusal value needs a row here. UnknownUser
// also stands for a private profile and NotFound also for somebody else's request, so the answers
// do not reveal that either exists.
constexpr RefusalAnswer<FriendRefusal> kFriendRefusalAnswers[] = {
    {FriendRefusal::UnknownUser, 404, kTextRequestedUserNotFound},
    {FriendRefusal::ToSelf, 400, kTextFriendRequestToSelf},
    {FriendRefusal::AlreadyFriends, 409, kTextAlreadyFriends},
    {FriendRefusal::AlreadyRequested, 409, kTextAlreadyRequested},
    {FriendRefusal::NotFound, 404, kTextFriendRequestNotFound},
    {FriendRefusal::NotAddressee, 403, kTextNotTheAddressee},
    {FriendRefusal::AlreadyAccepted, 409, kTextRequestAlreadyAccepted},
};

ApiError refusalError(FriendRefusal refusal) {
    return refusalAnswer(kFriendRefusalAnswers, refusal);
}

Handler listFriends(FriendStore& friends) {
    return [&friends](RequestContext& context) -> Answer {
        // Created as an array because a default json value is null: without friends the answer
        // must be [].
        auto list = nlohmann::json::array();
        for (const auto& friendship : friends.list(context.user().id))
            list.push_back(friendshipJson(friendship));
        return Answer::json(list);
    };
}

Handler listRequests(FriendStore& friends) {
    return [&friends](RequestContext& context) -> Answer {
        auto list = nlohmann::json::array();
        for (const auto& request : friends.openRequests(context.user().id))
            list.push_back(friendRequestJson(request));
        return Answer::json(list);
    };
}

Handler sendRequest(FriendStore& friends, WriteAllowance& allowance) {
    return [&friends, &allowance](RequestContext& context) -> Answer {
        auto body = parseJsonObject(context);
        if (!body)
            return body.error();
        JsonFields fields(*body);
        fields.refuseUnknown({"userId"});
        const auto userId = fields.optionalId<UserId>("userId");
        // Asked before the missing-field check, so that a complaint about the fields goes out with
        // its own text.
        if (auto error = fields.error())
            return *error;
        if (!userId)
            return ApiError::badRequest("Feld 'userId' fehlt");
        // Taken after the body checks and before the store is asked: a malformed body costs
        // nothing, while a request the store refuses, such as a second one to the same person,
        // still counts.
        if (auto refusal = allowance.take(context.user().id, WriteKind::FriendRequest))
            return *refusal;
        const auto sent = friends.request(context.user().id, *userId);
        if (const auto* refusal = std::get_if<FriendRefusal>(&sent))
            return refusalError(*refusal);
        const auto& request = std::get<SentRequest>(sent);
        // 201 means a new open request. 200 means the other user had already asked, so the
        // existing record was accepted and nothing was created.
        return Answer::json({{"friendshipId", request.id}, {"status", request.isAccepted ? "ACCEPTED" : "PENDING"}},
            request.isAccepted ? 200 : 201);
    };
}

Handler acceptRequest(FriendStore& friends) {
    return [&friends](RequestContext& context) -> Answer {
        const auto id = context.idParam<FriendshipId>("id");
        // An id that does not parse, such as "abc", is answered like one that does not exist.
        if (!id)
            return ApiError::notFound(kTextFriendRequestNotFound);
        const auto accepted = friends.accept(*id, context.user().id);
        if (const auto* refusal = std::get_if<FriendRefusal>(&accepted))
            return refusalError(*refusal);
        // Seen from the caller, so "friend" is the user who sent the request.
        return Answer::json(friendshipJson(std::get<Friendship>(accepted)));
    };
}

Handler declineRequest(FriendStore& friends) {
    return [&friends](RequestContext& context) -> Answer {
        const auto id = context.idParam<FriendshipId>("id");
        if (!id)
            return ApiError::notFound(kTextFriendRequestNotFound);
        // Unlike accept, decline has nothing to hand back: an empty optional is success.
        if (const auto refusal = friends.decline(*id, context.user().id))
            return refusalError(*refusal);
        return Answer::json({{"declined", true}});
    };
}

Handler removeFriend(FriendStore& friends) {
    return [&friends](RequestContext& context) -> Answer {
        const auto id = context.idParam<FriendshipId>("id");
        // Without an id the store is not called. Its false covers unknown records and those of
        // other people alike, and both get the same 404.
        if (!id || !friends.remove(*id, context.user().id))
            return ApiError::notFound(kTextFriendshipNotFound);
        return Answer::json({{"removed", true}});
    };
}

} // namespace

void registerFriendRoutes(Router& router, const AuthGuard& authed, FriendStore& friends, WriteAllowance& allowance) {
    router.get("/friends", authed(listFriends(friends)));
    router.get("/friends/requests", authed(listRequests(friends)));
    router.post("/friends/request", authed(sendRequest(friends, allowance)));
    router.post("/friends/:id/accept", authed(acceptRequest(friends)));
    router.post("/friends/:id/decline", authed(declineRequest(friends)));
    router.del("/friends/:id", authed(removeFriend(friends)));
}

} // namespace kavrel::server
