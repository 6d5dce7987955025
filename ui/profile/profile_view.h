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
    std::optional<std::string> m_error;  // of the avatar upload, the profile save and the visibility change

    bool m_saving = false;
    bool m_changingVisibility = false;
    bool m_uploading = false;
    bool m_saved = false;
    TimerId m_savedTimer = 0;

    std::string m_currentPassword;
    std::string m_newPassword;
    std::string m_confirmPassword;
    std::optional<std::string> m_passwordError;
    bool m_changingPassword = false;
    bool m_passwordChanged = false;
    TimerId m_passwordChangedTimer = 0;

    // None until the library answered.
    std::optional<std::vector<LibraryEntry>> m_watching;
    std::optional<std::vector<LibraryEntry>> m_favorites;
};

}
