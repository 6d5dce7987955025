/*
 * Lets a signed-in user find a title, then change its type and anime format or delete it. A search
 * fills m_results, and picking a hit loads the full record into m_selected and presets the two
 * choices from it; render shows the edit panel while a title is loaded and the hit list otherwise.
 * Saving and deleting run in two steps: the first checks the state and asks where needed, the
 * second checks again and writes. A finished save reloads the title, a finished delete drops it
 * together with the list. Both writes and both loads share one error line, so each new action
 * clears the old messages first.
 */
#include "ui/contrib/title_type_view.h"

#include <array>
#include <functional>

#include "ui/catalog/catalog_service.h"
#include "ui/contrib/admin_service.h"
#include "ui/core/pieces.h"
#include "ui/kit/page.h"

namespace kavrel {

using namespace kit;

namespace {

constexpr std::array kTypeChoices{
    ClassificationChoice{"ANIME", "staff.anime"},
    ClassificationChoice{"SERIES", "staff.series"},
    ClassificationChoice{"MOVIE", "staff.movie"},
};

// The values "SERIES" and "MOVIE" also occur as types, so a value has a meaning only together with
// the list it was chosen from. "SERIES" has its own label as a format, while "MOVIE" uses the same
// label in both lists.
constexpr std::array kFormatChoices{
    ClassificationChoice{"SERIES", "titleType.formatSeries"},
    ClassificationChoice{"MOVIE", "staff.movie"},
    ClassificationChoice{"SPECIAL", "staff.special"},
    ClassificationChoice{"AMV", "staff.amv"},
};

// Builds one button per choice and marks the one equal to selected; if none matches, no button is
// marked. The click handlers hold their own copies of choose and value, because they run after
// this function has returned. Ids join the row id and the value, such as
// "title-type-choice-ANIME".
Node choiceButtons(const std::string& id, const std::string& handler, std::span<const ClassificationChoice> choices,
    const std::string& selected, const LanguageContext& language, std::function<void(const std::string&)> choose) {
    auto row = div().id(id).cls("filter-row");
    for (const auto& choice : choices) {
        std::string value(choice.value);
        row.add(button()
                .key(value)
                .id(id + "-" + value)
                .cls(value == selected ? "filter-pill selected" : "filter-pill")
                .attr("aria-pressed", value == selected ? "true" : "false")
                .onClick(handler, value, [choose, value] { choose(value); })
                .text(language.t(choice.labelKey)));
    }
    return row;
}

}

// The span points at a constant array that lives as long as the program, so callers may keep it.
std::span<const ClassificationChoice> titleTypeChoices() { return kTypeChoices; }

std::span<const ClassificationChoice> animeFormatChoices() { return kFormatChoices; }

// The format counts only for "ANIME": ("ANIME", "MOVIE") gives false, but ("SERIES", "MOVIE")
// gives true.
bool classificationHasSeasons(std::string_view type, std::string_view animeFormat) {
    return type == "SERIES" || (type == "ANIME" && animeFormat == "SERIES");
}

// An anime without a stored format is shown as "SERIES", the same fallback selectTitle uses, so
// this line and the preset choice agree. The format part is left out for other types.
std::string currentClassification(const MediaTitle& title, const LanguageContext& language) {
    std::string line = language.t("titleType.current", {{"type", title.type}});
    if (title.type == "ANIME")
        line += " · " + language.t("staff.format", {{"format", title.animeFormat.value_or("SERIES")}});
    return line + " · " + language.t("titleType.seasonCount", {{"n", title.seasons.size()}});
}

// Returns the question to ask before a change that leaves no place for seasons, or nothing if the
// change needs no question. A title with 3 seasons going to "MOVIE" asks with n = 3; with no
// seasons, or going to "SERIES", it does not.
std::optional<std::string> seasonLossQuestion(const MediaTitle& title, std::string_view type,
    std::string_view animeFormat, const LanguageContext& language) {
    if (classificationHasSeasons(type, animeFormat) || title.seasons.empty())
        return std::nullopt;
    return language.t("titleType.seasonLoss", {{"n", title.seasons.size()}});
}

TitleTypeView::TitleTypeView(AppContext& context) : AppView(context) { }

void TitleTypeView::search() {
    // Unsuitable text leaves the earlier hits and messages as they are.
    if (!isSearchableText(m_query))
        return;
    clearMessages();
    load(m_results, searchTitles(m_query, "", ""), "Suche fehlgeschlagen",
        Loadable<std::vector<MediaTitle>>::While::KeepShown);
}

void TitleTypeView::selectTitle(const std::string& titleId) {
    clearMessages();
    // A title that fails to load leaves the list in place.
    load(m_selected, titleRecord(titleId), "Titel konnte nicht geladen werden", Loadable<MediaTitle>::While::KeepShown,
        [this](bool landed) {
            // After a failed load an earlier title may still be held, so loaded() alone is not
            // enough. Without the error check, its stored values would overwrite choices the user
            // has already made.
            if (!landed || !m_selected.loaded() || m_selected.error())
                return;
            m_newType = m_selected->type;
            m_newFormat = m_selected->animeFormat.value_or("SERIES");
        });
}

// Dropping the list as well means the user starts again from the search form. The type and format
// choices may stay, since the next selectTitle sets them anew.
void TitleTypeView::forgetTitle() {
    m_selected.reset();
    m_results.reset();
}

// The two loads lose only their error, not their data, so the hits and the selected title remain
// available.
void TitleTypeView::clearMessages() {
    m_save.clear();
    m_remove.clear();
    m_selected.clearError();
    m_results.clearError();
}

const std::optional<std::string>& TitleTypeView::error() const {
    return firstError({&m_save.error(), &m_remove.error(), &m_selected.error(), &m_results.error()});
}

// The last condition covers the reload after a save, when m_selected still holds the title as it
// was before. Without it, a second save could judge the loss of seasons by outdated data.
bool TitleTypeView::saving() const {
    return m_save.sending() || m_remove.sending() || (m_save.done() && m_selected.loading());
}

void TitleTypeView::save() {
    if (!m_selected.loaded() || !signedIn() || saving())
        return;
    // What the user saw when deciding is what is sent, also after the question.
    std::string titleId = m_selected->id;
    std::string type = m_newType;
    std::string format = m_newFormat;
    auto question = seasonLossQuestion(*m_selected, type, format, language());
    if (!question) {
        startSave(titleId, type, format);
        return;
    }
    page().confirm(*question, guard([this, titleId, type, format](bool confirmed) {
        if (confirmed)
            startSave(titleId, type, format);
    }));
}

void TitleTypeView::startSave(const std::string& titleId, const std::string& type, const std::string& animeFormat) {
    // The question may have stayed open while the selection changed. If it was asked for title A
    // and B is now selected, the ids differ and nothing is sent.
    if (!m_selected.loaded() || m_selected->id != titleId || saving())
        return;
    clearMessages();
    // The reload calls load directly, because selectTitle would clear m_save, which the success
    // message and saving() still read, and would reset the choices.
    write(m_save, changeTitleType(titleId, type, animeFormat), "Speichern fehlgeschlagen", [this, titleId] {
        if (!m_selected.loaded() || m_selected->id != titleId)
            return;  // the panel was left meanwhile
        // The title as the service holds it now (seasons may be gone); the type and format choices stay, and a
        // failure keeps the old title in the panel.
        load(m_selected, titleRecord(titleId), "Speichern fehlgeschlagen", Loadable<MediaTitle>::While::KeepShown);
    });
}

void TitleTypeView::remove() {
    // Unlike save, deleting asks for confirmation whatever the title contains.
    if (!m_selected.loaded() || !signedIn() || saving())
        return;
    std::string titleId = m_selected->id;
    std::string name = staffTitleName(*m_selected);
    page().confirm(t("titleType.confirmDelete", {{"name", name}}),
        guard([this, titleId, name](bool confirmed) {
            if (confirmed)
                startRemove(titleId, name);
        }));
}

// The name is passed along because the success message needs it after the title itself has been
// dropped. If the panel was left during the delete, the list is still dropped, as it may contain
// the deleted title.
void TitleTypeView::startRemove(const std::string& titleId, const std::string& name) {
    if (!m_selected.loaded() || m_selected->id != titleId || saving())
        return;
    clearMessages();
    // A failure keeps the title selected.
    write(m_remove, deleteTitle(titleId), "Löschen fehlgeschlagen", [this, titleId, name] {
        m_removedName = name;
        // Another title chosen meanwhile stays; otherwise the deleted one and the list it came from go.
        if (!m_selected.loaded() || m_selected->id == titleId)
            forgetTitle();
    });
}

Node TitleTypeView::render() {
    auto form = searchForm({.formId = "title-search-form", .inputId = "title-search-input",
                               .submitId = "title-search-submit", .placeholder = t("staff.titleSearch"),
                               .submitText = t("staff.search"), .busyText = t("staff.searching"),
                               .searching = m_results.loading(), .autofocus = false},
        m_query, [this] { search(); });

    // This local variable hides the page() function that save and remove use for their questions.
    auto page = div().id("title-type").cls("page page-medium admin-page")
                    .add(pageHeading(t("titleType.title"), "title-type-title"))
                    .add(p().id("title-type-intro").cls("muted")
                            .text(t("titleType.intro")))
                    .add(std::move(form))
                    .add(errorLine("title-type-error", error()));
    std::optional<std::string> success;
    if (m_save.done())
        success = t("titleType.saved");
    else if (m_remove.done())
        success = t("titleType.deleted", {{"name", m_removedName}});
    if (success)
        page.add(div().id("title-type-success").cls("success-box").attr("role", "status").text(*success));
    if (m_selected.loaded())
        return std::move(page).add(renderPanel(*m_selected));
    // Before the first search nothing is loaded, so neither a list nor the note about missing hits
    // appears.
    if (m_results.loaded())
        page.add(renderResults(*m_results));
    return page;
}

Node TitleTypeView::renderResults(const std::vector<MediaTitle>& results) {
    if (results.empty())
        return emptyNote("title-type-empty", t("staff.noHits"));
    // Each handler copies the id, since the reference to the title is not to be relied on when the
    // click comes.
    return div().id("title-type-results").cls("admin-list").add(each(results, [this](const MediaTitle& title) {
        return button()
            .key(title.id)
            .id("title-result-" + title.id)
            .cls("card admin-result")
            .test("title-result")
            .attr("data-title-id", title.id)
            .onClick("selectTitle", title.id, [this, id = title.id] { selectTitle(id); })
            .text(staffTitleName(title) + " ")
            .add(span().cls("admin-faint").text("(" + title.originalTitle + ")"));
    }));
}

Node TitleTypeView::renderPanel(const MediaTitle& title) {
    auto panel = div()
                     .id("title-type-panel")
                     .cls("card admin-panel")
                     .attr("data-title-id", title.id)
                     .add(div().cls("admin-panel-heading")
                             .add(h2().id("title-type-name").cls("admin-panel-title").text(staffTitleName(title)))
                             .add(button()
                                     .id("title-type-other")
                                     .cls("link-button")
                                     .onClick("forgetTitle", [this] { forgetTitle(); })
                                     .text(t("staff.otherTitle"))))
                     .add(p().id("title-type-current").cls("muted").text(currentClassification(title, language())))
                     .add(div().cls("field")
                             .add(p().cls("admin-label").text(t("titleType.newType")))
                             .add(choiceButtons("title-type-choice", "chooseType", titleTypeChoices(), m_newType,
                                 language(), [this](const std::string& type) { m_newType = type; })));
    // Follows the chosen type, not the stored one, so the format row appears as soon as "ANIME" is
    // picked. Hiding the row keeps m_newFormat: going from "ANIME" to "MOVIE" and back restores
    // the format, and save passes it on for other types too.
    if (m_newType == "ANIME") {
        panel.add(div().cls("field")
                .add(p().cls("admin-label").text(t("titleType.formatLabel")))
                .add(choiceButtons("title-format-choice", "chooseFormat", animeFormatChoices(), m_newFormat,
                    language(), [this](const std::string& format) { m_newFormat = format; })));
    }
    // Both buttons depend on saving(), so a running save blocks a delete and the reverse; save and
    // remove check the same condition themselves.
    return std::move(panel).add(div().cls("action-row")
            .add(busyButton("title-type-save", saving(), t("titleType.save"), t("staff.saving"))
                    .attr("type", "button")
                    .onClick("save", [this] { save(); }))
            .add(button()
                    .id("title-type-delete")
                    .cls("danger-button")
                    .flag("disabled", saving())
                    .onClick("remove", [this] { remove(); })
                    .text(t("titleType.delete"))));
}

}
