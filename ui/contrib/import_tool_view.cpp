/*
 * Shows the import page and carries a hit from the search to a prefilled draft. A search fills
 * m_results, from which hits() derives the rows anew whenever they are needed. A row's button
 * starts importHit, which requests the detail, then a stored copy of its cover if it has one, and
 * ends in handOver or failImport. m_imports tracks these requests by hit key, so several imports
 * can run side by side, each locking only its own button. The first one to finish hands its draft
 * over and sets m_handedOver, which makes the answers of the others end without effect.
 */
#include "ui/contrib/import_tool_view.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "common/text_rules.h"
#include "ui/contrib/contrib_service.h"
#include "ui/core/pieces.h"

namespace kavrel {

using namespace kit;

namespace {

constexpr std::array kSources{
    ImportSourceInfo{ImportSource::AniList, "anilist", "import.anilist", "import.anilistPlaceholder", ""},
    ImportSourceInfo{
        ImportSource::TmdbSeries, "tmdb_series", "import.tmdbSeries", "import.tmdbSeriesPlaceholder", "SERIES"},
    ImportSourceInfo{ImportSource::TmdbMovie, "tmdb_movie", "import.tmdbMovie", "import.tmdbMoviePlaceholder", "MOVIE"},
};

constexpr std::size_t kShortestSearch = 2;

// Puts the separator only between two non-empty pieces: "TV", "" and "2020" in turn give "TV ·
// 2020".
void appendPiece(std::string& line, const std::string& piece) {
    if (piece.empty())
        return;
    if (!line.empty())
        line += " · ";
    line += piece;
}

// Only `text` is lowered, so `prefix` must be given in lower case. The length check has to come
// first because std::equal reads as many characters of `text` as `prefix` has. The cast is needed
// because std::tolower is undefined for negative char values, as bytes above 127 can be.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size()
        && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char wanted, char actual) {
               return wanted == std::tolower(static_cast<unsigned char>(actual));
           });
}

}

std::span<const ImportSourceInfo> importSources() { return kSources; }

const ImportSourceInfo& importSourceInfo(ImportSource source) {
    // The result is dereferenced unchecked, so each ImportSource value needs an entry in kSources.
    return *std::find_if(
        kSources.begin(), kSources.end(), [source](const auto& info) { return info.source == source; });
}

ImportHit makeImportHit(const ImportResult& result, ImportSource source, const LanguageContext& language) {
    ImportHit hit;
    hit.title = result.title;
    hit.originalTitle = result.originalTitle;
    hit.coverImageUrl = result.coverImageUrl;
    hit.releaseYear = result.releaseYear;
    if (source == ImportSource::AniList) {
        hit.key = "anilist-" + result.anilistId;
        appendPiece(hit.extraInfo, result.format);
        // A count of 0 is left out like a missing one.
        if (result.episodes && *result.episodes > 0)
            appendPiece(hit.extraInfo, language.t("staff.episodes", {{"n", *result.episodes}}));
    } else {
        // The type is part of the key so that a movie and a series with the same number stay
        // apart. The test for "movie" below looks at the record's own type, in lower case, and not
        // at the selected source.
        hit.key = "tmdb-" + result.tmdbType + "-" + result.externalId;
        hit.extraInfo = language.t(result.tmdbType == "movie" ? "staff.movie" : "staff.series");
    }
    return hit;
}

std::string importHitLine(const ImportHit& hit) {
    std::string line = hit.extraInfo;
    // A year of 0 is treated as unknown and not shown.
    if (hit.releaseYear && *hit.releaseYear != 0)
        appendPiece(line, std::to_string(*hit.releaseYear));
    return line;
}

bool isWebImageAddress(std::string_view address) {
    return startsWithIgnoringCase(address, "https://") || startsWithIgnoringCase(address, "http://");
}

ImportToolView::ImportToolView(AppContext& context, Import onImport)
    : AppView(context), m_onImport(std::move(onImport)) { }

void ImportToolView::chooseSource(ImportSource source) {
    // m_source also tells hits() and importHit how to read m_results, so the results must be
    // dropped whenever it changes.
    m_source = source;
    // A search still under way was for the other catalogue: its answer no longer lands.
    m_results.reset();
    // The reset covers the search only; this also removes the failures of imports from the
    // previous source, which error() would otherwise still show.
    clearErrors();
}

