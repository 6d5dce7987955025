/*
 * Loads the account's sign-ins, draws them as rows and ends one of them or all but the current
 * one. mounted() starts the load, render() draws whatever m_signIns and the sending states hold at
 * that moment, and the buttons lead back to signOut() and signOutOthers(). Rows are erased only in
 * the success callbacks of the writes, so a failed sign-out leaves the list as it was. The load
 * and the sign-outs share one error line.
 */
#include "ui/profile/sign_ins_view.h"

#include <chrono>
#include <ctime>

#include <nlohmann/json.hpp>

#include "ui/catalog/media_records.h"
#include "ui/core/pieces.h"
#include "ui/kit/page.h"
#include "ui/service/json_fields.h"
#include "ui/service/query_string.h"

namespace kavrel {

using namespace kit;
using nlohmann::json;

namespace {

constexpr const char* kListFailed = "Anmeldungen konnten nicht geladen werden";
constexpr const char* kSignOutFailed = "Abmelden fehlgeschlagen";

// An answer whose top level is not an array, such as {"sessions":[]}, fails as a whole. An element
// without an id is skipped, because the id keys the row and forms the DELETE path. Other fields
// that cannot be read become "" or false, so the row still appears.
Result<std::vector<SignIn>> readSignIns(const json& answer) {
    if (!answer.is_array())
        return badAnswer();
    std::vector<SignIn> signIns;
    for (const auto& item : answer) {
        auto id = idField(item, "id");
        if (!id)
            continue;
        signIns.push_back(SignIn{std::move(*id), stringField(item, "device").value_or(""),
            stringField(item, "address").value_or(""), stringField(item, "createdAt").value_or(""),
            stringField(item, "lastUsedAt").value_or(""), boolField(item, "current").value_or(false)});
    }
    return signIns;
}

}

Endpoint<std::vector<SignIn>> signInList() { return {signedIn("GET", "/auth/sessions"), readSignIns}; }

Endpoint<void> endSignIn(const std::string& signInId) {
    // The id is encoded so that a character such as "/" in it stays within one path segment.
    return {signedIn("DELETE", "/auth/sessions/" + encodeUriComponent(signInId))};
}

Endpoint<void> endOtherSignIns() { return {signedIn("POST", "/auth/sessions/end-others", json::object())}; }

std::string localDateTime(std::string_view isoInstant) {
    auto moment = parseIsoInstant(isoInstant);
    if (!moment)
        return std::string(isoInstant);
    std::time_t seconds = std::chrono::system_clock::to_time_t(*moment);
    std::tm local{};
    char text[32] = {};
    // Both calls report failure, localtime_r by null and strftime by 0, and the raw text is shown
    // then. The format drops the seconds: 06:53:14Z reads "07:53" one hour east of UTC. Its 16
    // characters fit well into the buffer.
    if (!localtime_r(&seconds, &local) || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0)
        return std::string(isoInstant);
    return text;
}

SignInsView::SignInsView(AppContext& context) : AppView(context) { }

void SignInsView::mounted() { load(m_signIns, signInList(), kListFailed); }

// False until the list has loaded, since *m_signIns is read only after loaded(). signOutOthers()
// relies on this to do nothing before then.
bool SignInsView::hasOthers() const {
    if (!m_signIns.loaded())
        return false;
    for (const auto& signIn : *m_signIns) {
        if (!signIn.current)
            return true;
    }
    return false;
}

void SignInsView::signOut(const std::string& signInId) {
    // Checked here as well as by the disabled button, so a second click during the request sends
    // no second DELETE. Only this sign-in and the "others" request block it; other rows can be
    // ended at the same time.
    if (ending(signInId) || endingOthers() || !signedIn())
        return;
    clearSignOutErrors();
    // Each id gets its own Sending, created on first use. std::map keeps its elements in place
    // when others are added, so a sign-out going on is not moved by the next one. The id is
    // captured by value because the callback runs after this call has returned.
    write(m_signOuts[signInId], endSignIn(signInId), kSignOutFailed, [this, signInId] {
        if (auto* signIns = m_signIns.edit())
            std::erase_if(*signIns, [&](const SignIn& signIn) { return signIn.id == signInId; });
    });
}

bool SignInsView::ending(const std::string& signInId) const {
    // Looked up with find, as operator[] would add an entry for every row drawn and cannot be used
    // in a const method.
    auto found = m_signOuts.find(signInId);
    return found != m_signOuts.end() && found->second.sending();
}

void SignInsView::clearSignOutErrors() {
    for (auto& [id, signOut] : m_signOuts)
        signOut.clearError();
    m_signOutOthers.clearError();
}

// With several failures, the first in the map's string order of ids wins, and the one of
// signOutOthers() comes last. When nothing failed, the empty error of m_signOutOthers is returned,
// so the reference always has a member behind it.
const std::optional<std::string>& SignInsView::signOutError() const {
    for (const auto& [id, signOut] : m_signOuts) {
        if (signOut.error())
            return signOut.error();
    }
    return m_signOutOthers.error();
}

void SignInsView::signOutOthers() {
    if (endingOthers() || !hasOthers())
        return;
    page().confirm(t("settings.confirmSignOutOthers"), guard([this](bool confirmed) {
        // The state is checked again because another sign-out or a loss of the session may have
        // happened while the question was open.
        if (!confirmed || endingOthers() || !signedIn())
            return;
        clearSignOutErrors();
        write(m_signOutOthers, endOtherSignIns(), kSignOutFailed, [this] {
            if (auto* signIns = m_signIns.edit())
                std::erase_if(*signIns, [](const SignIn& signIn) { return !signIn.current; });
        });
    }));
}

// A load error takes precedence over a sign-out error. Until the list has loaded, the card ends
// after the error line, with a loading line only while a request is under way.
Node SignInsView::render() {
    auto card = div().id("settings-signins-card").cls("card settings-card")
                    .add(h2().id("settings-signins-title").cls("settings-card-title").text(t("settings.signInsTitle")))
                    .add(p().cls("muted settings-card-description").text(t("settings.signInsDescription")))
                    .add(errorLine("signins-error", m_signIns.error() ? m_signIns.error() : signOutError()));
    if (!m_signIns.loaded()) {
        if (m_signIns.loading())
            card.add(loadingLine("signins-loading", t("settings.signInsLoading")));
        return card;
    }
    card.add(ul().id("signins-list").cls("setting-rows signin-list").attr("aria-labelledby", "settings-signins-title")
                 .add(each(*m_signIns, [this](const SignIn& signIn) { return renderSignIn(signIn); })));
    if (!hasOthers())
        return std::move(card).add(emptyNote("signins-no-others", t("settings.noOtherSignIns")));
    return std::move(card).add(div().cls("settings-update-row")
            .add(button()
                    .attr("type", "button")
                    .id("signins-end-others")
                    .cls("tint-button danger-tint")
                    .flag("disabled", endingOthers())
                    .onClick("signOutOthers", [this] { signOutOthers(); })
                    .text(t(endingOthers() ? "settings.signingOut" : "settings.signOutOthers"))));
}

Node SignInsView::renderSignIn(const SignIn& signIn) {
    const std::string device = signIn.device.empty() ? t("settings.unknownDevice") : signIn.device;
    auto title = span().cls("setting-title").test("signin-device").text(device);
    if (signIn.current)
        title.text(" ").add(span().id("signin-current").cls("badge badge-emerald").text(t("settings.thisDevice")));
    std::string details = t("settings.signedInAt", {{"time", localDateTime(signIn.createdAt)}}) + " · "
        + t("settings.lastUsed", {{"time", localDateTime(signIn.lastUsedAt)}});
    // Without an address the separator is left out too, so the line begins with the sign-in time.
    if (!signIn.address.empty())
        details = signIn.address + " · " + details;
    auto row = li().key(signIn.id).id("signin-" + signIn.id).cls("setting-row").test("signin")
                   .attr("data-current", signIn.current ? "true" : "false")
                   .add(div().cls("setting-text")
                           .add(std::move(title))
                           .add(span().cls("setting-description muted").test("signin-details").text(std::move(details))));
    if (signIn.current)
        return row;
    // The button is disabled by its own sign-out and by the one for all others, but its label
    // changes only for its own.
    bool isEnding = ending(signIn.id) || endingOthers();
    // The click handler keeps a copy of the id, as signIn refers to a list element that may be
    // erased before a click.
    return std::move(row).add(button()
            .attr("type", "button")
            .id("signin-end-" + signIn.id)
            .cls("tint-button danger-tint")
            .test("signin-end")
            .attr("aria-label", t("settings.signOutDevice", {{"device", device}}))
            .flag("disabled", isEnding)
            .onClick("signOut", signIn.id, [this, id = signIn.id] { signOut(id); })
            .text(t(ending(signIn.id) ? "settings.signingOut" : "settings.signOut")));
}

}
