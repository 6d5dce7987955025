#pragma once

// The groups of users: creating, listing, opening and deleting them, their members, and the titles
// members share into them. To anyone outside a group it looks as if the group did not exist.

#include <cstddef>

namespace kavrel::server {

class AuthGuard;
class GroupStore;
class MediaStore;
class WriteAllowance;
class Router;

inline constexpr std::size_t kMinGroupNameCharacters = 2;
inline constexpr std::size_t kMaxGroupNameCharacters = 50;
inline constexpr std::size_t kMaxGroupDescriptionCharacters = 300;
inline constexpr std::size_t kMaxGroupNoteCharacters = 500;

inline constexpr const char* kTextGroupNotFound = "Gruppe nicht gefunden";
inline constexpr const char* kTextGroupNameMissing = "Bitte gib einen Gruppennamen ein";
inline constexpr const char* kTextGroupNameTooShort = "Der Gruppenname muss mindestens 2 Zeichen lang sein";
inline constexpr const char* kTextGroupNameTooLong = "Der Gruppenname darf höchstens 50 Zeichen lang sein";
inline constexpr const char* kTextGroupNameControl = "Der Gruppenname darf keine Zeilenumbrüche oder Steuerzeichen enthalten";
inline constexpr const char* kTextGroupDescriptionTooLong = "Die Beschreibung darf höchstens 300 Zeichen lang sein";
inline constexpr const char* kTextOnlyOwnerDeletes = "Nur der Besitzer kann die Gruppe löschen";
inline constexpr const char* kTextOnlyFriendsJoin = "Du kannst nur deine Freunde zur Gruppe hinzufügen";
inline constexpr const char* kTextAlreadyGroupMember = "Diese Person ist bereits Mitglied der Gruppe";
inline constexpr const char* kTextGroupFull = "Die Gruppe hat bereits die Höchstzahl von 100 Mitgliedern";
inline constexpr const char* kTextNoteTooLong = "Die Notiz darf höchstens 500 Zeichen lang sein";

// Creating groups and sharing into them count against the caller's WriteAllowance.
void registerGroupRoutes(
    Router& router, const AuthGuard& authed, GroupStore& groups, MediaStore& media, WriteAllowance& allowance);

} // namespace kavrel::server