void ImportToolView::search() {
    // The blanks are trimmed for counting only: " a " has one character left and is not sent,
    // while " ab " is sent with its blanks.
    if (characterCount(trimBlanks(m_query)) < kShortestSearch)
        return;
    const ImportSourceInfo& info = importSourceInfo(m_source);
    auto endpoint = m_source == ImportSource::AniList ? searchAniList(m_query)
                                                      : searchTmdb(m_query, std::string(info.tmdbType));
    // The errors go only once load has accepted the search; otherwise they stay on the page.
    if (load(m_results, endpoint, "Suche fehlgeschlagen", Loadable<std::vector<ImportResult>>::While::KeepShown))
        clearErrors();
}

void ImportToolView::clearErrors() {
    m_results.clearError();
    for (auto& [key, import] : m_imports)
        import.clearError();
}

// A failed import takes precedence over a failed search, and among several the first in key order
// wins. The reference points into m_imports or m_results and must not be kept across a change to
// them.
const std::optional<std::string>& ImportToolView::error() const {
    for (const auto& [key, import] : m_imports) {
        if (import.error())
            return import.error();
    }
    return m_results.error();
}

// Uses find because operator[] would add an entry for each row that is merely drawn, and is not
// available in a const method.
bool ImportToolView::importing(const std::string& hitKey) const {
    auto import = m_imports.find(hitKey);
    return import != m_imports.end() && import->second.sending();
}

// Makes exactly one hit per result, in the same order; importHit relies on this to get from a hit
// back to its result.
std::vector<ImportHit> ImportToolView::hits() const {
    std::vector<ImportHit> hits;
    if (!m_results.loaded())
        return hits;
    hits.reserve(m_results->size());
    for (const auto& result : *m_results)
        hits.push_back(makeImportHit(result, m_source, language()));
    return hits;
}

void ImportToolView::importHit(const std::string& hitKey) {
    // Only a running import of the same hit blocks a new one; other hits may be imported
    // meanwhile.
    if (!signedIn() || m_handedOver || !m_results.loaded() || importing(hitKey))
        return;
    // hits() returns a fresh list, so it is kept in a local for as long as the iterator into it is
    // used.
    const auto shown = hits();
    auto hit = std::find_if(shown.begin(), shown.end(),
        [&](const ImportHit& candidate) { return candidate.key == hitKey; });
    if (hit == shown.end())
        return;
    // The position among the hits is also the position among the results: the third hit belongs to
    // (*m_results)[2].
    const ImportResult& result = (*m_results)[static_cast<std::size_t>(hit - shown.begin())];
    auto request = m_source == ImportSource::AniList ? aniListDetail(result.anilistId)
                                                     : tmdbDetail(result.tmdbType, result.externalId);

    clearErrors();
    // The number identifies this attempt and travels through both callbacks, so that failImport
    // can name the attempt it ends. Clearing the errors first removes an earlier failure of the
    // same hit.
    const auto number = m_imports[hitKey].begin();
    call(request, [this, hitKey, number](Result<ImportDetail> detail) {
        if (m_handedOver)
            return;
        if (!detail)
            return failImport(hitKey, number, detail.error());
        // Without a cover there is nothing to store, and the draft goes over with coverUrl absent.
        if (!detail->coverImageUrl)
            return handOver(hitKey, std::move(detail->data));
        // The first argument reads coverImageUrl while the capture moves only `data`, so the order
        // in which the two are evaluated does not matter. The lambda is mutable because it
        // completes and then moves its captured draft.
        bool sent = call(fetchImportCover(*detail->coverImageUrl),
            [this, hitKey, number, data = std::move(detail->data)](Result<std::string> storedCover) mutable {
                if (m_handedOver)
                    return;
                // A cover that cannot be stored fails the whole import; the draft is not handed
                // over without it.
                if (!storedCover)
                    return failImport(hitKey, number, storedCover.error());
                // The draft gets the service's path of the stored copy, not the outside address.
                data.coverUrl = std::move(*storedCover);
                handOver(hitKey, std::move(data));
            });
        // Signed out meanwhile: the import ends quietly instead of leaving its button locked.
        if (!sent)
            m_imports[hitKey].reset();
    });
}

