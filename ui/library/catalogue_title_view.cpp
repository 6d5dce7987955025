#include "ui/library/catalogue_title_view.h"

#include <array>
#include <charconv>

#include <nlohmann/json.hpp>

#include "ui/app/app_context.h"
#include "ui/app/language_context.h"
#include "ui/library/comments_panel.h"
#include "ui/library/library_card.h"
#include "ui/service/service_client.h"
#include "ui/service/session.h"

namespace kavrel {

using namespace kit;

std::string averageRatingText(double average) {
    std::array<char, 64> buffer{};
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), average, std::chars_format::fixed, 1);
    std::string number = error == std::errc() ? std::string(buffer.data(), end) : std::string("?");
    return "★ " + number + "/10";
}

std::string seasonsLine(const SeasonProgress& seasons, const std::string& episodesWord) {
    std::string line;
    for (const auto& season : seasons) {
        if (!line.empty())
            line += " · ";
        line += "S" + std::to_string(season.number) + ": " + std::to_string(season.episodeCount) + " " + episodesWord;
    }
    return line;
}

CatalogueTitleView::CatalogueTitleView(AppContext& context, std::string titleId, std::string currentUserId,
    Callbacks callbacks)
    : m_context(context),
      m_titleId(std::move(titleId)),
      m_currentUserId(std::move(currentUserId)),
      m_callbacks(std::move(callbacks)) { }

void CatalogueTitleView::mounted() {
    fetchTitle(m_context.client, m_titleId, guard([this](Result<MediaTitle> title) {
        if (title)
            m_title = std::move(*title);
        else
            m_error = messageOr(title.error(), "Fehler beim Laden");
    }));
}

void CatalogueTitleView::add() {
    auto token = m_context.session.accessToken();
    if (!token || m_adding)
        return;
    m_adding = true;
    m_error.reset();
    saveLibraryEntry(m_context.client, *token, m_titleId, nlohmann::json::object(),
        guard([this](Result<LibraryEntry> entry) {
            if (entry)
                m_added = true;
            else
                m_error = messageOr(entry.error(), "Hinzufügen fehlgeschlagen");
            m_adding = false;
        }));
}

void CatalogueTitleView::toggleGroups() {
    m_groupMenuOpen = !m_groupMenuOpen;
    if (!m_groupMenuOpen || m_groups || m_groupsRequested)
        return;
    auto token = m_context.session.accessToken();
    if (!token)
        return;
    m_groupsRequested = true;
    fetchMyGroups(m_context.client, *token, guard([this](Result<std::vector<GroupChoice>> groups) {
        m_groups = groups ? std::move(*groups) : std::vector<GroupChoice>{};
    }));
}

void CatalogueTitleView::share(const std::string& groupId) {
    auto token = m_context.session.accessToken();
    if (!token || m_sharedGroups.contains(groupId))
        return;
    m_error.reset();
    shareTitleToGroup(m_context.client, *token, groupId, m_titleId, guard([this, groupId](Result<void> result) {
        if (result)
            m_sharedGroups.insert(groupId);
        else
            m_error = messageOr(result.error(), "Teilen fehlgeschlagen");
    }));
}

void CatalogueTitleView::announce() {
    bool started = m_announcement.send(m_context.client, m_titleId, guard([this](Result<nlohmann::json> result) {
        if (auto message = m_announcement.finish(result))
            m_error = std::move(message);
    }));
    if (started)
        m_error.reset();
}

Node CatalogueTitleView::render() {
    const LanguageContext& language = m_context.language();
    if (!m_title && m_error)
        return div().id("catalogue-title").cls("page").add(p().id("cat-load-error").cls("error-text").text(*m_error));
    if (!m_title)
        return div().id("catalogue-title").cls("page").add(p().id("cat-loading").cls("muted pulse").text(language.t("catalog.loading")));

    return div().id("catalogue-title").cls("page detail-page")
        .add(button().id("cat-back").cls("link-button").onClick("back", [this] {
            if (m_callbacks.onBack)
                m_callbacks.onBack();
        }).text(language.t("catalog.back")))
        .add(renderTitle(*m_title))
        .add(child<CommentsPanel>("comments/" + m_titleId, m_context, m_titleId, m_currentUserId));
}

