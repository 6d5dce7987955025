/*
 * Draws the groups page and runs its two requests, the list load and the creation of a group.
 * Mounting starts the first load; a successful creation starts another, so a new group appears
 * only through the reloaded list. Input handlers copy typed text into m_name and m_description,
 * and submitting the form leads to create(), which reads them from there. Handlers change members,
 * and render() builds the page from those members.
 */
#include "ui/community/groups_view.h"

#include "common/text_rules.h"
#include "ui/core/pieces.h"

namespace kavrel {

using namespace kit;

std::string trimmedGroupText(std::string_view text) { return trimBlanks(text); }

bool groupNameAccepted(std::string_view name) { return characterCount(trimBlanks(name)) >= 2; }

GroupsView::GroupsView(AppContext& context, SelectGroup onSelectGroup)
    : AppView(context), m_onSelectGroup(std::move(onSelectGroup)) { }

void GroupsView::mounted() { reload(); }

void GroupsView::reload() {
    // KeepShown leaves the rows on the page during a reload and after one that fails. The fallback
    // text appears when the failure brings no message of its own.
    load(m_groups, groupList(), "Fehler beim Laden", Loadable<std::vector<GroupSummary>>::While::KeepShown);
}

void GroupsView::create() {
    // The button is disabled under the same two conditions, but a submit event can still arrive,
    // so both are tested again before anything is sent.
    if (m_create.sending() || !groupNameAccepted(m_name))
        return;
    std::string description = trimmedGroupText(m_description);
    // render() falls back to the load error when there is no creation error, so an old load
    // failure would otherwise stay on the page during this attempt.
    m_groups.clearError();
    // A description of only blanks trims to "" and becomes nullopt, which keeps the field out of
    // the request body.
    write(m_create, createGroup(trimmedGroupText(m_name), description.empty() ? std::nullopt : std::optional(description)),
        "Erstellen fehlgeschlagen", [this] {
            // Runs only on success: after a failure the form stays open with its text, ready for
            // another try.
            m_name.clear();
            m_description.clear();
            m_formOpen = false;
            reload();
        });
}

Node GroupsView::render() {
    auto heading = div().cls("groups-heading")
                       .add(pageHeading(t("groups.title"), "groups-title"))
                       .add(button()
                               .id("groups-new")
                               .cls("primary-button")
                               .attr("aria-expanded", m_formOpen ? "true" : "false")
                               .onClick("toggleForm", [this] { m_formOpen = !m_formOpen; })
                               .text(t("groups.newGroup")));
    auto page = div().id("groups").cls("page social-page")
                    .add(std::move(heading))
                    .add(errorLine("groups-error", m_create.error() ? m_create.error() : m_groups.error()));
    if (m_formOpen)
        page.add(renderForm());
    return std::move(page).add(renderList());
}

Node GroupsView::renderForm() {
    return form()
        .id("groups-form")
        .cls("card group-form")
        .onSubmit("create", [this](const Event& event) {
            // Submitted fields replace what the input handlers stored; an event without fields
            // leaves the stored text in use.
            if (!event.form.empty()) {
                m_name = std::string(event.field("name"));
                m_description = std::string(event.field("description"));
            }
            create();
        })
        .add(div().cls("field")
                .add(label().attr("for", "groups-name").text(t("groups.nameLabel")))
                .add(input("text")
                        .id("groups-name")
                        .attr("name", "name")
                        .attr("maxlength", "50")
                        .attr("placeholder", t("groups.namePlaceholder"))
                        .flag("required")
                        .flag("autofocus")
                        .value(m_name)
                        .onInput("name", [this](const std::string& value) { m_name = value; })))
        .add(div().cls("field")
                .add(label().attr("for", "groups-description").text(t("groups.descriptionLabel")))
                .add(textarea()
                        .id("groups-description")
                        .attr("name", "description")
                        .attr("maxlength", "300")
                        .attr("rows", "2")
                        .attr("placeholder", t("groups.descriptionPlaceholder"))
                        .value(m_description)
                        .onInput("description", [this](const std::string& value) { m_description = value; })))
        .add(busyButton("groups-create", m_create.sending(), t("groups.create"), t("groups.creating"),
            !groupNameAccepted(m_name)));
}

Node GroupsView::renderList() {
    // A failed first load also ends here, so the loading line then stands below the error line.
    if (!m_groups.loaded())
        return loadingLine("groups-loading", t("community.loading"));
    if (m_groups->empty())
        return emptyBox("groups-empty", t("groups.empty"));
    return div().id("groups-list").cls("group-list").add(each(*m_groups, [this](const GroupSummary& group) {
        return renderGroup(group);
    }));
}

Node GroupsView::renderGroup(const GroupSummary& group) {
    auto name = div().cls("group-name-line").add(span().cls("group-name").test("group-name").text(group.name));
    if (group.isOwner())
        name.add(span().cls("group-owner").test("group-owner").text(t("groups.owner")));
    auto main = div().cls("group-row-main").add(std::move(name));
    // A missing description and an empty one look the same: no paragraph is added.
    if (group.description && !group.description->empty())
        main.add(p().cls("muted group-description").test("group-description").text(*group.description));
    // With 3 members and 12 posts this gives "3 members · 12 titles" in English.
    std::string counts = t("groups.memberCount", {{"n", group.count.members}}) + " · "
        + t("groups.titleCount", {{"n", group.count.posts}});
    // The click handler copies the id because group refers to an element of m_groups, which a
    // reload may replace before the click comes.
    return button()
        .key(group.id)
        .id("group-" + group.id)
        .cls("card group-row")
        .test("group-row")
        .attr("data-group-id", group.id)
        .onClick("selectGroup", group.id, [this, id = group.id] { m_onSelectGroup(id); })
        .add(std::move(main))
        .add(span().cls("group-counts").test("group-counts").text(std::move(counts)));
}

}
