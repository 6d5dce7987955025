#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/catalog/media_records.h"
#include "ui/core/app_view.h"
#include "ui/service/current_user.h"

namespace kavrel {

struct UploadResult;

// The text key of the rule a new password breaks: too short (fewer than 8 characters, counted as code points)
// is checked before a differing confirmation. None when both rules hold.
std::optional<std::string_view> passwordRuleBroken(std::string_view newPassword, std::string_view confirmation);

// The page "profile" of the signed-in user: avatar upload, display name and bio, public visibility, password
// change, and the titles being watched and the favourites from the library. The typed fields and the public flag
// are taken from the user once, when the page is created; afterwards they follow only what the user does here.
class ProfileView final : public AppView {
public:
    using SelectEntry = std::function<void(const LibraryEntry&)>;

    ProfileView(AppContext& context, CurrentUser user, SelectEntry onSelectEntry);
    // Later renders of the root hand in the reloaded user: avatar, user name, level and XP follow it; the typed
    // fields and the public switch do not.
    void setInputs(AppContext& context, CurrentUser user, SelectEntry onSelectEntry);

    kit::Node render() override;

private:
    void mounted() override;

    void pickAvatar();
    void uploadAvatarFile(const kit::PickedFile& file);
    void avatarUploaded(Result<UploadResult> result);
    void saveProfile();
    void toggleVisibility();
    void changePassword();
    // Tells the root that the profile changed, so that it reloads the user.
    void profileUpdated();
    void showSaved();
    void showPasswordChanged();

    kit::Node renderProfileCard();
    kit::Node renderAvatar();
    kit::Node renderVisibilityCard();
    kit::Node renderPasswordCard();
    kit::Node renderSection(const std::string& id, std::string_view titleKey, std::string_view emptyKey,
        const std::optional<std::vector<LibraryEntry>>& entries);

    CurrentUser m_user;
    SelectEntry m_onSelectEntry;

    std::string m_displayName;
    std::string m_bio;
    bool m_isPublic = false;
    // The error line of the avatar upload, the profile save and the visibility change: of the one started last.
    const std::optional<std::string>& profileError() const;
    std::optional<std::string> m_avatarError;

    Sending m_save;  // done: the "saved" mark shows until its timer ends
    Sending m_visibility;
    bool m_uploading = false;  // the avatar's file is under way; then m_avatarSave stores its address
    Sending m_avatarSave;
    bool uploading() const { return m_uploading || m_avatarSave.sending(); }
    TimerId m_savedTimer = 0;

    std::string m_currentPassword;
    std::string m_newPassword;
    std::string m_confirmPassword;
    Sending m_password;  // done: the "changed" mark shows until its timer ends
    TimerId m_passwordChangedTimer = 0;

    // None until the library answered.
    Loadable<std::vector<LibraryEntry>> m_watching;  // a list that failed to load shows as empty
    Loadable<std::vector<LibraryEntry>> m_library;   // its favourites are shown
};

}
