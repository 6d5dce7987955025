#pragma once

// The review of submissions, for moderators and above:
// GET /admin/submissions (?page=, from 1) the submissions awaiting review, longest waiting first;
// POST /admin/submissions/{id}/approve applies one; POST /admin/submissions/{id}/reject {note}
// turns one down with a reason.

#include <cstddef>

namespace kavrel::server {

class AuthGuard;
class Router;
class SubmissionReview;
class SubmissionStore;

inline constexpr std::size_t kMaxReviewNoteCharacters = 1000;
inline constexpr long long kMaxReviewPage = 100000;

inline constexpr const char* kTextNotSubmittedYet = "Diese Einreichung wurde noch nicht eingereicht";
inline constexpr const char* kTextAlreadyDecided = "Über diese Einreichung wurde bereits entschieden";
inline constexpr const char* kTextGenreMissingPrefix = "Dieses Genre gibt es im Katalog nicht: ";
inline constexpr const char* kTextReviewNoteRequired = "Bitte gib eine Begründung an";
inline constexpr const char* kTextReviewNoteTooLong = "Die Begründung darf höchstens 1000 Zeichen lang sein";
inline constexpr const char* kTextInvalidPage = "Ungültige Seite";

void registerReviewRoutes(
    Router& router, const AuthGuard& authed, SubmissionStore& submissions, SubmissionReview& review);

} // namespace kavrel::server
