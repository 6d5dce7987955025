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

constexpr std::size_t kShortestReleaseSearch = 2;
// Episode counts beyond this cannot be told apart from their neighbours as doubles; no season comes near it.
constexpr double kLargestEpisodeCount = 9007199254740992.0;

// The episode field read as a number: an empty field reads as 0, a text that is no number as none.
std::optional<double> readEpisodeCount(std::string_view episodes) {
    std::string text = trimBlanks(episodes);
    if (text.empty())
        return 0.0;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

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
    for (const auto& [field, value] : event.form) {
        if (field == name) {
            target = value;
            return;
        }
    }
}

}

bool isScheduleMode(std::string_view episodes) {
    auto count = readEpisodeCount(episodes);
    return count && *count > 0;
}

std::optional<ActivationRequest> activationRequest(const ActivationInputs& inputs) {
    auto count = readEpisodeCount(inputs.episodes);
    if (!count || *count < 0 || *count != std::floor(*count) || *count > kLargestEpisodeCount)
        return std::nullopt;
    ActivationRequest request;
    request.episodesNow = static_cast<std::int64_t>(*count);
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

std::string activationSuccessText(bool scheduleMode, const ActivationResult& result, const LanguageContext& language) {
    if (scheduleMode) {
        return language.t(
            "ongoingRelease.seasonActivated", {{"season", result.seasonNumber}, {"n", result.notifiedUsers}});
    }
    return language.t("ongoingRelease.announced", {{"n", result.notifiedUsers}});
}

OngoingReleaseAdminView::OngoingReleaseAdminView(AppContext& context) : AppView(context) { }

void OngoingReleaseAdminView::search() {
    if (characterCount(trimBlanks(m_query)) < kShortestReleaseSearch)
        return;
    m_error.reset();
    m_searching = true;
    const auto number = ++m_searchNumber;
    call(searchTitles(m_query, "", ""), [this, number](Result<std::vector<MediaTitle>> results) {
        if (number != m_searchNumber)
            return;
        m_searching = false;
        if (!results) {
            m_error = messageOr(results.error(), "Suche fehlgeschlagen");
            return;
        }
        m_results = std::move(*results);
    });
}

void OngoingReleaseAdminView::selectTitle(const std::string& titleId) {
    if (!signedIn() || !m_results)
        return;
    auto found = std::find_if(
        m_results->begin(), m_results->end(), [&](const MediaTitle& title) { return title.id == titleId; });
    if (found == m_results->end())
        return;
    m_error.reset();
    m_success.reset();
    m_inputs.episodes = "0";
    m_inputs.announcedDate.clear();
    const auto selection = ++m_selection;
    call(ongoingRelease(titleId), [this, selection, title = *found](Result<OngoingRelease> record) mutable {
        if (selection != m_selection)
            return;
        if (!record) {
            m_error = messageOr(record.error(), "Status konnte nicht geladen werden");
            return;
        }
        m_selected = std::move(title);
        m_record = std::move(*record);
    });
}

void OngoingReleaseAdminView::chooseOtherTitle() {
    ++m_selection;
    m_selected.reset();
    m_record.reset();
    m_results.reset();
}

void OngoingReleaseAdminView::refresh(std::uint64_t selection) {
    if (selection != m_selection || !m_selected || !signedIn())
        return;
    // Refreshes are not numbered: pause changes may overlap, and the record of the one that finishes last stays.
    call(ongoingRelease(m_selected->id), [this, selection](Result<OngoingRelease> record) {
        if (selection != m_selection || !record)
            return;
        m_record = std::move(*record);
    });
}

void OngoingReleaseAdminView::activate() {
    if (!signedIn() || !m_selected || m_busy)
        return;
    auto request = activationRequest(m_inputs);
    if (!request)
        return;
    m_error.reset();
    m_success.reset();
    m_busy = true;
    const auto selection = m_selection;
    const bool scheduleMode = request->releaseWeekday.has_value();
    call(activateOngoingRelease(m_selected->id, *request),
        [this, selection, scheduleMode](Result<ActivationResult> result) {
            m_busy = false;
            if (selection != m_selection)
                return;
            if (!result) {
                m_error = messageOr(result.error(), "Aktivieren fehlgeschlagen");
                return;
            }
            m_success = activationSuccessText(scheduleMode, *result, language());
            m_inputs.episodes = "0";
            m_inputs.announcedDate.clear();
            refresh(selection);
        });
}

void OngoingReleaseAdminView::deactivate() {
    if (!signedIn() || !m_selected || m_busy)
        return;
    const auto selection = m_selection;
    page().confirm(t("ongoingRelease.confirmEnd"), guard([this, selection](bool confirmed) {
        if (confirmed)
            endOngoingMode(selection);
    }));
}

void OngoingReleaseAdminView::endOngoingMode(std::uint64_t selection) {
    // The dialog may have been open while the title changed or another request began.
    if (selection != m_selection || !m_selected || !signedIn() || m_busy)
        return;
    m_error.reset();
    m_success.reset();
    m_busy = true;
    call(deactivateOngoingRelease(m_selected->id), [this, selection](Result<void> result) {
        m_busy = false;
        if (selection != m_selection)
            return;
        if (!result) {
            m_error = messageOr(result.error(), "Beenden fehlgeschlagen");
            return;
        }
        refresh(selection);
    });
}

void OngoingReleaseAdminView::addPause() {
    if (!signedIn() || !m_selected || m_pauseDate.empty())
        return;
    m_error.reset();
    const auto selection = m_selection;
    call(addOngoingPause(m_selected->id, m_pauseDate), [this, selection](Result<void> result) {
        if (selection != m_selection)
            return;
        if (!result) {
            m_error = messageOr(result.error(), "Pause konnte nicht hinzugefügt werden");
            return;
        }
        m_pauseDate.clear();
        refresh(selection);
    });
}

void OngoingReleaseAdminView::removePause(const std::string& pauseId) {
    if (!signedIn() || !m_selected)
        return;
    m_error.reset();
    const auto selection = m_selection;
    call(removeOngoingPause(m_selected->id, pauseId), [this, selection](Result<void> result) {
        if (selection != m_selection)
            return;
        if (!result) {
            m_error = messageOr(result.error(), "Pause konnte nicht entfernt werden");
            return;
        }
        refresh(selection);
    });
}

Node OngoingReleaseAdminView::render() {
    auto page = div().id("ongoing").cls("page page-medium ongoing-page")
                    .add(pageHeading(t("ongoingRelease.heading"), "ongoing-heading"))
                    .add(p().id("ongoing-intro").cls("muted ongoing-intro")
                            .text(t("ongoingRelease.intro")))
                    .add(renderSearchForm());
    page.add(errorLine("ongoing-error", m_error));
    if (m_success)
        page.add(div().id("ongoing-success").cls("ongoing-success").attr("role", "status").text(*m_success));
    if (m_results && m_results->empty())
        page.add(emptyNote("ongoing-no-results", t("staff.noHits")));
    if (!m_selected && m_results && !m_results->empty())
        page.add(renderResults(*m_results));
    if (m_selected && m_record)
        page.add(renderPanel(*m_selected, *m_record));
    return page;
}

Node OngoingReleaseAdminView::renderSearchForm() {
    return form()
        .id("ongoing-search-form")
        .cls("search-form")
        .onSubmit("search", [this](const Event& event) {
            adoptField(event, "q", m_query);
            search();
        })
        .add(input("text")
                .id("ongoing-search-input")
                .attr("name", "q")
                .attr("placeholder", t("staff.titleSearch"))
                .flag("autofocus")
                .value(m_query)
                .onInput("query", [this](const std::string& value) { m_query = value; }))
        .add(busyButton("ongoing-search-button", m_searching, t("staff.search"), t("staff.searching")));
}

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

Node OngoingReleaseAdminView::renderPanel(const MediaTitle& title, const OngoingRelease& record) {
    auto status = p().id("ongoing-status").cls("ongoing-status").text(t("ongoingRelease.status"));
    if (record.isActive()) {
        std::string active = record.ongoingSeasonNumber
            ? t("ongoingRelease.activeSeason", {{"n", *record.ongoingSeasonNumber}})
            : t("ongoingRelease.active");
        status.add(span().id("ongoing-state").cls("success").text(std::move(active)));
    } else {
        status.add(span().id("ongoing-state").cls("ongoing-faint").text(t("ongoingRelease.inactive")));
    }
    status.text(" · ").add(span().id("ongoing-next-season").cls("ongoing-faint")
            .text(t("ongoingRelease.nextSeason", {{"n", record.naechsteStaffelNummer}})));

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
                        adoptField(event, "episodesNow", m_inputs.episodes);
                        adoptField(event, "releaseWeekday", m_inputs.weekday);
                        adoptField(event, "releaseTime", m_inputs.time);
                        adoptField(event, "announcedDate", m_inputs.announcedDate);
                        activate();
                    })
                    .add(std::move(episodes));

    if (scheduleMode) {
        std::vector<Node> weekdays;
        for (std::size_t value = 0; value < kWeekdayNames.size(); ++value)
            weekdays.push_back(option(std::to_string(value), t(kWeekdayNames[value]))
                    .key(std::to_string(value))
                    .test("ongoing-weekday-option"));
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
    return std::move(activation).add(busyButton("ongoing-activate-button", m_busy,
        scheduleMode ? t("ongoingRelease.activate") : t("ongoingRelease.announce"), t("staff.saving")));
}

Node OngoingReleaseAdminView::renderActiveControls(const OngoingRelease& record) {
    auto pauses = div().id("ongoing-pauses").cls("ongoing-pauses")
                      .add(h3().id("ongoing-pauses-title").cls("ongoing-pauses-title").text(t("ongoingRelease.pauses")))
                      .add(form()
                              .id("ongoing-pause-form")
                              .cls("ongoing-pause-form")
                              .onSubmit("addPause", [this](const Event& event) {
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
    return div().id("ongoing-active").cls("ongoing-active")
        .add(button()
                .id("ongoing-deactivate")
                .cls("ongoing-end-button")
                .attr("type", "button")
                .flag("disabled", m_busy)
                .onClick("deactivate", [this] { deactivate(); })
                .text(t("ongoingRelease.end")))
        .add(std::move(pauses));
}

}
