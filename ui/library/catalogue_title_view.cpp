/*
 * Builds the page of one catalogue title and runs the actions on it. Mounting requests the title.
 * Until it arrives, render() shows a loading line, or an error line if the request failed; after
 * that it shows the detail page with the comment thread as a keyed child view. Adding, sharing and
 * announcing each keep their own sending state, and they meet in one error line that is emptied
 * when a new action starts. The group menu loads its list on first opening, and the set of groups
 * already shared to lives as long as the view.
 */
#include "ui/library/catalogue_title_view.h"

#include <array>
#include <charconv>

#include <nlohmann/json.hpp>

#include "ui/catalog/library_card.h"
#include "ui/core/pieces.h"
#include "ui/library/comments_panel.h"

namespace kavrel {

using namespace kit;

// to_chars ignores the locale, so the decimal sign is a point under every language setting. It
// rounds the exact binary value: 9.96 becomes "10.0", and 7.25, an exact tie, goes to the even
// digit and becomes "7.2". A value too long for the 64 characters, such as 1e70, reports an error
// and shows as "?".
std::string averageRatingText(double average) {
    std::array<char, 64> buffer{};
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), average, std::chars_format::fixed, 1);
    std::string number = error == std::errc() ? std::string(buffer.data(), end) : std::string("?");
    return "★ " + number + "/10";
}

std::string seasonsLine(const SeasonProgress& seasons, const std::string& episodesWord) {
    std::string line;
    for (const auto& season : seasons) {
        // The separator goes before each part except the first, so one season has none and an
        // empty list gives an empty line.
        if (!line.empty())
            line += " · ";
        line += "S" + std::to_string(season.number) + ": " + std::to_string(season.episodeCount) + " " + episodesWord;
    }
    return line;
}

CatalogueTitleView::CatalogueTitleView(AppContext& context, std::string titleId, std::string currentUserId,
    Callbacks callbacks)
    : AppView(context),
      m_titleId(std::move(titleId)),
      m_currentUserId(std::move(currentUserId)),
      m_callbacks(std::move(callbacks)) { }

void CatalogueTitleView::mounted() { load(m_title, titleRecord(m_titleId), "Fehler beim Laden"); }

void CatalogueTitleView::add() {
    if (m_add.sending())
        return;
    clearActionErrors();
    // No success callback is needed: once the write succeeds, m_add.done() makes renderActions()
    // swap the button. The empty object asks for a library entry without setting a field.
    write(m_add, saveLibraryEntry(m_titleId, nlohmann::json::object()), "Hinzufügen fehlgeschlagen");
}

// Returns a reference into one of the three states, so it must not outlive the view. The order
// matters only when several failed together: if an add and a share run at once and both fail, the
// add error is shown.
const std::optional<std::string>& CatalogueTitleView::actionError() const {
    return firstError({&m_add.error(), &m_share.error(), &m_announcement.error()});
}

void CatalogueTitleView::clearActionErrors() {
    m_add.clearError();
    m_share.clearError();
    m_announcement.clearError();
}

// The list is requested only if it was not loaded, is not on its way and has not failed. Closing
// and reopening the menu therefore sends nothing new, also after a failure. The empty fallback
// text is enough because the menu never shows the error's wording.
void CatalogueTitleView::toggleGroups() {
    m_groupMenuOpen = !m_groupMenuOpen;
    if (m_groupMenuOpen && !m_groups.loaded() && !m_groups.loading() && !m_groups.error())
        load(m_groups, groupList(), "");
}

void CatalogueTitleView::share(const std::string& groupId) {
    // A group already shared to is skipped here as well as being disabled in the menu, so a late
    // click cannot post the title twice after a success.
    if (m_sharedGroups.contains(groupId))
        return;
    if (signedIn())
        clearActionErrors();
    // The group id is captured by value because the answer arrives after this call has returned.
    // The group is marked on success only, so after a failed share it can be chosen again.
    write(m_share, shareTitleToGroup(groupId, m_titleId), "Teilen fehlgeschlagen",
        [this, groupId] { m_sharedGroups.insert(groupId); });
}

Node CatalogueTitleView::render() {
    auto page = div().id("catalogue-title").cls("page");
    // The error is tested first, since a failed title is also not loaded and would otherwise look
    // as if it were still loading.
    if (m_title.error())
        return std::move(page).add(errorLine("cat-load-error", *m_title.error()));
    if (!m_title.loaded())
        return std::move(page).add(loadingLine("cat-loading", t("catalog.loading")));

    // From here on the title is loaded and may be dereferenced. The thread is part of this branch
    // alone, so its own request starts after the title has arrived. Its key contains the title id,
    // which ties the panel to that title.
    return std::move(page).cls("page detail-page")
        .add(button().id("cat-back").cls("link-button").onClick("back", [this] {
            if (m_callbacks.onBack)
                m_callbacks.onBack();
        }).text(t("catalog.back")))
        .add(renderTitle(*m_title))
        .add(child<CommentsPanel>("comments/" + m_titleId, m_context, m_titleId, m_currentUserId));
}

