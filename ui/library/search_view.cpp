#include "ui/library/search_view.h"

#include <nlohmann/json.hpp>

#include "ui/app/app_context.h"
#include "ui/app/language_context.h"
#include "ui/library/library_card.h"
#include "ui/library/library_service.h"
#include "ui/library/library_view.h"
#include "ui/service/service_client.h"
#include "ui/service/session.h"

namespace kavrel {

using namespace kit;

SearchView::SearchView(AppContext& context, SelectTitle onSelectTitle)
    : m_context(context), m_onSelectTitle(std::move(onSelectTitle)) { }

void SearchView::mounted() {
    if (auto token = m_context.session.accessToken()) {
        fetchLibrary(m_context.client, *token, {}, guard([this](Result<std::vector<LibraryEntry>> entries) {
            if (!entries)
                return;
            for (const auto& entry : *entries)
                m_librarySet.insert(entry.mediaTitle.id);
        }));
    }
    fetchGenres(m_context.client, guard([this](Result<std::vector<Genre>> genres) {
        if (genres)
            m_genres = std::move(*genres);
    }));
    search();
}

void SearchView::search() {
    m_error.reset();
    m_searching = true;
    std::uint64_t number = ++m_searchNumber;
    searchTitles(m_context.client, m_query, m_type, m_genre,
        guard([this, number](Result<std::vector<MediaTitle>> results) {
            if (number != m_searchNumber)
                return;  // a later search was started meanwhile
            if (results)
                m_results = std::move(*results);
            else
                m_error = messageOr(results.error(), "Suche fehlgeschlagen");
            m_searching = false;
        }));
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
    auto token = m_context.session.accessToken();
    if (!token || m_busyTitle == titleId)
        return;
    m_busyTitle = titleId;
    m_error.reset();
    auto finish = [this, titleId](Result<void> result, bool inLibrary) {
        if (result) {
            if (inLibrary)
                m_librarySet.insert(titleId);
            else
                m_librarySet.erase(titleId);
        } else {
            m_error = messageOr(result.error(), "Aktion fehlgeschlagen");
        }
        m_busyTitle.reset();
    };
    if (m_librarySet.contains(titleId)) {
        removeLibraryEntry(m_context.client, *token, titleId,
            guard([finish](Result<void> result) { finish(std::move(result), false); }));
    } else {
        saveLibraryEntry(m_context.client, *token, titleId, nlohmann::json::object(),
            guard([finish](Result<LibraryEntry> result) {
                finish(result ? Result<void>() : Result<void>(result.error()), true);
            }));
    }
}

Node SearchView::render() {
    const LanguageContext& language = m_context.language();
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
                                  .attr("placeholder", language.t("search.placeholder"))
                                  .flag("autofocus")
                                  .value(m_query)
                                  .onInput("query", [this](const std::string& value) { m_query = value; }))
                          .add(button()
                                  .attr("type", "submit")
                                  .id("search-submit")
                                  .cls("primary-button")
                                  .flag("disabled", m_searching)
                                  .text(language.t(m_searching ? "search.searching" : "search.submit")));

    auto filters = div().cls("filter-line")
                       .add(filterRow("search-type", typeFilterButtons(), m_type, language, "chooseType",
                           [this](const std::string& value) { chooseType(value); }))
                       .add(genreSelect("search-genre", m_genres, m_genre, language,
                           [this](const std::string& value) { chooseGenre(value); }));

    auto page = div().id("search").cls("page")
                    .add(h1().cls("page-title").text(language.t("search.title")))
                    .add(std::move(searchForm))
                    .add(std::move(filters));
    if (m_error)
        page = std::move(page).add(p().id("search-error").cls("error-text").text(*m_error));
    if (m_results) {
        if (m_results->empty()) {
            page = std::move(page).add(p().id("search-no-results").cls("muted").text(language.t("search.noResults")));
        } else {
            std::vector<Node> cards;
            cards.reserve(m_results->size());
            for (const auto& title : *m_results)
                cards.push_back(renderCard(title));
            page = std::move(page).add(div().id("search-results").cls("search-grid").add(std::move(cards)));
        }
    }
    return page;
}

Node SearchView::renderCard(const MediaTitle& title) {
    const LanguageContext& language = m_context.language();
    std::string shownTitle = displayTitle(title, language.language());
    std::string_view typeKey = title.type == "ANIME" ? "library.type.anime"
        : title.type == "SERIES"                     ? "library.type.series"
                                                     : "library.type.movies";
    std::string typeLine = language.t(typeKey);
    if (title.releaseYear && *title.releaseYear != 0)
        typeLine += " · " + std::to_string(*title.releaseYear);

    bool inLibrary = m_librarySet.contains(title.id);
    bool busy = m_busyTitle == title.id;
    std::string buttonText = busy ? "..." : language.t(inLibrary ? "search.removeFromLibrary" : "search.addToLibrary");
    return div()
        .key(title.id)
        .cls("search-card")
        .test("search-card")
        .attr("data-title-id", title.id)
        .onClick("selectTitle", title.id, [this, id = title.id] { m_onSelectTitle(id); })
        .add(coverFrame(title, shownTitle, m_context.client.origin()))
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