Node CatalogueTitleView::renderTitle(const MediaTitle& title) {
    const LanguageContext& language = m_context.language();
    std::string name = pageName(title, language.language());

    std::string subline = title.originalTitle;
    if (title.releaseYear && *title.releaseYear != 0)
        subline += " · " + std::to_string(*title.releaseYear);
    if (title.studio && !title.studio->empty())
        subline += " · " + *title.studio;
    subline += " · " + typeLabel(title.type, language);

    auto rating = div().id("cat-rating").cls("community-rating");
    if (title.averageRating) {
        rating = std::move(rating)
                     .add(span().id("cat-average").cls("average accent").text(averageRatingText(*title.averageRating)))
                     .add(span().id("cat-rating-count").cls("muted").text(language.t("catalog.ratingCount", {{"n", title.ratingCount}})));
    } else {
        rating = std::move(rating).add(span().id("cat-no-ratings").cls("muted").text(language.t("catalog.noRatings")));
    }

    auto info = div().cls("detail-info")
                    .add(h1().id("cat-title").cls("page-title").text(name))
                    .add(p().id("cat-subline").cls("muted").text(std::move(subline)))
                    .add(std::move(rating));
    if (!title.genres.empty()) {
        std::vector<Node> pills;
        for (std::size_t position = 0; position < title.genres.size(); ++position) {
            pills.push_back(span().key(std::to_string(position)).cls("genre-pill").test("genre-pill")
                    .text(genreLabel(title.genres[position], language)));
        }
        info = std::move(info).add(div().id("cat-genres").cls("genre-pills").add(std::move(pills)));
    }
    if (auto description = pageDescription(title, language.language()))
        info = std::move(info).add(p().id("cat-description").cls("detail-description").text(*description));
    if (!title.seasons.empty()) {
        info = std::move(info)
                   .add(h2().id("cat-seasons-title").cls("section-title").text(language.t("catalog.seasonsTitle")))
                   .add(p().id("cat-seasons").cls("muted").text(seasonsLine(title.seasons, language.t("catalog.episodes"))));
    }
    if (m_error)
        info = std::move(info).add(div().id("cat-error").cls("error-box").text(*m_error));
    info = std::move(info).add(renderActions(title));
    if (m_groupMenuOpen)
        info = std::move(info).add(renderGroupMenu());
    info = std::move(info).add(m_announcement.form(language, [this] { announce(); }));

    return div().cls("detail-layout")
        .add(div().id("cat-cover").cls("detail-cover")
                .add(coverFrame(title, displayTitle(title, language.language()), m_context.client.origin())))
        .add(std::move(info));
}

Node CatalogueTitleView::renderActions(const MediaTitle& title) {
    const LanguageContext& language = m_context.language();
    auto row = div().id("cat-actions").cls("action-row");
    if (m_added) {
        row = std::move(row).add(button().id("cat-in-library").cls("success-button").onClick("goToLibrary", [this] {
            if (m_callbacks.onAdded)
                m_callbacks.onAdded();
        }).text(language.t("catalog.inLibraryButton")));
    } else {
        row = std::move(row).add(button()
                .id("cat-add")
                .cls("primary-button glow")
                .flag("disabled", m_adding)
                .onClick("addToLibrary", [this] { add(); })
                .text(language.t(m_adding ? "catalog.adding" : "catalog.addToLibrary")));
    }
    if (title.hasSeasons()) {
        row = std::move(row).add(m_announcement.action(language));
    }
    return std::move(row).add(button().id("cat-share").cls("text-button").onClick("toggleGroups", [this] { toggleGroups(); })
            .text(language.t("catalog.shareToGroup")));
}

Node CatalogueTitleView::renderGroupMenu() {
    const LanguageContext& language = m_context.language();
    auto menu = div().id("cat-group-menu").cls("card group-menu");
    if (!m_groups)
        return std::move(menu).add(p().id("cat-groups-loading").cls("muted pulse").text(language.t("groups.loading")));
    if (m_groups->empty())
        return std::move(menu).add(p().id("cat-no-groups").cls("muted").text(language.t("groups.noGroups")));
    std::vector<Node> buttons;
    for (const auto& group : *m_groups) {
        bool shared = m_sharedGroups.contains(group.id);
        buttons.push_back(button()
                .key(group.id)
                .cls(shared ? "group-choice shared" : "group-choice")
                .test("share-group")
                .attr("data-group-id", group.id)
                .flag("disabled", shared)
                .onClick("shareToGroup", group.id, [this, id = group.id] { share(id); })
                .text(shared ? language.t("groups.sharedTo", {{"name", group.name}}) : group.name));
    }
    return std::move(menu).add(std::move(buttons));
}

}