// Wraps the error in a Result<void> so that the detail and cover requests, whose results differ in
// type, end in the same way.
void ImportToolView::failImport(const std::string& hitKey, std::uint64_t number, const ServiceError& error) {
    m_imports[hitKey].finish(number, Result<void>(error), "Import fehlgeschlagen");
}

void ImportToolView::handOver(const std::string& hitKey, SubmissionData data) {
    // All changes to the view's state, and the last use of hitKey, come before the call to
    // onImport.
    m_imports.erase(hitKey);
    m_handedOver = true;
    // The root switches to the wizard inside the call and may destroy this view there: the action and the data
    // live on the stack, and nothing of the view is touched after the call.
    Import onImport = m_onImport;
    onImport(data);
}

Node ImportToolView::render() {
    auto page = div().id("import").cls("page page-medium import-page")
                    .add(pageHeading(t("import.title"), "import-title"))
                    .add(p().id("import-intro").cls("muted import-intro")
                            .text(t("import.intro")))
                    .add(renderSources())
                    .add(renderSearchForm());
    page.add(errorLine("import-error", error()));
    // Without loaded results, as before the first search or after a change of source, the page
    // ends here. The note about no hits is thus kept for a search that really answered with an
    // empty list.
    if (!m_results.loaded())
        return page;
    if (m_results->empty())
        return std::move(page).add(emptyNote("import-no-hits", t("import.noHits")));
    return std::move(page).add(div().id("import-results").cls("import-results").add(
        each(hits(), [this](const ImportHit& hit) { return renderHit(hit); })));
}

Node ImportToolView::renderSources() {
    std::vector<Node> buttons;
    for (const auto& info : importSources()) {
        std::string value(info.value);
        buttons.push_back(button()
                .key(value)
                .id("import-source-" + value)
                .cls(info.source == m_source ? "filter-pill selected" : "filter-pill")
                .test("import-source")
                .attr("type", "button")
                .onClick("chooseSource", value, [this, source = info.source] { chooseSource(source); })
                .text(t(info.labelKey)));
    }
    return div().id("import-sources").cls("filter-row import-sources").add(std::move(buttons));
}

Node ImportToolView::renderSearchForm() {
    return searchForm({.formId = "import-form", .inputId = "import-query", .submitId = "import-search",
                          .field = "query", .placeholder = t(importSourceInfo(m_source).placeholderKey),
                          .submitText = t("staff.search"), .busyText = t("staff.searching"),
                          .searching = m_results.loading()},
        m_query, [this] { search(); });
}

// The click handler copies the key because `hit` refers into the temporary list that render() got
// from hits(), which is gone by the time of a click.
Node ImportToolView::renderHit(const ImportHit& hit) {
    auto cover = div().cls("cover-frame import-cover");
    // A missing address or one with another scheme, such as "data:", falls back to the first
    // character of the title. The no-referrer policy keeps the browser from telling the outside
    // image host which page it was loaded from.
    if (hit.coverImageUrl && isWebImageAddress(*hit.coverImageUrl))
        cover.add(img(*hit.coverImageUrl, hit.title)
                .cls("cover-image")
                .test("import-cover-image")
                .attr("loading", "lazy")
                .attr("referrerpolicy", "no-referrer"));
    else
        cover.add(span().cls("cover-letter").test("import-cover-letter").text(firstCharacter(hit.title)));

    // Asked once, so that the button's disabled state and its text agree.
    const bool isImporting = importing(hit.key);
    return div()
        .key(hit.key)
        .id("import-hit-" + hit.key)
        .cls("card import-hit")
        .test("import-hit")
        .attr("data-hit-key", hit.key)
        .add(std::move(cover))
        .add(div().cls("import-hit-body")
                .add(p().cls("import-hit-title").test("import-hit-title").text(hit.title))
                .add(p().cls("import-hit-original").test("import-hit-original").text(hit.originalTitle))
                .add(p().cls("card-meta").test("import-hit-info").text(importHitLine(hit))))
        .add(button()
                .id("import-button-" + hit.key)
                .cls("primary-button import-hit-button")
                .test("import-hit-button")
                .attr("type", "button")
                .flag("disabled", isImporting)
                .onClick("importHit", hit.key, [this, key = hit.key] { importHit(key); })
                .text(isImporting ? t("import.importing") : t("import.take")));
}

}
