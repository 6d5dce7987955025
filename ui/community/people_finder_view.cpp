#include "ui/community/people_finder_view.h"

#include "common/text_rules.h"
#include "ui/core/pieces.h"

namespace kavrel {

using namespace kit;

bool isLongEnoughQuery(std::string_view query) { return characterCount(trimBlanks(query)) >= 2; }

PeopleFinderView::PeopleFinderView(AppContext& context, SelectUser onSelectUser)
    : AppView(context), m_onSelectUser(std::move(onSelectUser)) { }

void PeopleFinderView::search() {
    if (m_searching)
        return;  // one search at a time
    if (!isLongEnoughQuery(m_query)) {
        m_error = t("people.tooShort");
        return;
    }
    m_error.reset();
    m_searching = true;
    // The query goes out as typed, blanks included.
    call(searchPublicUsers(m_query), [this](Result<std::vector<PublicUser>> users) {
        if (users)
            m_results = std::move(*users);
        else
            m_error = messageOr(users.error(), "Suche fehlgeschlagen");  // the earlier results stay
        m_searching = false;
    });
}

Node PeopleFinderView::render() {
    auto searchForm = form()
                          .id("people-search-form")
                          .cls("search-form")
                          .onSubmit("search", [this](const Event& event) {
                              if (m_searching)
                                  return;
                              m_query = std::string(event.field("q"));
                              search();
                          })
                          .add(input("text")
                                  .id("people-search-input")
                                  .attr("name", "q")
                                  .attr("placeholder", t("people.placeholder"))
                                  .flag("autofocus")
                                  .value(m_query)
                                  .onInput("query", [this](const std::string& value) { m_query = value; }))
                          .add(busyButton("people-search-submit", m_searching, t("people.search"), t("people.searching")));

    return div().id("people").cls("page people-page")
        .add(pageHeading(t("people.title"), "people-title"))
        .add(p().id("people-intro").cls("muted").text(t("people.intro")))
        .add(std::move(searchForm))
        .add(errorLine("people-error", m_error))
        .add(renderResults());
}

Node PeopleFinderView::renderResults() {
    auto results = div().id("people-results").cls("people-results");
    if (!m_results)
        return results;
    if (m_results->empty())
        return std::move(results).add(emptyNote("people-empty", t("people.empty")));
    return std::move(results).add(each(*m_results, [this](const PublicUser& user) { return renderRow(user); }));
}

Node PeopleFinderView::renderRow(const PublicUser& user) {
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
