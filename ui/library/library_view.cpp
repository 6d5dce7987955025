/*
 * Turns three filter strings and a column count into a page of cards. mounted() restores the
 * column count and sends the first requests; after that each changed filter is stored, the list is
 * requested again and drawing goes back to the first cards. The loaded list runs through
 * renderContent(), which gives every drawn card its own comparable inputs, and a click comes back
 * by entry id through select() to the owner's callback. The filter builders near the top hold no
 * state of their own, so the search page can use them too.
 */
#include "ui/library/library_view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/text_rules.h"
#include "ui/catalog/catalog_service.h"
#include "ui/catalog/library_card.h"
#include "ui/core/pieces.h"
#include "ui/loop/clock.h"
#include "ui/service/key_value_store.h"

namespace kavrel {

using namespace kit;

namespace {

// The array order is the order of the pills. Each value serves as the filter sent with the
// request, as the pill's key and as the end of its element id, so changing one changes all three.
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

// Gives the unfiltered pill a usable key and id: "" becomes "all", so the row "library-status"
// gets "library-status-all", while "PAUSED" stays as it is.
std::string buttonKey(std::string_view value) {
    return value.empty() ? std::string("all") : std::string(value);
}

}

// The span points into a static array, so callers may keep it for as long as the program runs.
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
        // The handler owns a string copy of the value and its own copy of `choose`, because the
        // row has several pills and they outlive this loop. The click key may be "all", but
        // `choose` still receives "".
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
    // The first option carries the empty value, so picking it removes the genre filter.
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
    : AppView(context), m_onSelectEntry(std::move(onSelectEntry)) { }

// Accepts a text only if all of it, once trimmed, is a whole number in range. "6" gives 6, "3.5"
// is in range but not whole and gives 5, "9" is out of range and gives 5.
int LibraryView::gridSizeFrom(const std::optional<std::string>& stored) {
    if (!stored)
        return kDefaultGridSize;
    std::string text = trimBlanks(*stored);
    if (text.empty())
        return kDefaultGridSize;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it can't use. For "6 x" it stops after the 6, short of
    // the end, so trailing text rejects the whole value.
    if (end != text.c_str() + text.size())
        return kDefaultGridSize;
    if (!std::isfinite(value) || value < 2 || value > 8 || value != std::floor(value))
        return kDefaultGridSize;
    return static_cast<int>(value);
}

// The size is written back at once, so an absent or unusable stored text is replaced by the size
// in use. This happens before the sign-in check and so applies to signed-out users too.
void LibraryView::mounted() {
    m_gridSize = gridSizeFrom(m_context.localStore.read(kGridSizeKey));
    m_context.localStore.write(kGridSizeKey, std::to_string(m_gridSize));
    if (!signedIn())
        return;  // signed out: no request, the loading text stays
    load();
    // The qualified name is needed: this class's own load() hides the base class overloads.
    AppView::load(m_genres, genreList(), "");
}

void LibraryView::load() {
    // Reset before the request, so a list scrolled far down doesn't make the next one draw just as
    // many cards.
    m_drawnCards = kFirstCards;
    AppView::load(m_entries, libraryList({m_status, m_type, m_genre}), "Fehler beim Laden");
}

// Choosing the current value again sends nothing. The member is set before load(), which builds
// the request from the members.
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

// gridSizeFrom() answers 5 for bad input, so its result is compared with the plain number. "7"
// gives 7 and 7 and is kept; "9" gives 5 against 9 and is ignored, leaving the current size alone.
void LibraryView::setGridSize(const std::string& text) {
    int size = gridSizeFrom(text);
    if (text.empty() || size != std::atoi(text.c_str()))
        return;  // the slider only sends 2 to 8
    m_gridSize = size;
    m_context.localStore.write(kGridSizeKey, std::to_string(m_gridSize));
}

void LibraryView::select(const std::string& entryId) {
    if (!m_entries.loaded())
        return;
    for (const auto& entry : *m_entries) {
        if (entry.id == entryId) {
            LibraryEntry chosen = entry;  // the callback may end this view
            m_onSelectEntry(chosen);
            return;
        }
    }
}

// An error replaces the heading and the filters as well as the grid.
Node LibraryView::render() {
    auto page = div().id("library").cls("page");
    if (m_entries.error())
        return std::move(page).add(errorLine("library-error", *m_entries.error()));
    return std::move(page).add(renderHeading()).add(renderFilters()).add(renderContent());
}

// The slider's limits repeat those in gridSizeFrom(); widening one without the other makes
// setGridSize() ignore the new positions.
Node LibraryView::renderHeading() {
    return div().cls("page-heading")
        .add(pageHeading(t("library.title"), "library-title"))
        .add(div().cls("grid-size")
                .add(label().attr("for", "library-grid-size").text(t("library.gridSize")))
                .add(span().cls("grid-size-icon small").text("🔎"))
                .add(input("range")
                        .id("library-grid-size")
                        .attr("min", "2")
                        .attr("max", "8")
                        .attr("step", "1")
                        .value(std::to_string(m_gridSize))
                        .onInput("setGridSize", [this](const std::string& value) { setGridSize(value); }))
                .add(span().cls("grid-size-icon large").text("🔍")));
}

// Until the genres have arrived valueOrEmpty() gives an empty list, and genreSelect() then adds no
// drop-down.
Node LibraryView::renderFilters() {
    auto statusRow = filterRow("library-status", statusFilterButtons(), m_status, language(), "chooseStatus",
        [this](const std::string& value) { chooseStatus(value); });
    auto typeRow = div().cls("filter-line")
                       .add(filterRow("library-type", typeFilterButtons(), m_type, language(), "chooseType",
                           [this](const std::string& value) { chooseType(value); }))
                       .add(genreSelect("library-genre", m_genres.valueOrEmpty(), m_genre, language(),
                           [this](const std::string& value) { chooseGenre(value); }));
    return div().cls("filters").add(std::move(statusRow)).add(std::move(typeRow));
}

namespace {

// What one card shows besides the language: its entry (shared with the loaded list, compared by value) and the
// countdown of the moment.
struct CardInputs {
    std::shared_ptr<const LibraryEntry> entry;
    std::string language;
    std::optional<std::string> countdown;

