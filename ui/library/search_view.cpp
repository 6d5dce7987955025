/*
 * Searches the catalogue when mounted, on submit and on a filter choice, and lets the user add
 * each result to the library or remove it. The library is loaded once; later changes are kept in
 * m_changed, and inLibrary() combines the two for the buttons. Searches and library changes report
 * into one error line, so starting one clears the error of the other.
 */
#include "ui/library/search_view.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "ui/catalog/catalog_service.h"
#include "ui/catalog/library_card.h"
#include "ui/core/pieces.h"
#include "ui/library/library_view.h"

namespace kavrel {

using namespace kit;

SearchView::SearchView(AppContext& context, SelectTitle onSelectTitle)
    : AppView(context), m_onSelectTitle(std::move(onSelectTitle)) { }

void SearchView::mounted() {
    // Asked for without filters, so a title counts as in the library whatever its status.
    load(m_library, libraryList({}), "");
    load(m_genres, genreList(), "");
    search();
}

// A change made on this page outranks the loaded list, which isn't requested again. If "t1" is in
// the list and was removed here, m_changed holds false for it and the answer is false. Before the
// list arrives, an unchanged title counts as not in the library.
bool SearchView::inLibrary(const std::string& titleId) const {
    if (auto changed = m_changed.find(titleId); changed != m_changed.end())
        return changed->second;
    return m_library.loaded() && std::any_of(m_library->begin(), m_library->end(),
        [&titleId](const LibraryEntry& entry) { return entry.mediaTitle.id == titleId; });
}

void SearchView::search() {
    m_toggle.clearError();
    // KeepShown leaves the previous results on the page while the new search runs.
    load(m_results, searchTitles(m_query, m_type, m_genre), "Suche fehlgeschlagen",
        Loadable<std::vector<MediaTitle>>::While::KeepShown);
}

void SearchView::chooseType(const std::string& type) {
    if (type == m_type)
        return;
    m_type = type;
    search();
}

void SearchView::chooseGenre(const std::string& genre) {
    m_genre = genre;
    search();
}

void SearchView::toggleLibrary(const std::string& titleId) {
    // A second click on a title whose change is still being sent is ignored, so one double click
    // can't add and then remove it.
    if (!signedIn() || (m_busyTitle == titleId && m_toggle.sending()))
        return;
    m_busyTitle = titleId;
    m_results.clearError();
    // The direction is decided at the click, but m_changed is written only in the callback, so the
    // button keeps its old state until then. Adding sends an empty object, which sets no fields.
    if (inLibrary(titleId))
        write(m_toggle, removeLibraryEntry(titleId), "Aktion fehlgeschlagen", [this, titleId] { m_changed[titleId] = false; });
    else
        write(m_toggle, saveLibraryEntry(titleId, nlohmann::json::object()), "Aktion fehlgeschlagen",
            [this, titleId] { m_changed[titleId] = true; });
}

Node SearchView::render() {
    const bool searching = m_results.loading();
    auto form = searchForm({.formId = "search-form", .inputId = "search-input", .submitId = "search-submit",
                               .placeholder = t("search.placeholder"), .submitText = t("search.submit"),
                               .busyText = t("search.searching"), .searching = searching},
        m_query, [this] { search(); });

    auto filters = div().cls("filter-line")
                       .add(filterRow("search-type", typeFilterButtons(), m_type, language(), "chooseType",
                           [this](const std::string& value) { chooseType(value); }))
                       .add(genreSelect("search-genre", m_genres.valueOrEmpty(), m_genre, language(),
                           [this](const std::string& value) { chooseGenre(value); }));

    auto page = div().id("search").cls("page")
                    .add(pageHeading(t("search.title")))
                    .add(std::move(form))
                    .add(std::move(filters));
    // An error from a library change takes precedence over one from the search.
    page.add(errorLine("search-error", m_toggle.error() ? m_toggle.error() : m_results.error()));
    // Without any results yet, neither the grid nor the "no results" note is drawn; the note needs
    // an answer that is really empty.
    if (const auto* results = m_results.value()) {
        if (results->empty())
            page.add(emptyNote("search-no-results", t("search.noResults")));
        else
            page.add(div().id("search-results").cls("search-grid").add(each(*results, [this](const MediaTitle& title) {
                return renderCard(title);
            })));
    }
    return page;
}

Node SearchView::renderCard(const MediaTitle& title) {
    std::string shownTitle = displayTitle(title, language().language());
    std::string_view typeKey = title.type == "ANIME" ? "library.type.anime"
        : title.type == "SERIES"                     ? "library.type.series"
                                                     : "library.type.movies";
    std::string typeLine = t(typeKey);
    // A year of 0 is treated like a missing one: 2019 adds " · 2019" to the type, 0 adds nothing.
    if (title.releaseYear && *title.releaseYear != 0)
        typeLine += " · " + std::to_string(*title.releaseYear);

    bool isInLibrary = inLibrary(title.id);
    // Both tests are needed: m_busyTitle keeps its value after sending ends, and sending() alone
    // would mark every card as busy.
    bool busy = m_busyTitle == title.id && m_toggle.sending();
    std::string buttonText = busy ? "..." : t(isInLibrary ? "search.removeFromLibrary" : "search.addToLibrary");
    // The handlers copy the id because `title` refers into the result list, which a later search
    // can replace.
    return div()
        .key(title.id)
        .cls("search-card")
        .test("search-card")
        .attr("data-title-id", title.id)
        .onClick("selectTitle", title.id, [this, id = title.id] { m_onSelectTitle(id); })
        .add(coverFrame(title, shownTitle, origin()))
        .add(div().cls("card-body")
                .add(p().cls("card-title").test("card-title").attr("title", shownTitle).text(shownTitle))
                .add(p().cls("card-meta").test("card-type").text(std::move(typeLine)))
                .add(button()
                        .cls(isInLibrary ? "library-button remove" : "library-button add")
                        .test("search-library-button")
                        .flag("disabled", busy)
                        .onClick("toggleLibrary", title.id, [this, id = title.id] { toggleLibrary(id); })
                        .text(std::move(buttonText))));
}

}
