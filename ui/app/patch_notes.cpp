/*
 * Keeps the release list as fixed data and draws it as cards that fold open and shut. The
 * constructor marks the first release as open; a click on a card's header runs toggle(), which
 * changes m_open, and render() derives the whole page from that one value. The version text links
 * these steps: it serves as card key, event key, part of the element ids and open state, so two
 * releases must not share a version.
 */
#include "ui/app/patch_notes.h"

#include "ui/core/pieces.h"

namespace kavrel {

using namespace kit;

// The list is built on the first call and then kept until the program ends, which keeps the
// returned span valid; the string views in it point at literals, which last as long. A new release
// belongs at the front, because the view opens element 0. The title keys write the version with
// underscores, 0.2.3 as patchnotes.v0_2_3, but nothing derives one from the other, so a new entry
// has to spell out both.
std::span<const PatchNoteEntry> patchNotes() {
    static const std::vector<PatchNoteEntry> entries = {
        {"0.2.3", "2026-07-29", "patchnotes.v0_2_3",
            {"Verified the auto-update mechanism end-to-end after the permission fix in 0.2.2."}},
        {"0.2.2", "2026-07-29", "patchnotes.v0_2_2",
            {"Fixed a bug where automatic update checks and the 'start with Windows' setting silently failed due to "
             "a missing permission (ACL) in the app configuration.",
                "Update check errors are now shown clearly in Settings instead of being silently hidden."}},
        {"0.2.0", "2026-07-29", "patchnotes.v0_2_0",
            {"Added TMDB import for series and movies, alongside the existing AniList import for anime.",
                "Added the ability to change your password directly from your profile.",
                "Submission wizard: you can now click on any previously visited step to jump back and edit it, "
                "instead of clicking 'Back' repeatedly.",
                "Submission wizard: anime can now be tagged as Movie, Special, or AMV, removing the season/episode "
                "fields for these formats. Movies tagged this way now also appear in the Movies filter while "
                "remaining classified as Anime.",
                "New 'Ongoing Season Availability' system: admins can mark a title as currently airing. The library "
                "automatically shows how many new episodes are available and counts down to the next release, "
                "including support for scheduled breaks.",
                "The sidebar is now fixed in place; the logout button and your username no longer scroll out of view.",
                "New dedicated Settings page: language and skin selection moved here, plus new toggles for starting "
                "with Windows, starting minimized, staying logged in, notifications, and automatic update checks.",
                "Added a manual 'Check for updates now' button and app version display.",
                "This Patch Notes page."}},
        {"0.1.3", "2026-07-28", "patchnotes.v0_1_3",
            {"New admin import tool: search AniList directly and prefill the submission wizard with title, "
             "description (auto-translated to German), genres, and season data.",
                "New admin role management page: promote or demote users between Moderator, Admin, and Admin roles.",
                "Sidebar reorganized: user features on top, admin tools grouped below with a visual separator.",
                "Fixed avatar upload, which was previously unavailable.",
                "Library: season and episode progress is now controlled with +/- buttons that automatically roll "
                "over into the next or previous season."}},
        {"0.1.2", "2026-07-26", "patchnotes.v0_1_2",
            {"The desktop app is now branded as 'Kavrel' with a custom icon, instead of the generic 'desktop' "
             "placeholder.",
                "Fixed the desktop app pointing to the local development server instead of the live production API."}},
        {"0.1.1", "2026-07-25", "patchnotes.v0_1_1",
            {"Fixed a configuration issue that prevented the installed app from reaching the production server."}},
        {"0.1.0", "2026-07-25", "patchnotes.v0_1_0",
            {"Initial public test release of Kavrel.",
                "Personal watchlist with progress tracking, ratings, and favorites for anime, series, and movies.",
                "Community-driven catalog: submit new titles or corrections, reviewed by admins before going live.",
                "Community Hub with a feed of new titles and season announcements, plus comments on each title.",
                "Friends system and Groups, where members can share titles with each other.",
                "Automatic in-app updates."}},
    };
    return entries;
}

// Element 0 is read without a test, so the list must hold at least one release. The version is
// copied because m_open owns its text.
PatchNotesView::PatchNotesView(AppContext& context) : AppView(context), m_open(std::string(patchNotes()[0].version)) { }

// Holding one version instead of a flag per card is what limits the page to a single open card.
// With 0.2.3 open, toggling 0.1.0 overwrites the value and so closes 0.2.3; toggling 0.1.0 again
// clears it and leaves every card closed.
void PatchNotesView::toggle(const std::string& version) {
    if (m_open == version)
        m_open.reset();
    else
        m_open = version;
}

Node PatchNotesView::render() {
    auto cards = each(patchNotes(), [this](const PatchNoteEntry& entry) {
        // An owned string, since the click handler keeps its own copy and runs after this call has
        // returned.
        std::string version(entry.version);
        // An empty m_open equals no version, so with nothing open this is false for each card.
        const bool isOpen = m_open == version;
        // All headers share the handler name "toggle"; the version passed as its key tells which
        // card was clicked. The aria-expanded attribute gives assistive technology the state that
        // the chevron's class shows visually.
        auto header = button()
                          .id("patch-" + version)
                          .cls("patch-header")
                          .attr("aria-expanded", isOpen ? "true" : "false")
                          .onClick("toggle", version, [this, version] { toggle(version); })
                          .add(span().cls("patch-title-group")
                                  .add(span().cls("pill accent-pill").text("v" + version))
                                  .add(span().cls("patch-title").text(t(entry.titleKey))))
                          .add(span().cls("patch-meta")
                                  .add(span().cls("patch-date").text(std::string(entry.date)))
                                  .add(span().cls(isOpen ? "chevron open" : "chevron").text("▾")));
        // The version as key ties the card to its release rather than to its position, which
        // shifts when a newer release is put in front.
        auto card = div().key(version).cls("card patch-card").test("patch-entry").add(std::move(header));
        // A closed card has no notes element at all instead of a hidden one, so the presence of
        // "patch-notes-" plus the version tells whether it is open. The notes are added as
        // written, without t(), while the titles and headings follow the user's language.
        if (isOpen) {
            card.add(ul().id("patch-notes-" + version).cls("patch-notes").add(each(entry.notes, [](std::string_view note) {
                return li().add(span().cls("bullet").text("•")).text(std::string(note));
            })));
        }
        return card;
    });
    return div().id("patchnotes").cls("page page-medium")
        .add(pageHeading(t("patchnotes.title")))
        .add(p().cls("muted").text(t("patchnotes.subtitle")))
        .add(div().cls("patch-list").add(std::move(cards)));
}

}
