#include "ui/library/library_view.h"

#include <cmath>
#include <cstdlib>

#include "ui/app/app_context.h"
#include "ui/app/language_context.h"
#include "ui/library/library_card.h"
#include "ui/library/library_service.h"
#include "ui/service/key_value_store.h"
#include "ui/service/service_client.h"
#include "ui/service/session.h"

namespace kavrel {

using namespace kit;

namespace {

constexpr FilterButton kStatusButtons[] = {
    {"", "library.status.all"},
    {"WATCHING", "library.status.watching"},
    {"PLANNED", "library.status.planned"},
    {"COMPLETED", "library.status.completed"},
    {"PAUSED", "library.status.paused"},
    {"DROPPED", "library.status.dropped"},
    {"WAITING_SEASON", "titleDetail.statusWaitingSeason"},
    {"SEASON_ANNOUNCED", "titleDetail.statusSeasonAnnounced"},
    {"NEW_SEASON_AVAILABLE", "titleDetail.statusNewSeasonAvailable"},
    {"REWATCHING", "titleDetail.statusRewatching"},
    {"CANCELED", "titleDetail.statusCanceled"},
    {"NOT_INTERESTED", "titleDetail.statusNotInterested"},
};

constexpr FilterButton kTypeButtons[] = {
    {"", "library.status.all"},
    {"ANIME", "library.type.anime"},
    {"SERIES", "library.type.series"},
    {"MOVIE", "library.type.movies"},
};

std::string buttonKey(std::string_view value) {
    return value.empty() ? std::string("all") : std::string(value);
}

}

std::span<const FilterButton> statusFilterButtons() {
    return kStatusButtons;
}

std::span<const FilterButton> typeFilterButtons() {
    return kTypeButtons;
}

Node filterRow(const std::string& id, std::span<const FilterButton> buttons, const std::string& selected,
    const LanguageContext& language, const std::string& handler, std::function<void(const std::string&)> choose) {
    std::vector<Node> pills;
    for (const auto& filter : buttons) {
        std::string key = buttonKey(filter.value);
        bool isSelected = filter.value == selected;
        pills.push_back(button()
                .key(key)
                .id(id + "-" + key)
                .cls(isSelected ? "filter-pill selected" : "filter-pill")
                .test("filter-pill")
                .onClick(handler, key, [choose, value = std::string(filter.value)] { choose(value); })
                .text(language.t(filter.labelKey)));
    }
    return div().id(id).cls("filter-row").add(std::move(pills));
}

std::optional<Node> genreSelect(const std::string& id, const std::vector<Genre>& genres, const std::string& selected,
    const LanguageContext& language, std::function<void(const std::string&)> choose) {
    if (genres.empty())
        return std::nullopt;
    std::vector<Node> options;
    options.push_back(option("", language.t("library.allGenres")).key("all"));
    for (const auto& genre : genres)
        options.push_back(option(genre.slug, genreLabel(genre.slug, language)).key(genre.slug));
    return select()
        .id(id)
        .cls("genre-select")
        .value(selected)
        .onChange("chooseGenre", [choose = std::move(choose)](const std::string& value) { choose(value); })
        .add(std::move(options));
}

LibraryView::LibraryView(AppContext& context, SelectEntry onSelectEntry)
    : m_context(context), m_onSelectEntry(std::move(onSelectEntry)) { }

int LibraryView::gridSizeFrom(const std::optional<std::string>& stored) {
    if (!stored)
        return kDefaultGridSize;
    const std::string& text = *stored;
    auto first = text.find_first_not_of(" \t\n\r");
    if (first == std::string::npos)
        return kDefaultGridSize;
    const char* begin = text.c_str() + first;
    char* end = nullptr;
    double value = std::strtod(begin, &end);
    if (end == begin)
        return kDefaultGridSize;
    for (const char* rest = end; *rest; ++rest) {
        if (*rest != ' ' && *rest != '\t' && *rest != '\n' && *rest != '\r')
            return kDefaultGridSize;
    }
    if (!std::isfinite(value) || value < 2 || value > 8 || value != std::floor(value))
        return kDefaultGridSize;
    return static_cast<int>(value);
}

void LibraryView::mounted() {
    m_gridSize = gridSizeFrom(m_context.localStore.read(kGridSizeKey));
    m_context.localStore.write(kGridSizeKey, std::to_string(m_gridSize));
    if (!m_context.session.accessToken())
        return;  // signed out: no request, the loading text stays
    load();
    fetchGenres(m_context.client, guard([this](Result<std::vector<Genre>> genres) {
        if (genres)
            m_genres = std::move(*genres);
    }));
}

void LibraryView::load() {
    auto token = m_context.session.accessToken();
    if (!token)
        return;
    m_entries.reset();
    std::uint64_t number = ++m_requestNumber;
    fetchLibrary(m_context.client, *token, LibraryFilters{m_status, m_type, m_genre},
        guard([this, number](Result<std::vector<LibraryEntry>> entries) {
            if (number != m_requestNumber)
                return;  // an answer to filters that are no longer shown
            if (entries)
                m_entries = std::move(*entries);
            else
                m_error = messageOr(entries.error(), "Fehler beim Laden");
        }));
}

void LibraryView::chooseStatus(const std::string& status) {
    if (status == m_status)
        return;
    m_status = status;
    load();
}

void LibraryView::chooseType(const std::string& type) {
    if (type == m_type)
        return;
    m_type = type;
    load();
}

void LibraryView::chooseGenre(const std::string& genre) {
    if (genre == m_genre)
        return;
    m_genre = genre;
    load();
}

void LibraryView::setGridSize(const std::string& text) {
    int size = gridSizeFrom(text);
    if (text.empty() || size != std::atoi(text.c_str()))
        return;  // the slider only sends 2 to 8
    m_gridSize = size;
    m_context.localStore.write(kGridSizeKey, std::to_string(m_gridSize));
}

Node LibraryView::render() {
    const LanguageContext& language = m_context.language();
    if (m_error)
        return div().id("library").cls("page").add(p().id("library-error").cls("error-text").text(*m_error));

    auto heading = div().cls("page-heading")
                       .add(h1().id("library-title").cls("page-title").text(language.t("library.title")))
                       .add(div().cls("grid-size")
                               .add(label().attr("for", "library-grid-size").text(language.t("library.gridSize")))
                               .add(span().cls("grid-size-icon small").text("🔎"))
                               .add(input("range")
                                       .id("library-grid-size")
                                       .attr("min", "2")
                                       .attr("max", "8")
                                       .attr("step", "1")
                                       .value(std::to_string(m_gridSize))
                                       .onInput("setGridSize", [this](const std::string& value) { setGridSize(value); }))
                               .add(span().cls("grid-size-icon large").text("🔍")));

    return div().id("library").cls("page")
        .add(std::move(heading))
        .add(renderFilters())
        .add(renderContent());
}

Node LibraryView::renderFilters() {
    const LanguageContext& language = m_context.language();
    auto statusRow = filterRow("library-status", statusFilterButtons(), m_status, language, "chooseStatus",
        [this](const std::string& value) { chooseStatus(value); });
    auto typeRow = div().cls("filter-line")
                       .add(filterRow("library-type", typeFilterButtons(), m_type, language, "chooseType",
                           [this](const std::string& value) { chooseType(value); }))
                       .add(genreSelect("library-genre", m_genres, m_genre, language,
                           [this](const std::string& value) { chooseGenre(value); }));
    return div().cls("filters").add(std::move(statusRow)).add(std::move(typeRow));
}

Node LibraryView::renderContent() {
    const LanguageContext& language = m_context.language();
    if (!m_entries)
        return p().id("library-loading").cls("muted pulse").text(language.t("library.loading"));
    if (m_entries->empty()) {
        return div().id("library-empty").cls("empty-box")
            .add(p().id("library-empty-text").text(language.t(anyFilter() ? "library.emptyFiltered" : "library.emptyAll")))
            .add(p().cls("hint").text(language.t("library.emptyHint")));
    }
    LibraryCardContext cardContext{language, m_context.clock.now(), m_context.client.origin()};
    std::vector<Node> cards;
    cards.reserve(m_entries->size());
    for (const auto& entry : *m_entries) {
        cards.push_back(libraryCard(entry, cardContext, [this, id = entry.id] {
            if (!m_entries)
                return;
            for (const auto& candidate : *m_entries) {
                if (candidate.id == id) {
                    LibraryEntry chosen = candidate;
                    m_onSelectEntry(chosen);
                    return;
                }
            }
        }, entry.id));
    }
    return div()
        .id("library-grid")
        .cls("library-grid")
        .attr("data-columns", std::to_string(m_gridSize))
        .style("grid-template-columns: repeat(" + std::to_string(m_gridSize) + ", minmax(0, 1fr))")
        .add(std::move(cards));
}

}
