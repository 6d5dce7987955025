/*
 * Lets staff find a title, see its release status and change it: start a weekly schedule, announce
 * a date for the next season, end the ongoing mode, or add and remove pauses. A search fills the
 * results, picking one loads its record, and the panel then offers the activation form or the
 * active controls, depending on that record. Successful writes don't edit the record on the page
 * but read it again through refresh. Answers can arrive after the user has moved to another title,
 * so the handlers keep the title's id from the start of the request and compare it with the title
 * shown.
 */
#include "ui/contrib/ongoing_release_view.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include "common/text_rules.h"
#include "ui/catalog/catalog_service.h"
#include "ui/contrib/review_queue_view.h"
#include "ui/core/pieces.h"
#include "ui/kit/page.h"

namespace kavrel {

using namespace kit;

namespace {

// The weekday selector's names by value: 0 is Sunday, as the service counts.
constexpr std::array<std::string_view, 7> kWeekdayNames{"ongoingRelease.sunday", "ongoingRelease.monday",
    "ongoingRelease.tuesday", "ongoingRelease.wednesday", "ongoingRelease.thursday", "ongoingRelease.friday",
    "ongoingRelease.saturday"};

// Counted in characters, not bytes, after the blanks at both ends are removed.
constexpr std::size_t kShortestReleaseSearch = 2;
// Episode counts beyond this cannot be told apart from their neighbours as doubles; no season comes near it.
constexpr double kLargestEpisodeCount = 9007199254740992.0;

// The episode field read as a number: an empty field reads as 0, a text that is no number as none.
std::optional<double> readEpisodeCount(std::string_view episodes) {
    // " 12 " reads as 12 and "1e2" as 100, but "12a" gives none because parsing stops before the
    // end. A negative number is returned as it is; the callers decide about the sign.
    std::string text = trimBlanks(episodes);
    if (text.empty())
        return 0.0;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also accepts "inf" and "nan", which are no episode counts, hence the test for a
    // finite value.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Accepts exactly "0" to "6" in plain digits. Nothing is trimmed, so " 3" gives none, as do an
// empty text and "7".
std::optional<std::int64_t> readWeekday(std::string_view weekday) {
    std::int64_t value = -1;
    auto [end, error] = std::from_chars(weekday.data(), weekday.data() + weekday.size(), value);
    if (error != std::errc() || end != weekday.data() + weekday.size() || value < 0
        || value >= static_cast<std::int64_t>(kWeekdayNames.size()))
        return std::nullopt;
    return value;
}

// Takes the submitted value of field `name` when the form sent one: what the page's fields hold when the form
// is submitted is what the user meant.
void adoptField(const Event& event, std::string_view name, std::string& target) {
    // The first field of that name wins. If the form did not send it, the target keeps its value;
    // this matters because the activation form shows either the schedule fields or the date, not
    // both.
    for (const auto& [field, value] : event.form) {
        if (field == name) {
            target = value;
            return;
        }
    }
}

}

// Decides which fields the form shows and is looser than activationRequest: "2.5" already brings
// up the schedule fields although no request can be built from it. An empty or unreadable text
// counts as announcement mode.
bool isScheduleMode(std::string_view episodes) {
    auto count = readEpisodeCount(episodes);
    return count && *count > 0;
}

// Turns the raw field texts into a request, or into none if something needed is missing. With "3"
// episodes, weekday "5" and time "20:15" it carries 3, 5 and "20:15" and no date; with "0" it
// needs the announced date and ignores weekday and time. Time and date are checked for being
// filled in, not for their format.
std::optional<ActivationRequest> activationRequest(const ActivationInputs& inputs) {
    auto count = readEpisodeCount(inputs.episodes);
    // The floor comparison refuses fractions such as 2.5. The upper bound has to be tested before
    // the cast below, because converting a double outside the integer's range is undefined.
    if (!count || *count < 0 || *count != std::floor(*count) || *count > kLargestEpisodeCount)
        return std::nullopt;
    ActivationRequest request;
    request.episodesNow = static_cast<std::int64_t>(*count);
    // A request describes either a schedule or an announcement. The members of the other kind stay
    // unset, and activate() later tells the two apart by whether a weekday is present.
    if (request.episodesNow > 0) {
        auto weekday = readWeekday(inputs.weekday);
        if (!weekday || inputs.time.empty())
            return std::nullopt;
        request.releaseWeekday = *weekday;
        request.releaseTime = inputs.time;
    } else {
        if (inputs.announcedDate.empty())
            return std::nullopt;
        request.announcedDate = inputs.announcedDate;
    }
    return request;
}

// The mode is passed in by the caller, because it was settled when the request was built. A
// schedule's text names the season as well as the number of notified users; an announcement's
// gives the number alone.
std::string activationSuccessText(bool scheduleMode, const ActivationResult& result, const LanguageContext& language) {
    if (scheduleMode) {
        return language.t(
            "ongoingRelease.seasonActivated", {{"season", result.seasonNumber}, {"n", result.notifiedUsers}});
    }
    return language.t("ongoingRelease.announced", {{"n", result.notifiedUsers}});
}

OngoingReleaseAdminView::OngoingReleaseAdminView(AppContext& context) : AppView(context) { }

void OngoingReleaseAdminView::search() {
    // Trimming applies to this check alone; the query is sent as typed.
    if (characterCount(trimBlanks(m_query)) < kShortestReleaseSearch)
        return;
    // The errors of earlier actions go away only if load returns true; otherwise they stay on the
    // page.
    if (load(m_results, searchTitles(m_query, "", ""), "Suche fehlgeschlagen",
            Loadable<std::vector<MediaTitle>>::While::KeepShown))
        clearErrors();
}

// Works only on a title from the current results, since the panel needs the whole MediaTitle and
// not just its id. An unknown id is ignored.
void OngoingReleaseAdminView::selectTitle(const std::string& titleId) {
    if (!signedIn() || !m_results.loaded())
        return;
    auto found = std::find_if(
        m_results->begin(), m_results->end(), [&](const MediaTitle& title) { return title.id == titleId; });
    if (found == m_results->end())
        return;
    clearErrors();
    // Removes the success note of an earlier activation, which would otherwise appear beside the
    // newly chosen title.
    m_activation.clear();
    // Starts the form in announcement mode with no date. Weekday and time keep what was entered
    // last.
    m_inputs.episodes = "0";
    m_inputs.announcedDate.clear();
    // The title is copied into the callback because a new search may replace the results before
    // the record arrives. It becomes the selected one only once the record is there, so a failed
    // read leaves the result list in place.
    load(m_record, ongoingRelease(titleId), "Status konnte nicht geladen werden", Loadable<OngoingRelease>::While::Clear,
        [this, title = *found](bool landed) {
            if (landed && m_record.loaded())
                m_selected = title;
        });
}

// Goes back to the bare search form. The query text is kept, but the results go, so the list
// returns only after another search. With nothing selected, showing() is false for any id, and
// answers still on their way leave the page alone.
void OngoingReleaseAdminView::chooseOtherTitle() {
    m_selected.reset();
    m_record.reset();
    m_results.reset();
    m_activation.reset();
    m_end.reset();
    m_pauseChange.reset();
}

// The check for late answers: true only while the title that a request was made for is still the
// selected one.
bool OngoingReleaseAdminView::showing(const std::string& titleId) const {
    return m_selected && m_selected->id == titleId;
}

// Clears failures but not loaded values, so the results, the record and the success note stay
// visible.
void OngoingReleaseAdminView::clearErrors() {
    m_results.clearError();
    m_record.clearError();
    m_activation.clearError();
    m_end.clearError();
    m_pauseChange.clearError();
}

// Picks a single message for the page. Failures of the user's own actions come first, then the
// record's, then the search's. It returns a reference, so the silent entry has to be static to
// outlive the call.
const std::optional<std::string>& OngoingReleaseAdminView::error() const {
    // A failed read of the record shown is silent: the panel keeps the record it has.
    static const std::optional<std::string> kSilent;
    return firstError({&m_activation.error(), &m_end.error(), &m_pauseChange.error(),
        m_record.loaded() ? &kSilent : &m_record.error(), &m_results.error()});
}

// Called after a successful write to bring the panel up to date. It passes an empty error text, as
// error() hides a failed read while a record is shown. If the title has changed meanwhile, nothing
// is read.
void OngoingReleaseAdminView::refresh(const std::string& titleId) {
    if (!showing(titleId))
        return;
    // Pause changes may overlap: the record of the refresh started last stays.
    load(m_record, ongoingRelease(titleId), "", Loadable<OngoingRelease>::While::KeepShown);
}

void OngoingReleaseAdminView::activate() {
    if (!signedIn() || !m_selected || busy())
        return;
    // Incomplete or invalid inputs end here without a message and without a request, and errors
    // already shown stay.
    auto request = activationRequest(m_inputs);
    if (!request)
        return;
    clearErrors();
    // Taken from the request now, because the inputs can change before the answer arrives and are
    // reset when it does.
    const bool scheduleMode = request->releaseWeekday.has_value();
    write(m_activation, activateOngoingRelease(m_selected->id, *request), "Aktivieren fehlgeschlagen",
        [this, titleId = m_selected->id, scheduleMode](const ActivationResult& result) {
            // For a title no longer shown, the success text must not appear and the inputs, which
            // by now belong to another title, must not be reset.
            if (!showing(titleId))
                return;
            m_activated = activationSuccessText(scheduleMode, result, language());
            // The inputs go back to their start values after a success only; a failed activation
            // keeps them for another try.
            m_inputs.episodes = "0";
            m_inputs.announcedDate.clear();
            refresh(titleId);
        });
}

// Only asks the question; endOngoingMode does the work after a yes. The id is fixed here, so the
// answer applies to the title the question was about, even if another one is selected by then.
void OngoingReleaseAdminView::deactivate() {
    if (!signedIn() || !m_selected || busy())
        return;
    page().confirm(t("ongoingRelease.confirmEnd"), guard([this, titleId = m_selected->id](bool confirmed) {
        if (confirmed)
            endOngoingMode(titleId);
    }));
}

void OngoingReleaseAdminView::endOngoingMode(const std::string& titleId) {
    // The dialog may have been open while the title changed or another request began.
    if (!showing(titleId) || !signedIn() || busy())
        return;
    clearErrors();
    // Drops the note of an earlier activation, which would contradict the end of the ongoing mode.
    m_activation.clear();
    // The refreshed record decides what the panel shows next: once it is no longer active, the
    // activation form takes the place of the active controls.
    write(m_end, deactivateOngoingRelease(titleId), "Beenden fehlgeschlagen", [this, titleId] { refresh(titleId); });
}

// Unlike activate() and deactivate(), this does not test busy(), so a pause can be added while
// another request is running. Without a date nothing is sent.
void OngoingReleaseAdminView::addPause() {
    if (!signedIn() || !m_selected || m_pauseDate.empty())
        return;
    clearErrors();
    write(m_pauseChange, addOngoingPause(m_selected->id, m_pauseDate), "Pause konnte nicht hinzugefügt werden",
        [this, titleId = m_selected->id] {
            if (!showing(titleId))
                return;
            // The date is cleared after a success only. If adding fails, it stays in the field and
            // can be sent again.
            m_pauseDate.clear();
            refresh(titleId);
        });
}

// Leaves the list untouched until the service has confirmed; the row disappears when refresh
// brings a record without it. Like addPause, it does not wait for other requests.
void OngoingReleaseAdminView::removePause(const std::string& pauseId) {
    if (!signedIn() || !m_selected)
        return;
    clearErrors();
    write(m_pauseChange, removeOngoingPause(m_selected->id, pauseId), "Pause konnte nicht entfernt werden",
        [this, titleId = m_selected->id] { refresh(titleId); });
}

// Builds the page from the current state alone. The result list and the panel exclude each other:
// the list needs an unset selection, the panel a selected title and its loaded record.
Node OngoingReleaseAdminView::render() {
    auto page = div().id("ongoing").cls("page page-medium ongoing-page")
                    .add(pageHeading(t("ongoingRelease.heading"), "ongoing-heading"))
                    .add(p().id("ongoing-intro").cls("muted ongoing-intro")
                            .text(t("ongoingRelease.intro")))
                    .add(renderSearchForm());
    page.add(errorLine("ongoing-error", error()));
    // The note stays through later searches and pause changes, since these clear errors but not
    // m_activation itself. Choosing a title, leaving it or ending the ongoing mode removes it.
    if (m_activation.done())
        page.add(div().id("ongoing-success").cls("ongoing-success").attr("role", "status").text(m_activated));
    // Needs a finished search: before the first one, neither this note nor the list below appears.
    if (m_results.loaded() && m_results->empty())
        page.add(emptyNote("ongoing-no-results", t("staff.noHits")));
    if (!m_selected && m_results.loaded() && !m_results->empty())
        page.add(renderResults(*m_results));
    if (m_selected && m_record.loaded())
        page.add(renderPanel(*m_selected, *m_record));
    return page;
}

// The busy text follows the search alone; loading a title's record does not change this button.
Node OngoingReleaseAdminView::renderSearchForm() {
    return searchForm({.formId = "ongoing-search-form", .inputId = "ongoing-search-input",
                          .submitId = "ongoing-search-button", .placeholder = t("staff.titleSearch"),
                          .submitText = t("staff.search"), .busyText = t("staff.searching"),
                          .searching = m_results.loading()},
        m_query, [this] { search(); });
}

// The click handler captures a copy of the id rather than the title, because the results it refers
// to may have been replaced by the time of the click.
Node OngoingReleaseAdminView::renderResults(const std::vector<MediaTitle>& results) {
    return div().id("ongoing-results").cls("ongoing-results").add(each(results, [this](const MediaTitle& title) {
        return button()
            .key(title.id)
            .id("ongoing-result-" + title.id)
            .cls("ongoing-result")
            .test("ongoing-result")
            .attr("type", "button")
            .attr("data-title-id", title.id)
            .onClick("selectTitle", title.id, [this, id = title.id] { selectTitle(id); })
            .add(span().test("ongoing-result-name").text(staffTitleName(title)))
            .text(" ")
            .add(span().cls("ongoing-faint").test("ongoing-result-original").text("(" + title.originalTitle + ")"));
    }));
}

// Shows the same heading and status line for both states and switches only the controls below. The
// next season's number is given in either case.
Node OngoingReleaseAdminView::renderPanel(const MediaTitle& title, const OngoingRelease& record) {
    auto status = p().id("ongoing-status").cls("ongoing-status").text(t("ongoingRelease.status"));
    if (record.isActive()) {
        // The season number is optional even for an active record. With 3 the text names season 3;
        // without a number it just says that the mode is active.
        std::string active = record.ongoingSeasonNumber
            ? t("ongoingRelease.activeSeason", {{"n", *record.ongoingSeasonNumber}})
            : t("ongoingRelease.active");
        status.add(span().id("ongoing-state").cls("success").text(std::move(active)));
    } else {
        status.add(span().id("ongoing-state").cls("ongoing-faint").text(t("ongoingRelease.inactive")));
    }
    status.text(" · ").add(span().id("ongoing-next-season").cls("ongoing-faint")
            .text(t("ongoingRelease.nextSeason", {{"n", record.naechsteStaffelNummer}})));

    // The title's id is part of the key, so the panel of another title counts as a new element and
    // not as a changed one.
    return div()
        .key("panel-" + title.id)
        .id("ongoing-panel")
        .cls("card ongoing-panel")
        .attr("data-title-id", title.id)
        .add(div().cls("ongoing-panel-heading")
                .add(h2().id("ongoing-title-name").cls("ongoing-title-name").text(staffTitleName(title)))
                .add(button()
                        .id("ongoing-change-title")
                        .cls("text-button")
                        .attr("type", "button")
                        .onClick("chooseOtherTitle", [this] { chooseOtherTitle(); })
                        .text(t("staff.otherTitle"))))
        .add(std::move(status))
        .add(record.isActive() ? renderActiveControls(record) : renderActivationForm(record));
}

// The episode count decides the rest of the form. Changing it from "0" to "1" updates m_inputs,
// and the next render replaces the date field with weekday and time. The name attributes have to
// match those given to adoptField, or a submitted value would be missed.
Node OngoingReleaseAdminView::renderActivationForm(const OngoingRelease& record) {
    const bool scheduleMode = isScheduleMode(m_inputs.episodes);
    auto episodes = div().cls("field")
                        .add(label().id("ongoing-episodes-label").attr("for", "ongoing-episodes")
                                .text(t("ongoingRelease.episodesQuestion", {{"n", record.naechsteStaffelNummer}})))
                        .add(input("number")
                                .id("ongoing-episodes")
                                .attr("name", "episodesNow")
                                .attr("min", "0")
                                .attr("step", "1")
                                .value(m_inputs.episodes)
                                .onInput("episodes", [this](const std::string& value) { m_inputs.episodes = value; }))
                        .add(p().id("ongoing-episodes-hint").cls("ongoing-hint ongoing-faint")
                                .text(t("ongoingRelease.episodesHint")));

    auto activation = form()
                    .id("ongoing-activate-form")
                    .cls("ongoing-activate")
                    .onSubmit("activate", [this](const Event& event) {
                        // The submitted values must be taken over before activate(), which reads
                        // m_inputs. In announcement mode the form has no weekday or time, so those
                        // two keep their stored values.
                        adoptField(event, "episodesNow", m_inputs.episodes);
                        adoptField(event, "releaseWeekday", m_inputs.weekday);
                        adoptField(event, "releaseTime", m_inputs.time);
                        adoptField(event, "announcedDate", m_inputs.announcedDate);
                        activate();
                    })
                    .add(std::move(episodes));

    if (scheduleMode) {
        std::vector<Node> weekdays;
        // The option's value is its index in the name table, the same number readWeekday turns
        // back into the weekday: Wednesday is "3".
        for (std::size_t value = 0; value < kWeekdayNames.size(); ++value)
            weekdays.push_back(option(std::to_string(value), t(kWeekdayNames[value]))
                    .key(std::to_string(value))
                    .test("ongoing-weekday-option"));
        // The time is marked as required because activationRequest drops a request with an empty
        // time without telling the user.
        activation.add(div().id("ongoing-schedule").cls("ongoing-pair")
                .add(div().cls("field")
                        .add(label().attr("for", "ongoing-weekday").text(t("ongoingRelease.weekday")))
                        .add(select()
                                .id("ongoing-weekday")
                                .attr("name", "releaseWeekday")
                                .value(m_inputs.weekday)
                                .onChange("weekday", [this](const std::string& value) { m_inputs.weekday = value; })
                                .add(std::move(weekdays))))
                .add(div().cls("field")
                        .add(label().attr("for", "ongoing-time").text(t("ongoingRelease.time")))
                        .add(input("time")
                                .id("ongoing-time")
                                .attr("name", "releaseTime")
                                .flag("required")
                                .value(m_inputs.time)
                                .onInput("time", [this](const std::string& value) { m_inputs.time = value; }))));
    } else {
        // The date is required for the same reason: with 0 episodes, no request can be built
        // without it.
        activation.add(div().id("ongoing-announcement").cls("field")
                .add(label().attr("for", "ongoing-announced-date").text(t("ongoingRelease.announcedDate")))
                .add(input("date")
                        .id("ongoing-announced-date")
                        .attr("name", "announcedDate")
                        .flag("required")
                        .value(m_inputs.announcedDate)
                        .onInput("announcedDate",
                            [this](const std::string& value) { m_inputs.announcedDate = value; })));
    }
    // The label comes from the same scheduleMode as the fields above, so button and form name the
    // same action.
    return std::move(activation).add(busyButton("ongoing-activate-button", busy(),
        scheduleMode ? t("ongoingRelease.activate") : t("ongoingRelease.announce"), t("staff.saving")));
}

// Shown while the record is active: a button that ends the mode, and the pauses with a form to add
// one.
Node OngoingReleaseAdminView::renderActiveControls(const OngoingRelease& record) {
    auto pauses = div().id("ongoing-pauses").cls("ongoing-pauses")
                      .add(h3().id("ongoing-pauses-title").cls("ongoing-pauses-title").text(t("ongoingRelease.pauses")))
                      .add(form()
                              .id("ongoing-pause-form")
                              .cls("ongoing-pause-form")
                              .onSubmit("addPause", [this](const Event& event) {
                                  // The date from the form replaces the stored one first, because
                                  // addPause() reads m_pauseDate and does nothing if it is empty.
                                  adoptField(event, "pauseDate", m_pauseDate);
                                  addPause();
                              })
                              .add(input("date")
                                      .id("ongoing-pause-date")
                                      .attr("name", "pauseDate")
                                      .flag("required")
                                      .value(m_pauseDate)
                                      .onInput("pauseDate", [this](const std::string& value) { m_pauseDate = value; }))
                              .add(button()
                                      .id("ongoing-pause-add")
                                      .cls("primary-button")
                                      .attr("type", "submit")
                                      .text(t("ongoingRelease.addPause"))));
    if (record.pauses.empty()) {
        pauses.add(emptyNote("ongoing-no-pauses", t("ongoingRelease.noPauses")));
    } else {
        pauses.add(ul().id("ongoing-pause-list").cls("ongoing-pause-list").add(each(record.pauses,
            [this](const OngoingPause& pause) {
                // The pause's id serves as the key, so the remaining rows keep their identity when
                // one is removed. The handler holds its own copy of the id, as refresh may replace
                // the record and its pauses.
                return li()
                    .key(pause.id)
                    .id("ongoing-pause-" + pause.id)
                    .cls("ongoing-pause")
                    .test("ongoing-pause")
                    .attr("data-pause-id", pause.id)
                    .add(span().test("ongoing-pause-day").text(germanDate(pause.pauseDate)))
                    .add(button()
                            .id("ongoing-pause-remove-" + pause.id)
                            .cls("text-button danger")
                            .test("ongoing-pause-remove")
                            .attr("type", "button")
                            .onClick("removePause", pause.id, [this, id = pause.id] { removePause(id); })
                            .text(t("ongoingRelease.removePause")));
            })));
    }
    // The end button is disabled while busy(), matching the check in deactivate(). The pause
    // buttons are not, because pause changes are allowed to overlap.
    return div().id("ongoing-active").cls("ongoing-active")
        .add(button()
                .id("ongoing-deactivate")
                .cls("ongoing-end-button")
                .attr("type", "button")
                .flag("disabled", busy())
                .onClick("deactivate", [this] { deactivate(); })
                .text(t("ongoingRelease.end")))
        .add(std::move(pauses));
}

}
