/*
 * Takes the interface from its start to signing out: a stored refresh token or the login form
 * yields tokens, the tokens yield the user, and render() picks the starting screen, the login form
 * or the frame from m_starting and m_user. The content area is worked out at rendering from
 * m_activePage and m_openDetails, so navigation only changes these fields and asks for a new
 * rendering. Answers of the session, the service and the shell arrive later through guarded
 * callbacks, which is why m_tokenWait, m_loginBusy and m_updateBusy record what is still under
 * way.
 */
#include "ui/app/application_root.h"

#include <nlohmann/json.hpp>

#include "ui/app/navigation.h"
#include "ui/app/notification_bell.h"
#include "ui/app/pages.h"
#include "ui/core/pieces.h"
#include "ui/kit/page.h"
#include "ui/profile/skins.h"
#include "ui/service/service_client.h"
#include "ui/service/session.h"

namespace kavrel {

using namespace kit;

// A change of language has to reach two places: the page itself, which showLanguage() tells, and
// the whole tree of views, whose texts are rendered again.
ApplicationRoot::ApplicationRoot(AppContext context)
    : m_context(std::move(context)), m_language([this] {
          showLanguage();
          invalidateTree();
      }) {
    // Views are created with m_context, so the links back to the root must be in place before the
    // first child is rendered.
    m_context.languageContext = &m_language;
    m_context.refreshCurrentUser = [this] { refreshCurrentUser(); };
    // The text is looked up when it is needed, not now, so it follows later changes of language.
    m_context.client.setUnreachableText([this] { return m_language.t("nav.serviceUnreachable"); });
}

// The callback set in the constructor captures this and must not stay in the client once the root
// is gone. The client therefore has to outlive the root.
ApplicationRoot::~ApplicationRoot() { m_context.client.setUnreachableText({}); }

void ApplicationRoot::showLanguage() {
    page().setLanguage(m_language.language(), {m_language.t("nav.dialogOk"), m_language.t("nav.dialogCancel")});
}

void ApplicationRoot::mounted() {
    // Reports the starting language; later ones are reported by the callback given to m_language.
    showLanguage();
    restoreSession();

    m_context.shell.checkForUpdate(guard([this](Result<std::optional<UpdateOffer>> result) {
        // A failed check and an answer without an offer both leave m_updateOffer empty, and with
        // it the frame without a banner.
        if (result && *result)
            m_updateOffer = std::move(**result);
    }));

    m_context.shell.appVersion(guard([this](Result<std::string> result) {
        m_programVersion = result ? *result : "—";
    }));
}

void ApplicationRoot::restoreSession() {
    // The keyring may be asking the user or stuck on the bus: the starting screen waits for it only so long, then
    // the login form shows and an answer after that is not used.
    m_tokenWait = after(kTokenStoreWait, [this] {
        // Zero marks the wait as over, which the callback of load() tests: whichever of the two
        // comes first decides.
        m_tokenWait = 0;
        m_starting = false;
    });
    // The timer is set before this call, because an answer given at once would otherwise find
    // m_tokenWait at 0 and be dropped as late.
    m_context.session.load(guard([this] {
        if (m_tokenWait == 0)
            return;
        cancelTimer(m_tokenWait);
        m_tokenWait = 0;
        resumeStoredSession();
    }));
}

void ApplicationRoot::resumeStoredSession() {
    auto stored = m_context.session.storedRefreshToken();
    if (!stored) {
        m_starting = false;
        return;
    }
    m_context.client.refresh(*stored, guard([this](Result<AuthTokens> tokens) {
        if (!tokens) {
            // A refused token and a failed connection are treated alike: the token is dropped and
            // the login form shows without an error.
            m_context.session.clear();
            m_starting = false;
            return;
        }
        m_context.session.setAccessToken(tokens->accessToken);
        m_context.session.storeRefreshToken(tokens->refreshToken);
        loadUser(tokens->accessToken, [this](bool loaded) {
            if (!loaded)
                m_context.session.clear();
            // Cleared only after loadUser() has set m_user, so the starting screen gives way to
            // the frame without the login form flashing up between them.
            m_starting = false;
        });
    }));
}

// Shared by restoring a session and signing in. Setting m_user is what makes render() show the
// frame; `done` runs last and lets the caller end its own waiting state.
void ApplicationRoot::loadUser(const std::string& accessToken, std::function<void(bool)> done) {
    m_context.client.fetchCurrentUser(accessToken, guard([this, done = std::move(done)](Result<CurrentUser> user) {
        if (user) {
            m_user = std::move(*user);
            applyUserPreferences(*m_user);
        } else if (!m_starting) {
            // By the time of a sign-in m_starting is false, so its failure is shown; a failure
            // while restoring stays silent.
            m_loginError = messageOr(user.error(), "Unbekannter Fehler");
        }
        done(user.ok());
    }));
}

// A user without settings gets the default skin and German, even if the interface was in another
// language before.
void ApplicationRoot::applyUserPreferences(const CurrentUser& user) {
    page().setSkin(user.settings ? user.settings->skin : std::string(kDefaultSkin));
    m_language.setLanguage(user.settings ? user.settings->language : "de");
}

void ApplicationRoot::refreshCurrentUser() {
    auto token = m_context.session.accessToken();
    if (!token)
        return;
    m_context.client.fetchCurrentUser(*token, guard([this](Result<CurrentUser> user) {
        if (!user)
            return;
        m_user = std::move(*user);
        applyUserPreferences(*m_user);
    }));
}

void ApplicationRoot::signIn(const Event& form) {
    // A second submission during a running one is ignored. The flag is cleared on refusal as well
    // as after loading the user, whether that succeeds or not.
    if (m_loginBusy)
        return;
    // Both values are kept so that the form is filled again when it renders after a failure.
    m_loginEmail = std::string(form.field("email"));
    m_loginPassword = std::string(form.field("password"));
    m_loginError.reset();
    m_loginBusy = true;
    m_context.client.login(m_loginEmail, m_loginPassword, guard([this](Result<AuthTokens> tokens) {
        if (!tokens) {
            m_loginError = messageOr(tokens.error(), "Unbekannter Fehler");
            m_loginBusy = false;
            return;
        }
        m_context.session.setAccessToken(tokens->accessToken);
        m_context.session.storeRefreshToken(tokens->refreshToken);
        loadUser(tokens->accessToken, [this](bool loaded) {
            // The password is forgotten once it has served and kept after a failure for another
            // try. The e-mail address stays and fills the form after signing out.
            if (loaded)
                m_loginPassword.clear();
            m_loginBusy = false;
        });
    }));
}

void ApplicationRoot::signOut() {
    auto stored = m_context.session.storedRefreshToken();
    // With no stored token there is nothing to hand to the service, so signing out ends here at
    // once.
    if (!stored) {
        finishSignOut();
        return;
    }
    // The frame stays until the service has answered. The result is ignored, so an unreachable
    // service does not keep the user signed in.
    m_context.client.logout(*stored, guard([this](Result<void>) { finishSignOut(); }));
}

// Puts the session, pages and skin back to their start. The language is left alone, so the login
// form stays in the user's.
void ApplicationRoot::finishSignOut() {
    m_context.session.clear();
    m_user.reset();
    clearSelections();
    m_activePage = "library";
    page().setSkin(std::string(kDefaultSkin));
}

void ApplicationRoot::navigate(const std::string& pageId) {
    clearSelections();
    // Raised even when the page stays the same, so choosing the wizard's page again opens an empty
    // wizard.
    ++m_submissionStarts;
    // Any id is taken over as it is; shownPage() decides at rendering whether it can be shown.
    m_activePage = pageId;
    invalidate();
}

void ApplicationRoot::openDetail(std::string_view pageId, std::string item) {
    // There is one item per detail page: a second title replaces the first, while an open group
    // stays open beside it.
    m_openDetails.insert_or_assign(std::string(pageId), std::move(item));
    invalidate();
}

void ApplicationRoot::openEntry(const LibraryEntry& entry) {
    // The entry is kept together with the open page "entry"; back() and clearSelections() drop
    // both together.
    m_selectedEntry = entry;
    openDetail("entry", entry.id);
}

void ApplicationRoot::back() {
    const PageRow& shown = shownPage();
    if (!shown.isDetail())
        return;
    // Only the page on top closes: with a title shown over a group, the group shows next.
    m_openDetails.erase(std::string(shown.id));
    if (shown.id == "entry")
        m_selectedEntry.reset();
    invalidate();
}

const std::string& ApplicationRoot::detailItem() const {
    // The method returns a reference, so the case without an open detail page needs a string that
    // lives on.
    static const std::string kNone;
    auto open = m_openDetails.find(shownPage().id);
    return open == m_openDetails.end() ? kNone : open->second;
}

std::optional<std::string> ApplicationRoot::selectedTitleId() const {
    auto open = m_openDetails.find("title");
    return open == m_openDetails.end() ? std::nullopt : std::optional(open->second);
}

void ApplicationRoot::startSubmission(const nlohmann::json& prefill) {
    // Must come before the prefill is stored, because it also drops the prefill.
    clearSelections();
    m_submissionPrefill = std::make_unique<const nlohmann::json>(prefill);
    ++m_submissionStarts;
    m_activePage = "submit";
    invalidate();
}

void ApplicationRoot::clearSelections() {
    m_openDetails.clear();
    m_selectedEntry.reset();
    m_submissionPrefill.reset();
}

// The offer in the banner dates from the start, so the shell is asked again and the fresh answer
// is what gets installed.
void ApplicationRoot::installUpdate() {
    if (m_updateBusy)
        return;
    m_updateBusy = true;
    m_updateError.clear();
    // The common end of a failed check and a failed installation; clearing m_updateBusy makes the
    // button usable again.
    auto fail = [this](const ServiceError& error) {
        page().log("Update fehlgeschlagen: " + error.message);
        m_updateError = error.message;
        m_updateBusy = false;
    };
    m_context.shell.checkForUpdate(guard([this, fail](Result<std::optional<UpdateOffer>> offer) {
        if (!offer) {
            fail(offer.error());
            return;
        }
        if (!*offer) {
            // The offer is gone, which is no failure: the button comes back without an error text.
            m_updateBusy = false;
            return;
        }
        // On success m_updateBusy stays set, so the button remains disabled while this program
        // hands over.
        m_context.shell.downloadAndInstallUpdate(**offer, guard([this, fail](Result<void> installed) {
            if (!installed) {
                fail(installed.error());
                return;
            }
            // The new version has started and runs on.
            m_context.shell.handOverToUpdate();
        }));
    }));
}

Node ApplicationRoot::render() {
    if (m_starting) {
        return div().id("starting").cls("starting-screen")
            .add(loadingLine("starting-text", m_language.t("login.starting")));
    }
    if (m_user)
        return renderFrame();
    return renderLogin();
}

// The fields are filled from m_loginEmail and m_loginPassword at each rendering, and the input
// handlers keep those current, so rendering during typing loses no text.
Node ApplicationRoot::renderLogin() {
    auto form = kit::form()
                    .id("login-form")
                    .cls("card login-card")
                    .onSubmit("signIn", [this](const Event& event) { signIn(event); })
                    .add(label().attr("for", "login-email").text(m_language.t("login.email")))
                    .add(input("email")
                            .id("login-email")
                            .attr("name", "email")
                            .attr("placeholder", "name@beispiel.de")
                            .attr("autocomplete", "username")
                            .flag("required")
                            .flag("autofocus")
                            .value(m_loginEmail)
                            .onInput("email", [this](const std::string& value) { m_loginEmail = value; }))
                    .add(label().attr("for", "login-password").text(m_language.t("login.password")))
                    .add(input("password")
                            .id("login-password")
                            .attr("name", "password")
                            .attr("placeholder", "••••••••")
                            .attr("autocomplete", "current-password")
                            .flag("required")
                            .value(m_loginPassword)
                            .onInput("password", [this](const std::string& value) { m_loginPassword = value; }));
    form.add(errorLine("login-error", m_loginError))
        .add(busyButton("login-submit", m_loginBusy, m_language.t("login.submit"), m_language.t("login.submitting"))
                .cls("primary-button wide"));

    return div().id("login").cls("login-screen").add(div().cls("login-column")
            .add(brandMark(h1().cls("brand brand-large")))
            .add(p().id("login-tagline").cls("muted").text(m_language.t("login.tagline")))
            .add(std::move(form))
            .add(p().id("login-hint").cls("hint").text(m_language.t("login.noAccount", {{"website", m_context.website}}))));
}

Node ApplicationRoot::renderFrame() {
    auto frame = div().id("frame").cls("app-frame");
    if (m_updateOffer)
        frame.add(renderUpdateBanner(*m_updateOffer));
    // Reached only from render() after its test of m_user, so the user is dereferenced without
    // another one.
    NavigationInputs inputs{*m_user, m_activePage, [this](const std::string& pageId) { navigate(pageId); },
        [this] { signOut(); }, m_context.client.origin()};
    // The fixed key keeps the same bell in place while the pages beside it change.
    auto bell =
        child<NotificationBell>("bell", m_context, [this](const std::string& titleId) { openTitle(titleId); });
    return std::move(frame).add(navigationFrame(inputs, m_language, std::move(bell), renderContent()));
}

Node ApplicationRoot::renderUpdateBanner(const UpdateOffer& offer) {
    std::string text = m_language.t("update.available", {{"version", offer.version}});
    if (!offer.notes.empty())
        text += " – " + offer.notes;
    auto banner = div().id("update-banner").cls("update-banner").add(span().id("update-text").text(std::move(text)));
    switch (offer.route) {
    case UpdateRoute::SelfUpdate:
        if (!m_updateError.empty()) {
            banner.add(span().id("update-error").cls("update-error")
                    .attr("role", "alert")
                    .text(m_language.t("update.failed", {{"message", m_updateError}})));
        }
        return std::move(banner).add(button()
                .id("update-now")
                .cls("update-button")
                .flag("disabled", m_updateBusy)
                .onClick("installUpdate", [this] { installUpdate(); })
                .text(m_language.t(m_updateBusy ? "update.installing" : "update.now")));
    case UpdateRoute::PackageManager:
        return std::move(banner).add(span().id("update-hint").text(m_language.t("update.viaPackageManager")));
    case UpdateRoute::Manual:
        // Shares the return after the switch, which shows the hint to update by hand.
        break;
    }
    return std::move(banner).add(span().id("update-hint").text(m_language.t("update.manual")));
}

Node ApplicationRoot::renderContent() { return shownPage().view(*this); }

const PageRow& ApplicationRoot::shownPage() const {
    // The first open detail page of the table covers the others and the sidebar page.
    for (const auto& row : pageTable()) {
        if (row.isDetail() && m_openDetails.contains(row.id))
            return row;
    }
    // A page the user is not offered (after a change of role, say) shows the library instead.
    const PageRow* page = findPage(m_activePage);
    // Three cases fall back: an id the table does not know, a detail page, which needs an item,
    // and a page not offered to the role. m_activePage itself keeps the refused id.
    if (!page || page->isDetail() || !offeredTo(*page, m_user ? m_user->role : std::string()))
        page = findPage("library");
    // Dereferenced without a test, so the table must contain the row "library".
    return *page;
}

}