Node CatalogueTitleView::renderTitle(const MediaTitle& title) {
    std::string name = displayTitle(title, language().language());

    std::string subline = title.originalTitle;
    // A year of 0 counts as unknown, like a missing one. With year 2013 and studio "Wit" the line
    // reads "Kyojin · 2013 · Wit · Series"; without both, the type follows the original title
    // directly.
    if (title.releaseYear && *title.releaseYear != 0)
        subline += " · " + std::to_string(*title.releaseYear);
    if (title.studio && !title.studio->empty())
        subline += " · " + *title.studio;
    subline += " · " + typeLabel(title.type, language());

    auto rating = div().id("cat-rating").cls("community-rating");
    if (title.averageRating) {
        rating.add(span().id("cat-average").cls("average accent").text(averageRatingText(*title.averageRating)))
            .add(span().id("cat-rating-count").cls("muted").text(t("catalog.ratingCount", {{"n", title.ratingCount}})));
    } else {
        rating.add(span().id("cat-no-ratings").cls("muted").text(t("catalog.noRatings")));
    }

    auto info = div().cls("detail-info")
                    .add(h1().id("cat-title").cls("page-title").text(name))
                    .add(p().id("cat-subline").cls("muted").text(std::move(subline)))
                    .add(std::move(rating));
    if (!title.genres.empty()) {
        std::vector<Node> pills;
        for (std::size_t position = 0; position < title.genres.size(); ++position) {
            // The position is the key, so the pills stay distinct even if a genre occurs twice.
            pills.push_back(span().key(std::to_string(position)).cls("genre-pill").test("genre-pill")
                    .text(genreLabel(title.genres[position], language())));
        }
        info.add(div().id("cat-genres").cls("genre-pills").add(std::move(pills)));
    }
    if (auto description = pageDescription(title, language().language()))
        info.add(p().id("cat-description").cls("detail-description").text(*description));
    if (!title.seasons.empty()) {
        info.add(h2().id("cat-seasons-title").cls("section-title").text(t("catalog.seasonsTitle")))
            .add(p().id("cat-seasons").cls("muted").text(seasonsLine(title.seasons, t("catalog.episodes"))));
    }
    info.add(errorLine("cat-error", actionError())).add(renderActions(title));
    if (m_groupMenuOpen)
        info.add(renderGroupMenu());
    // The errors are cleared only when send() reports true, so a submit that is turned down leaves
    // the current message in place.
    info.add(m_announcement.form(language(), [this] {
        if (m_announcement.send(*this, m_titleId))
            clearActionErrors();
    }));

    return div().cls("detail-layout")
        .add(div().id("cat-cover").cls("detail-cover")
                .add(coverFrame(title, displayTitle(title, language().language()), origin())))
        .add(std::move(info));
}

Node CatalogueTitleView::renderActions(const MediaTitle& title) {
    auto row = div().id("cat-actions").cls("action-row");
    // The state of this view's own add decides, not the title record: a title that was in the
    // library before the page opened still gets the add button.
    if (m_add.done()) {
        row.add(button().id("cat-in-library").cls("success-button").onClick("goToLibrary", [this] {
            if (m_callbacks.onAdded)
                m_callbacks.onAdded();
        }).text(t("catalog.inLibraryButton")));
    } else {
        row.add(button()
                .id("cat-add")
                .cls("primary-button glow")
                .flag("disabled", m_add.sending())
                .onClick("addToLibrary", [this] { add(); })
                .text(t(m_add.sending() ? "catalog.adding" : "catalog.addToLibrary")));
    }
    // Announcing a season is offered only for kinds of title that have seasons; a movie gets the
    // other buttons alone.
    if (title.hasSeasons())
        row.add(m_announcement.action(language()));
    return std::move(row).add(button().id("cat-share").cls("text-button").onClick("toggleGroups", [this] { toggleGroups(); })
            .text(t("catalog.shareToGroup")));
}

// Checks failure, then loading, then an empty list, so the buttons at the end work on a loaded
// list with at least one group.
Node CatalogueTitleView::renderGroupMenu() {
    auto menu = div().id("cat-group-menu").cls("card group-menu");
    if (m_groups.error())
        return std::move(menu).add(emptyNote("cat-no-groups", t("groups.noGroups")));  // a failure reads as no group
    if (!m_groups.loaded())
        return std::move(menu).add(loadingLine("cat-groups-loading", t("groups.loading")));
    if (m_groups->empty())
        return std::move(menu).add(emptyNote("cat-no-groups", t("groups.noGroups")));
    return std::move(menu).add(each(*m_groups, [this](const GroupSummary& group) {
        bool shared = m_sharedGroups.contains(group.id);
        // The handler keeps its own copy of the id, so it does not depend on the list element that
        // was rendered. A shared group stays visible but disabled, with a text saying that it is
        // done.
        return button()
            .key(group.id)
            .cls(shared ? "group-choice shared" : "group-choice")
            .test("share-group")
            .attr("data-group-id", group.id)
            .flag("disabled", shared)
            .onClick("shareToGroup", group.id, [this, id = group.id] { share(id); })
            .text(shared ? t("groups.sharedTo", {{"name", group.name}}) : group.name);
    }));
}

}
