#pragma once

// POST /submissions (a new draft) and POST /submissions/{id}/submit (hand it in for review).

namespace kavrel::server {

class AuthGuard;
class MediaStore;
class Router;
class SubmissionStore;

inline constexpr const char* kTextSubmissionNotFound = "Einreichung nicht gefunden";
inline constexpr const char* kTextNotYourSubmission = "Nur der Verfasser kann diese Einreichung einreichen";
inline constexpr const char* kTextAlreadySubmitted = "Diese Einreichung wurde bereits eingereicht";

void registerSubmissionRoutes(Router& router, const AuthGuard& authed, SubmissionStore& submissions, MediaStore& media);

} // namespace kavrel::server
