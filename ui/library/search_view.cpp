#include "ui/library/search_view.h"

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
    call(libraryList({}), [this](Result<std::vector<LibraryEntry>> entries) {
        if (!entries)
            return;
        for (const auto& entry : *entries)
            m_librarySet.insert(entry.mediaTitle.id);
    });
    call(genreList(), [this](Result<std::vector<Genre>> genres) {
        if (genres)
            m_genres = std::move(*genres);
    });
    search();
}

void SearchView::search() {
    m_actionError.reset();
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
    if (!signedIn() || m_busyTitle == titleId)
        return;
    m_busyTitle = titleId;
    m_actionError.reset();
    m_results.clearError();
    auto finish = [this, titleId](const Result<void>& result, bool inLibrary) {
        if (!result)
            m_actionError = messageOr(result.error(), "Aktion fehlgeschlagen");
        else if (inLibrary)
            m_librarySet.insert(titleId);
        else
            m_librarySet.erase(titleId);
        m_busyTitle.reset();
    };
    if (m_librarySet.contains(titleId)) {
        call(removeLibraryEntry(titleId), [finish](Result<void> result) { finish(result, false); });
    } else {
        call(saveLibraryEntry(titleId, nlohmann::json::object()), [finish](Result<LibraryEntry> result) {
            finish(result ? Result<void>() : Result<void>(result.error()), true);
        });
    }
}

Node SearchView::render() {
    const bool searching = m_results.loading();
    auto searchForm = form()
                          .id("search-form")
                          .cls("search-form")
                          .onSubmit("search", [this](const Event& event) {
                              m_query = std::string(event.field("q"));
                              search();
                          })
                          .add(input("text")
                                  .id("search-input")
                                  .attr("name", "q")
                                  .attr("placeholder", t("search.placeholder"))
                                  .flag("autofocus")
                                  .value(m_query)
                                  .onInput("query", [this](const std::string& value) { m_query = value; }))
                          .add(busyButton("search-submit", searching, t("search.submit"), t("search.searching")));

    auto filters = div().cls("filter-line")
                       .add(filterRow("search-type", typeFilterButtons(), m_type, language(), "chooseType",
                           [this](const std::string& value) { chooseType(value); }))
                       .add(genreSelect("search-genre", m_genres, m_genre, language(),
                           [this](const std::string& value) { chooseGenre(value); }));

    auto page = div().id("search").cls("page")
                    .add(pageHeading(t("search.title")))
                    .add(std::move(searchForm))
                    .add(std::move(filters));
    page.add(errorLine("search-error", m_actionError ? m_actionError : m_results.error()));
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
    if (title.releaseYear && *title.releaseYear != 0)
        typeLine += " · " + std::to_string(*title.releaseYear);

    bool inLibrary = m_librarySet.contains(title.id);
    bool busy = m_busyTitle == title.id;
    std::string buttonText = busy ? "..." : t(inLibrary ? "search.removeFromLibrary" : "search.addToLibrary");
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
                        .cls(inLibrary ? "library-button remove" : "library-button add")
                        .test("search-library-button")
                        .flag("disabled", busy)
                        .onClick("toggleLibrary", title.id, [this, id = title.id] { toggleLibrary(id); })
                        .text(std::move(buttonText))));
}

}
