/*
 * Runs the profile page as a circle of handlers and renders: a handler takes the typed values into
 * members and starts a request, its state is kept in a Sending or Loadable, and render() builds
 * the tree from those members. The profile save, the visibility change and the avatar share one
 * error line, so starting one clears the errors of the others; the password form keeps its own. A
 * successful profile write asks the root to reload the user, who comes back through setInputs().
 * An avatar takes two requests in a row: the file, then a profile change with the address the
 * upload returned.
 */
#include "ui/profile/profile_view.h"

#include <chrono>

#include "common/text_rules.h"
#include "ui/catalog/catalog_service.h"
#include "ui/catalog/library_card.h"
#include "ui/core/pieces.h"
#include "ui/core/public_user.h"
#include "ui/kit/page.h"
#include "ui/profile/profile_service.h"
#include "ui/service/service_client.h"

namespace kavrel {

using namespace kit;
using namespace std::chrono_literals;

namespace {

constexpr const char* kAvatarTypes = "image/jpeg,image/png,image/webp";
// Serves both the check in passwordRuleBroken() and the minlength of the new password fields. The
// text of "profile.passwordTooShort" is fetched without this number, so a change here needs a
// change there.
constexpr std::size_t kMinimumPasswordLength = 8;
constexpr auto kSavedShownFor = 2000ms;
constexpr auto kPasswordChangedShownFor = 3000ms;

// A section's entries: none while the list loads, an empty list when it failed; the favourites only when asked.
std::optional<std::vector<LibraryEntry>> shownList(const Loadable<std::vector<LibraryEntry>>& list, bool favorites) {
    // Not loaded covers two cases: with an error the section shows its empty note, without one it
    // still shows the loading line.
    if (!list.loaded())
        return list.error() ? std::optional(std::vector<LibraryEntry>{}) : std::nullopt;
    // Filters a copy, because the next render needs the full list again.
    std::vector<LibraryEntry> entries = *list;
    if (favorites)
        std::erase_if(entries, [](const LibraryEntry& entry) { return !entry.isFavorite; });
    return entries;
}

// A form's field when the page sent the form's fields, else what the view holds from the input events.
std::string submitted(const Event& event, std::string_view name, const std::string& held) {
    // Decided by the form as a whole: once the event carries fields, the named one is read from it
    // even if the user has emptied it. Only an event with no fields at all falls back on `held`.
    return event.form.empty() ? held : std::string(event.field(name));
}

}

std::optional<std::string_view> passwordRuleBroken(std::string_view newPassword, std::string_view confirmation) {
    // Characters, not bytes: seven umlauts are 14 bytes in UTF-8 but count as 7, so they are too
    // short. The order decides which text shows: "1234567" against "7654321" breaks both rules and
    // is reported as too short.
    if (characterCount(newPassword) < kMinimumPasswordLength)
        return "profile.passwordTooShort";
    if (newPassword != confirmation)
        return "profile.passwordMismatch";
    return std::nullopt;
}

ProfileView::ProfileView(AppContext& context, CurrentUser user, SelectEntry onSelectEntry)
    : AppView(context), m_user(std::move(user)), m_onSelectEntry(std::move(onSelectEntry)) {
    // Reads m_user because `user` has already been moved from. Without a profile the members keep
    // their defaults: empty texts and private.
    if (m_user.profile) {
        m_displayName = m_user.profile->displayName;
        m_bio = m_user.profile->bio;
        m_isPublic = m_user.profile->isPublic;
    }
}

// Leaves the typed fields alone on purpose of the reload after an avatar or visibility change: it
// may arrive while the user is still typing a name or bio. It stores the values and does not ask
// for a render itself.
void ProfileView::setInputs(AppContext&, CurrentUser user, SelectEntry onSelectEntry) {
    m_user = std::move(user);
    m_onSelectEntry = std::move(onSelectEntry);
}

void ProfileView::mounted() {
    // Both lists load at once; without an access token neither request goes out and both stay "loading".
    LibraryFilters watching;
    watching.status = "WATCHING";
    load(m_watching, libraryList(watching), "");
    // No filter: shownList() picks the favourites out of the whole library. An entry that is both
    // watched and a favourite therefore arrives in both lists.
    load(m_library, libraryList({}), "");
}

// Each action clears the errors of the others once it is sent, so two can be set together only
// when overlapping requests both fail.
const std::optional<std::string>& ProfileView::profileError() const {
    return firstError({&m_save.error(), &m_visibility.error(), &m_avatarSave.error(), &m_avatarError});
}

void ProfileView::profileUpdated() {
    // The callback may be unset; the page then keeps showing the user it was given last.
    if (m_context.refreshCurrentUser)
        m_context.refreshCurrentUser();
}

void ProfileView::pickAvatar() {
    // The session is checked before the file chooser opens, so that no file is picked that could
    // not be sent.
    if (uploading() || !signedIn())
        return;
    // The answer comes later, possibly after the page is gone; guard() keeps the callback from
    // running on a destroyed view. An answer without a file changes nothing.
    page().pickFile(kAvatarTypes, guard([this](std::optional<PickedFile> file) {
        if (file)
            uploadAvatarFile(*file);
    }));
}

void ProfileView::uploadAvatarFile(const PickedFile& file) {
    // Checked here too: a dropped file does not pass through pickAvatar(), and a drop may have
    // started an upload while the chooser was open.
    if (uploading())
        return;
    // m_uploading is set only after this call returns, so the completion has to arrive later. Run
    // from inside the call, avatarUploaded() would reset the flag first and the page would then
    // stay busy.
    bool sent = uploadAvatar(client(), file, guard([this](Result<UploadResult> result) { avatarUploaded(std::move(result)); }));
    if (!sent)
        return;  // no access token: nothing was sent
    // Old errors go only once the file is under way; an attempt without a token leaves the error
    // line as it was.
    m_avatarError.reset();
    m_save.clearError();
    m_visibility.clearError();
    m_avatarSave.clearError();
    m_uploading = true;
}

void ProfileView::avatarUploaded(Result<UploadResult> result) {
    // Reset on both outcomes. After a good upload m_avatarSave takes over the busy state within
    // this same call, so uploading() holds until the address is stored too.
    m_uploading = false;
    if (!result) {
        // The upload has no Sending of its own to hold an error, hence the separate member. The
        // new address is not saved after a failure.
        m_avatarError = messageOr(result.error(), "Upload fehlgeschlagen");
        return;
    }
    // Without an access token (the session ended meanwhile) nothing is sent and nothing stays busy.
    write(m_avatarSave, updateProfile({.avatarUrl = result->url}), "Upload fehlgeschlagen", [this] { profileUpdated(); });
}

void ProfileView::saveProfile() {
    // A second submit during a running save is dropped, not queued.
    if (m_save.sending())
        return;
    // Sent exactly as typed: blanks stay, an empty field is "".
    bool sent = write(m_save, updateProfile({.displayName = m_displayName, .bio = m_bio}), "Speichern fehlgeschlagen",
        [this] {
            profileUpdated();
            showSaved();
        });
    if (!sent)
        return;
    m_visibility.clearError();
    m_avatarSave.clearError();
    m_avatarError.reset();
    // The mark of an earlier save may still be counting down. Saved at 0 ms and again at 1500 ms,
    // the old timer would clear m_save at 2000 ms, in the middle of the new request.
    cancelTimer(m_savedTimer);
}

void ProfileView::showSaved() {
    // Leaves one timer at most that can clear m_save, and starts the two seconds anew.
    cancelTimer(m_savedTimer);
    m_savedTimer = after(kSavedShownFor, [this] { m_save.clear(); });
}

void ProfileView::toggleVisibility() {
    if (m_visibility.sending())
        return;
    // Fixed before sending, so that success stores exactly the value that was sent. m_isPublic
    // stays unchanged until then, and a failed change has nothing to undo.
    const bool requested = !m_isPublic;
    bool sent = write(m_visibility, updateProfile({.isPublic = requested}), "Speichern fehlgeschlagen",
        [this, requested] {
            m_isPublic = requested;
            profileUpdated();
        });
    if (!sent)
        return;
    m_save.clearError();
    m_avatarSave.clearError();
    m_avatarError.reset();
}

void ProfileView::changePassword() {
    if (m_password.sending())
        return;
    m_password.clear();
    // Stopped before the rules are checked: after a success at 0 ms and a too short password at
    // 1000 ms, the old timer would wipe the new message at 3000 ms.
    cancelTimer(m_passwordChangedTimer);
    if (auto broken = passwordRuleBroken(m_newPassword, m_confirmPassword)) {
        // A broken rule goes into the same Sending as an answer from the service, so the card
        // shows both in one error line.
        m_password.fail(t(*broken));
        return;
    }
    // The namespace is needed: inside the class, plain changePassword names this method, which
    // takes no arguments. The fields are emptied only on success, so a rejected attempt can be
    // corrected. The user is not reloaded, as nothing shown of the profile has changed.
    write(m_password, kavrel::changePassword(m_currentPassword, m_newPassword), "Fehler beim Ändern", [this] {
        m_currentPassword.clear();
        m_newPassword.clear();
        m_confirmPassword.clear();
        showPasswordChanged();
    });
}

void ProfileView::showPasswordChanged() {
    cancelTimer(m_passwordChangedTimer);
    m_passwordChangedTimer = after(kPasswordChangedShownFor, [this] { m_password.clear(); });
}

Node ProfileView::render() {
    return div().id("profile").cls("page page-medium profile-page")
        .add(pageHeading(t("profile.title"), "profile-title"))
        .add(errorLine("profile-error", profileError()))
        .add(renderProfileCard())
        .add(renderVisibilityCard())
        .add(renderPasswordCard())
        .add(renderSection("profile-watching", "profile.watchingTitle", "profile.watchingEmpty", shownList(m_watching, false)))
        .add(renderSection("profile-favorites", "profile.favoritesTitle", "profile.favoritesEmpty", shownList(m_library, true)));
}

Node ProfileView::renderAvatar() {
    // Put together from m_user at each render, so the picture follows the user last given to
    // setInputs().
    PublicUser shown{m_user.id, m_user.username, m_user.profile};
    return div()
        .id("profile-avatar-drop")
        .cls(classes({"profile-avatar", uploading() ? "uploading" : ""}))
        .attr("title", t("profile.avatarTitle"))
        .attr("role", "button")
        .onClick("pickAvatar", [this] { pickAvatar(); })
        .onDrop("dropAvatar", [this](const PickedFile& file) { uploadAvatarFile(file); })
        .add(userAvatar(shown, AvatarSize::Profile, origin()).id("profile-avatar"))
        .add(span()
                .id("profile-avatar-overlay")
                .cls("profile-avatar-overlay")
                .text(t(uploading() ? "profile.avatarUploading" : "profile.avatarChange")));
}

Node ProfileView::renderProfileCard() {
    // A missing profile is replaced by a default one, which shows as level 1 with 0 XP.
    const UserProfile profile = m_user.profile.value_or(UserProfile{});
    auto identity = div().cls("profile-identity")
                        .add(renderAvatar())
                        .add(div().cls("profile-names")
                                .add(p().id("profile-username").cls("profile-username").text(m_user.username))
                                .add(p().id("profile-level").cls("muted profile-level")
                                        .text("Level " + std::to_string(profile.level) + " · " +
                                            std::to_string(profile.xp) + " XP")));

    auto saveRow = div().cls("profile-actions")
                       .add(busyButton("profile-save", m_save.sending(), t("profile.saveProfile"), t("profile.saving")));
    if (m_save.done())
        saveRow.add(span().id("profile-saved").cls("success").text(t("profile.saved")));

    auto profileForm = form()
                           .id("profile-form")
                           .cls("profile-form")
                           .onSubmit("saveProfile", [this](const Event& event) {
                               // Taken into the members first, because saveProfile() reads those
                               // and not the event; the next render also fills the fields from
                               // them.
                               m_displayName = submitted(event, "displayName", m_displayName);
                               m_bio = submitted(event, "bio", m_bio);
                               saveProfile();
                           })
                           .add(div().cls("field")
                                   .add(label().attr("for", "profile-display-name").text(t("profile.displayName")))
                                   .add(input("text")
                                           .id("profile-display-name")
                                           .attr("name", "displayName")
                                           .attr("maxlength", "50")
                                           .attr("placeholder", m_user.username)
                                           .value(m_displayName)
                                           .onInput("displayName",
                                               [this](const std::string& value) { m_displayName = value; })))
                           .add(div().cls("field")
                                   .add(label().attr("for", "profile-bio").text(t("profile.bio")))
                                   .add(textarea()
                                           .id("profile-bio")
                                           .attr("name", "bio")
                                           .attr("rows", "3")
                                           .attr("maxlength", "300")
                                           .attr("placeholder", t("profile.bioPlaceholder"))
                                           .value(m_bio)
                                           .onInput("bio", [this](const std::string& value) { m_bio = value; })))
                           .add(std::move(saveRow));

    return div().id("profile-card").cls("card profile-card")
        .add(std::move(identity))
        .add(std::move(profileForm));
}

// The switch shows m_isPublic, not the requested value: while the change is under way it stands in
// its old position and is disabled.
Node ProfileView::renderVisibilityCard() {
    return div().id("profile-visibility").cls("card profile-card profile-visibility")
        .add(div().cls("profile-visibility-text")
                .add(h2().cls("profile-card-title").text(t("profile.visibilityTitle")))
                .add(p().cls("muted profile-card-note").text(t("profile.visibilityDescription"))))
        .add(button()
                .attr("type", "button")
                .id("profile-public-switch")
                .cls(classes({"switch", m_isPublic ? "on" : ""}))
                .attr("role", "switch")
                .attr("aria-checked", m_isPublic ? "true" : "false")
                .attr("title", t(m_isPublic ? "profile.visibilityPublicTitle" : "profile.visibilityPrivateTitle"))
                .flag("disabled", m_visibility.sending())
                .onClick("toggleVisibility", [this] { toggleVisibility(); })
                .add(span().cls("switch-knob")));
}

Node ProfileView::renderPasswordCard() {
    // `target` must be a member of the view: the input handler keeps a reference to it and runs
    // after this function has returned. `name` is both the form field that the submit reads and
    // the name of the input event.
    auto passwordField = [this](const std::string& id, const std::string& name, std::string_view labelKey,
                             std::string& target, const char* autocomplete, bool checksLength) {
        auto field = input("password")
                         .id(id)
                         .attr("name", name)
                         .attr("autocomplete", autocomplete)
                         .flag("required")
                         .value(target)
                         .onInput(name, [&target](const std::string& value) { target = value; });
        // Set for the new password and its confirmation; the length of the current password is not
        // checked in changePassword() either.
        if (checksLength)
            field.attr("minlength", std::to_string(kMinimumPasswordLength));
        return div().cls("field").add(label().attr("for", id).text(t(labelKey))).add(std::move(field));
    };

    auto actions = div().cls("profile-actions")
                       .add(busyButton("password-change", m_password.sending(), t("profile.changePassword"),
                           t("profile.saving")));
    if (m_password.done())
        actions.add(span().id("password-changed").cls("success").text(t("profile.passwordChanged")));

    return form()
        .id("password-form")
        .cls("card profile-card profile-password")
        .onSubmit("changePassword", [this](const Event& event) {
            // All three are taken over before changePassword() runs, since it checks and sends the
            // members.
            m_currentPassword = submitted(event, "currentPassword", m_currentPassword);
            m_newPassword = submitted(event, "newPassword", m_newPassword);
            m_confirmPassword = submitted(event, "newPasswordConfirm", m_confirmPassword);
            changePassword();
        })
        .add(h2().cls("profile-card-title").text(t("profile.passwordTitle")))
        .add(div().cls("profile-password-fields")
                .add(passwordField("password-current", "currentPassword", "profile.currentPassword",
                    m_currentPassword, "current-password", false))
                .add(div().id("password-new-pair").cls("profile-password-pair")
                        .add(passwordField("password-new", "newPassword", "profile.newPassword", m_newPassword,
                            "new-password", true))
                        .add(passwordField("password-confirm", "newPasswordConfirm", "profile.newPasswordConfirm",
                            m_confirmPassword, "new-password", true))))
        .add(errorLine("password-error", m_password.error()))
        .add(std::move(actions));
}

// No value gives the loading line, an empty list the note, anything else the grid. The ids grow
// from `id`: "profile-watching" leads to "profile-watching-loading", "profile-watching-empty" or
// "profile-watching-grid".
Node ProfileView::renderSection(const std::string& id, std::string_view titleKey, std::string_view emptyKey,
    const std::optional<std::vector<LibraryEntry>>& entries) {
    auto section = div().id(id).cls("profile-section")
                       .add(h2().cls("profile-section-title").text(t(titleKey)));
    if (!entries)
        return std::move(section).add(loadingLine(id + "-loading", t("profile.loading")));
    if (entries->empty())
        return std::move(section).add(emptyNote(id + "-empty", t(emptyKey)));

    // The same entry may stand in both sections: each section keys its cards by its own id.
    LibraryCardContext cardContext{language(), m_context.clock.now(), origin()};
    return std::move(section).add(div().id(id + "-grid").cls("profile-grid").add(each(*entries,
        [&](const LibraryEntry& entry) {
            // The click handler holds its own copy of the entry: the list from shownList() is a
            // temporary that ends with the render, long before a click.
            return libraryCard(entry, cardContext, [this, entry] {
                if (m_onSelectEntry)
                    m_onSelectEntry(entry);
            }, id + "/" + entry.id);
        })));
}

}
