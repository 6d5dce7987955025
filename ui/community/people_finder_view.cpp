/*
 * Searches for people by name and lists the matches as buttons that report the chosen user's id.
 * The form calls search(), which either marks the query as too short or starts a load into
 * m_results; render() then shows the note, the error or the rows from that state.
 */
#include "ui/community/people_finder_view.h"

#include "common/text_rules.h"
#include "ui/core/pieces.h"

namespace kavrel {

using namespace kit;

bool isLongEnoughQuery(std::string_view query) { return characterCount(trimBlanks(query)) >= 2; }

PeopleFinderView::PeopleFinderView(AppContext& context, SelectUser onSelectUser)
    : AppView(context), m_onSelectUser(std::move(onSelectUser)) { }

void PeopleFinderView::search() {
    if (m_results.loading())
        return;  // one search at a time
    // Set anew on each search, so an accepted query removes the note. A query such as " a " counts
    // as one character and stops here, leaving earlier results on the page.
    m_tooShort = !isLongEnoughQuery(m_query);
    if (m_tooShort)
        return;
    // The query goes out as typed, blanks included.
    load(m_results, searchPublicUsers(m_query), "Suche fehlgeschlagen",
        Loadable<std::vector<PublicUser>>::While::KeepShown);
}

Node PeopleFinderView::render() {
    auto form = searchForm({.formId = "people-search-form", .inputId = "people-search-input",
                               .submitId = "people-search-submit", .placeholder = t("people.placeholder"),
                               .submitText = t("people.search"), .busyText = t("people.searching"),
                               .searching = m_results.loading()},
        m_query, [this] { search(); });
    // The note takes precedence over the error of an earlier search, which m_results may still
    // hold.
    std::optional<std::string> tooShort;
    if (m_tooShort)
        tooShort = t("people.tooShort");

    return div().id("people").cls("page people-page")
        .add(pageHeading(t("people.title"), "people-title"))
        .add(p().id("people-intro").cls("muted").text(t("people.intro")))
        .add(std::move(form))
        .add(errorLine("people-error", m_tooShort ? tooShort : m_results.error()))
        .add(renderResults());
}

Node PeopleFinderView::renderResults() {
    auto results = div().id("people-results").cls("people-results");
    // Before the first successful search the box stays empty, so "nothing found" is not claimed
    // too early.
    if (!m_results.loaded())
        return results;
    if (m_results->empty())
        return std::move(results).add(emptyNote("people-empty", t("people.empty")));
    return std::move(results).add(each(*m_results, [this](const PublicUser& user) { return renderRow(user); }));
}

Node PeopleFinderView::renderRow(const PublicUser& user) {
    // The handler keeps its own copy of the id, since a later search can replace the list that
    // user belongs to.
    return button()
        .attr("type", "button")
        .key(user.id)
        .id("people-row-" + user.id)
        .cls("card people-row")
        .test("people-row")
        .attr("data-user-id", user.id)
        .onClick("selectUser", user.id, [this, id = user.id] { m_onSelectUser(id); })
        .add(userAvatar(user, AvatarSize::List, origin()))
        .add(span().cls("people-row-names")
                .add(span().cls("people-row-name").test("people-name").text(shownName(user)))
                .add(span().cls("people-row-handle").test("people-handle")
                        .text(t("people.handle", {{"name", user.username}, {"level", shownLevel(user)}}))));
}

}