    bool operator==(const CardInputs& other) const {
        // The pointer test is the quick path for a re-render of the same list. After a reload the
        // pointers differ, and equal entries are recognised by value.
        return (entry == other.entry || *entry == *other.entry) && language == other.language &&
            countdown == other.countdown;
    }
};

}

Node LibraryView::renderContent() {
    if (!m_entries.loaded())
        return loadingLine("library-loading", t("library.loading"));
    if (m_entries->empty())
        return emptyBox("library-empty", t(anyFilter() ? "library.emptyFiltered" : "library.emptyAll"), t("library.emptyHint"));
    // Each card is built again only when what it shows changed: a re-render with the same entries costs one
    // comparison per card, and an hour passing rebuilds only the cards whose countdown moved. A long library draws
    // its first cards and the next ones as the end of the drawn ones comes near the screen.
    auto list = m_entries.shared();
    // One reading of the clock serves all cards, so their countdowns agree within a render.
    const auto now = m_context.clock.now();
    const std::string& code = language().language();
    LibraryCardContext cardContext{language(), now, origin()};
    const std::size_t drawn = std::min(list->size(), m_drawnCards);
    std::vector<Node> cards;
    cards.reserve(drawn + 1);
    for (std::size_t index = 0; index < drawn; ++index) {
        const LibraryEntry& entry = (*list)[index];
        // This pointer addresses one entry but shares ownership of the whole list, so the entry
        // stays valid even after m_entries takes a new list.
        CardInputs inputs{std::shared_ptr<const LibraryEntry>(list, &entry), code, cardCountdown(entry, now)};
        // The builder refers to the local cardContext, so it must run before this function
        // returns. The click handler runs later and therefore holds its own copy of the id.
        cards.push_back(memo(entry.id, inputs, [this, &cardContext](const CardInputs& shown) {
            return libraryCard(*shown.entry, cardContext, [this, id = shown.entry->id] { select(id); }, shown.entry->id);
        }));
    }
    // With 200 entries the first render draws 48 cards, the next 144, and then min(200, 240) =
    // 200, at which point this marker is left out.
    if (drawn < list->size()) {
        // Keyed by the count, so that each step is a new element the page watches afresh.
        cards.push_back(div()
                .key("more/" + std::to_string(drawn))
                .id("library-more")
                .cls("library-more")
                .onVisible("drawMore", [this] { m_drawnCards += kMoreCards; }));
    }
    // The zero minimum in minmax lets columns shrink below the width of their content, so a long
    // title can't push the grid wider than the page.
    return div()
        .id("library-grid")
        .cls("library-grid")
        .attr("data-columns", std::to_string(m_gridSize))
        .style("grid-template-columns: repeat(" + std::to_string(m_gridSize) + ", minmax(0, 1fr))")
        .add(std::move(cards));
}

}
