/*
 * Shows one library entry and sends each change of it as a small JSON body. The entry is replaced
 * by what the service answers, so a failed save leaves the old values on the page. Rendering reads
 * the entry, the full record and the states of the save, removal and announcement, and the
 * handlers it attaches lead back to those requests. The targets of the progress buttons are
 * calculated anew whenever the progress is drawn. Titles with seasons load their full record after
 * mounting and work with free counters until it arrives.
 */
#include "ui/library/title_detail_view.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "ui/catalog/catalog_service.h"
#include "ui/catalog/library_card.h"
#include "ui/core/pieces.h"
#include "ui/kit/page.h"
#include "ui/library/season_announcement.h"

namespace kavrel {

using namespace kit;
using nlohmann::json;

// Calculates the targets in advance, so that a press just saves what its move holds. A move
// without season and episode is not the same as a disabled one: with seasons 1 and 2 known and
// season 5 shown, episode forward has no target but stays enabled.
ProgressControls progressControls(const LibraryEntry& entry, const SeasonProgress& seasons) {
    ProgressControls controls;
    if (seasons.empty()) {
        // Missing progress counts as season 1, episode 0. A button fills in its own number alone,
        // so a season step leaves the episode out of the saved body. The limits are 1 for seasons
        // and 0 for episodes: back from season 1 gives max(1, 0) = 1 and saves 1 again.
        std::int64_t season = entry.currentSeason.value_or(1);
        std::int64_t episode = entry.currentEpisode.value_or(0);
        controls.shownSeason = season;
        controls.shownEpisode = episode;
        controls.seasonBack.season = std::max<std::int64_t>(1, season - 1);
        controls.seasonForward.season = season + 1;
        controls.episodeBack.episode = std::max<std::int64_t>(0, episode - 1);
        controls.episodeForward.episode = episode + 1;
        return controls;
    }

    // Neighbours are found by position, so a copy is put in order of number first; the given list
    // may come as 2, 1. Going by position also steps over gaps in the numbering.
    SeasonProgress sorted = seasons;
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const SeasonLine& left, const SeasonLine& right) { return left.number < right.number; });
    controls.hasKnownSeasons = true;
    // Missing progress here means the lowest season and episode 1, not 0 as with the free
    // counters. The first press on episode forward therefore leads to episode 2.
    controls.shownSeason = entry.currentSeason.value_or(sorted.front().number);
    controls.shownEpisode = entry.currentEpisode.value_or(1);

    // The shown season's place in the sorted list; without one the place counts as just before the first.
    std::optional<std::size_t> index;
    for (std::size_t position = 0; position < sorted.size(); ++position) {
        if (sorted[position].number == controls.shownSeason) {
            index = position;
            break;
        }
    }
    // These point into `sorted`, which must not change from here on. Without a place, `next` is
    // the first season and `previous` is null: from an unlisted season 5, season forward leads to
    // season 1.
    const SeasonLine* record = index ? &sorted[*index] : nullptr;
    const SeasonLine* next = index ? (*index + 1 < sorted.size() ? &sorted[*index + 1] : nullptr) : &sorted.front();
    const SeasonLine* previous = index && *index > 0 ? &sorted[*index - 1] : nullptr;
    // Without a place the first flag is false and the second true, so the forward buttons stay
    // enabled and season back is disabled.
    bool atLast = index && *index + 1 == sorted.size();
    bool atFirstOrBefore = !index || *index == 0;
    if (record)
        controls.episodeCount = record->episodeCount;

    auto to = [](std::int64_t season, std::int64_t episode) {
        ProgressMove move;
        move.season = season;
        move.episode = episode;
        return move;
    };

    // Season 1 with 12 episodes: at episode 11, 12 > 12 is false and the move is season 1, episode
    // 12; at episode 12, 13 > 12 leads to season 2, episode 1. A season outside the list has no
    // known length, so it gets no target.
    if (record) {
        if (controls.shownEpisode + 1 > record->episodeCount) {
            if (next)
                controls.episodeForward = to(next->number, 1);
        } else {
            controls.episodeForward = to(controls.shownSeason, controls.shownEpisode + 1);
        }
    }
    // Set after the target, because assigning a whole move puts the flag back to false. The
    // comparison also covers saved progress beyond the episode count.
    controls.episodeForward.disabled = controls.shownEpisode >= (record ? record->episodeCount : 1) && atLast;

    // Back from the first episode lands on the last one of the season before: season 2, episode 1
    // leads to season 1, episode 12. Within a season no list is needed, so an unlisted season 5
    // still steps from episode 3 to 2.
    if (controls.shownEpisode - 1 < 1) {
        if (previous)
            controls.episodeBack = to(previous->number, previous->episodeCount);
    } else {
        controls.episodeBack = to(controls.shownSeason, controls.shownEpisode - 1);
    }
    controls.episodeBack.disabled = controls.shownEpisode <= 1 && atFirstOrBefore;

    // A season step starts at episode 1 in both directions, unlike episode back, which enters the
    // earlier season at its end.
    if (next)
        controls.seasonForward = to(next->number, 1);
    controls.seasonForward.disabled = atLast;

    if (previous)
        controls.seasonBack = to(previous->number, 1);
    controls.seasonBack.disabled = atFirstOrBefore;
    return controls;
}

json suggestEditPrefill(const LibraryEntry& entry, const std::optional<SeasonProgress>& seasons,
    std::string_view language) {
    const MediaTitle& title = entry.mediaTitle;
    const TitleTranslation* translation = displayTranslation(title, language);
    json prefill = json::object();
    prefill["targetMediaTitleId"] = title.id;
    if (!title.type.empty())
        prefill["type"] = title.type;
    prefill["originalTitle"] = title.originalTitle;
    // Language and title fall back separately: a translation without a title still gives its
    // language, while the title is taken from the original one. Without a translation the result
    // is `de` with the original title.
    prefill["language"] = translation && !translation->language.empty() ? translation->language : "de";
    prefill["title"] = translation && translation->title && !translation->title->empty() ? *translation->title
                                                                                         : title.originalTitle;
    if (translation && translation->description)
        prefill["description"] = *translation->description;
    if (title.releaseYear)
        prefill["releaseYear"] = *title.releaseYear;
    if (title.studio)
        prefill["studio"] = *title.studio;
    if (title.coverUrl)
        prefill["coverUrl"] = *title.coverUrl;
    if (!title.genres.empty())
        prefill["genres"] = title.genres;
    // A format left on a title of another type is not handed over.
    if (title.type == "ANIME" && title.animeFormat)
        prefill["animeFormat"] = *title.animeFormat;
    // Seasons that are unknown and seasons known to be none both leave the field out. The lines
    // keep the order of the record; sorting is done for the progress buttons alone.
    if (title.hasSeasons() && seasons && !seasons->empty()) {
        json lines = json::array();
        for (const auto& season : *seasons)
            lines.push_back({{"number", season.number}, {"episodeCount", season.episodeCount}});
        prefill["seasons"] = std::move(lines);
    }
    return prefill;
}

TitleDetailView::TitleDetailView(AppContext& context, LibraryEntry entry, Callbacks callbacks)
    : AppView(context), m_entry(std::move(entry)), m_callbacks(std::move(callbacks)) { }

TitleDetailView::~TitleDetailView() = default;

// Runs once the view is in place. A title without seasons sends nothing, and its record then
// counts as neither loaded nor failed.
void TitleDetailView::mounted() {
    if (!m_entry.mediaTitle.hasSeasons())
        return;
    load(m_record, titleRecord(m_entry.mediaTitle.id), "");
}

// A failed request gives an empty list and an open one no value; the progress row treats both as
// free counters, so it works at once and survives a failure. The failure is not part of the error
// line.
std::optional<SeasonProgress> TitleDetailView::seasons() const {
    if (m_record.loaded())
        return m_record->seasons;
    if (m_record.error())
        return SeasonProgress{};
    return std::nullopt;
}

// Removal stands first because starting one does not clear the errors of the other two, whereas a
// save or an announcement that starts clears the rest.
const std::optional<std::string>& TitleDetailView::error() const {
    return firstError({&m_remove.error(), &m_save.error(), &m_announcement.error()});
}

// One save at a time, because an answer replaces the whole entry and two overlapping ones could
// bring back older values. A refused call leaves the errors as they are.
bool TitleDetailView::save(const json& changes) {
    if (m_save.sending())
        return false;
    m_remove.clearError();
    m_announcement.clearError();
    // The status choice shows the entry's status again once the save ends, the saved one or the old one.
    return write(m_save, saveLibraryEntry(m_entry.mediaTitle.id, changes), "Speichern fehlgeschlagen",
        [this](LibraryEntry saved) { m_entry = std::move(saved); });
}

// Checked here as well as in the drawing, since the event of a disabled button can still arrive. A
// move without a target would otherwise send an empty body.
void TitleDetailView::move(const ProgressMove& move) {
    if (move.disabled || !move.doesSomething())
        return;
    // Only the numbers the move holds are sent: a free episode step gives `currentEpisode` alone,
    // a step across a season boundary gives both.
    json body = json::object();
    if (move.season)
        body["currentSeason"] = *move.season;
    if (move.episode)
        body["currentEpisode"] = *move.episode;
    save(body);
}

void TitleDetailView::chooseStatus(const std::string& status) {
    if (save(json{{"status", status}}))
        m_pendingStatus = status;
}

// Sends the opposite of the saved value; the star changes when the answer arrives, not with the
// click.
void TitleDetailView::toggleFavorite() {
    save(json{{"isFavorite", !m_entry.isFavorite}});
}

// Values outside the ten stars send nothing.
void TitleDetailView::rate(std::int64_t value) {
    if (value < 1 || value > 10)
        return;
    save(json{{"rating", value}});
}

// The question names the title as the page shows it. Its answer goes through guard because the
// callback uses `this`. Declining sends nothing, and the owner hears of the removal after the
// service has confirmed it, so a failure keeps the page open.
void TitleDetailView::remove() {
    std::string text = t("titleDetail.confirmRemove", {{"title", displayTitle(m_entry.mediaTitle, language().language())}});
    page().confirm(text, guard([this](bool confirmed) {
        if (!confirmed)
            return;
        write(m_remove, removeLibraryEntry(m_entry.mediaTitle.id), "Entfernen fehlgeschlagen", [this] {
            if (m_callbacks.onRemoved)
                m_callbacks.onRemoved();
        });
    }));
}

void TitleDetailView::suggestEdit() {
    if (!m_callbacks.onSuggestEdit)
        return;
    // The genres and format of the full record, when it is loaded, so that the suggestion starts from them.
    LibraryEntry entry = m_entry;
    // Changes go into the copy, so the shown entry keeps what the service answered. An empty genre
    // list or a missing format in the record does not overwrite the entry's own.
    if (m_record.loaded() && !m_record->genres.empty())
        entry.mediaTitle.genres = m_record->genres;
    if (m_record.loaded() && m_record->animeFormat)
        entry.mediaTitle.animeFormat = m_record->animeFormat;
    m_callbacks.onSuggestEdit(suggestEditPrefill(entry, seasons(), language().language()));
}

// The other errors are cleared once a request has really started; a press that sends nothing
// leaves the visible message alone.
void TitleDetailView::announce() {
    if (m_announcement.send(*this, m_entry.mediaTitle.id)) {
        m_save.clearError();
        m_remove.clearError();
    }
}

Node TitleDetailView::render() {
    const MediaTitle& title = m_entry.mediaTitle;
    std::string name = displayTitle(title, language().language());

    // Joins what is known, for example "Kyojin · 2013 · Wit". A year of 0 counts as unknown, and
    // an empty studio adds no separator.
    std::string subline = title.originalTitle;
    if (title.releaseYear && *title.releaseYear != 0)
        subline += " · " + std::to_string(*title.releaseYear);
    if (title.studio && !title.studio->empty())
        subline += " · " + *title.studio;

    auto heading = div().cls("detail-heading")
                       .add(h1().id("td-title").cls("page-title").text(name))
                       .add(button()
                               .id("td-favorite")
                               .cls(m_entry.isFavorite ? "favorite-button on" : "favorite-button")
                               .attr("title", t(m_entry.isFavorite ? "titleDetail.favoriteRemove"
                                                                   : "titleDetail.favoriteAdd"))
                               .flag("disabled", m_save.sending())
                               .onClick("toggleFavorite", [this] { toggleFavorite(); })
                               .text("★"));

    auto info = div().cls("detail-info")
                    .add(std::move(heading))
                    .add(p().id("td-subline").cls("muted").text(std::move(subline)));
    if (auto description = pageDescription(title, language().language()))
        info.add(p().id("td-description").cls("detail-description").text(*description));
    // The form may be absent, and then nothing is added. It needs no check for seasons here: its
    // toggle opens it, and the actions row draws that toggle for titles with seasons.
    info.add(errorLine("td-error", error()))
        .add(renderPanel())
        .add(renderActions())
        .add(m_announcement.form(language(), [this] { announce(); }));

    return div().id("title-detail").cls("page detail-page")
        .add(button().id("td-back").cls("link-button").onClick("back", [this] {
            // The owner may leave a callback empty, and calling an empty std::function throws.
            if (m_callbacks.onBack)
                m_callbacks.onBack();
        }).text(t("titleDetail.back")))
        .add(div().cls("detail-layout")
                .add(div().id("td-cover").cls("detail-cover")
                        .add(coverFrame(title, displayTitle(title, language().language()), origin())))
                .add(std::move(info)));
}

Node TitleDetailView::renderPanel() {
    // A status outside the known list gets an option of its own in front; without it the select
    // would have no option that matches its value.
    std::vector<Node> statusOptions;
    if (!findWatchStatus(m_entry.status))
        statusOptions.push_back(option(m_entry.status, m_entry.status).key("unknown"));
    for (const auto& status : watchStatuses())
        statusOptions.push_back(option(std::string(status.value), t(status.labelKey)).key(std::string(status.value)));

    auto panel = div().cls("card detail-panel")
                     .add(div().cls("field")
                             .add(label().attr("for", "td-status").text(t("titleDetail.status")))
                             .add(select()
                                     .id("td-status")
                                     .value(m_save.sending() && m_pendingStatus ? *m_pendingStatus : m_entry.status)
                                     .attr("data-saved", m_entry.status)  // the value may be a choice still being saved
                                     .flag("disabled", m_save.sending())
                                     .onChange("chooseStatus", [this](const std::string& value) { chooseStatus(value); })
                                     .add(std::move(statusOptions))));
    if (m_entry.mediaTitle.hasSeasons())
        panel.add(renderProgress());

    // A rating of 8 lights stars 1 to 8; without a rating none is lit. The key tells apart the ten
    // handlers that share one name, and `value` is captured by copy because the click comes after
    // the loop has ended.
    std::vector<Node> stars;
    for (std::int64_t value = 1; value <= 10; ++value) {
        bool lit = m_entry.rating && value <= *m_entry.rating;
        std::string key = std::to_string(value);
        stars.push_back(button()
                .key(key)
                .cls(lit ? "star lit" : "star")
                .test("rating-star")
                .attr("title", key + "/10")
                .flag("disabled", m_save.sending())
                .onClick("rate", key, [this, value] { rate(value); })
                .text("★"));
    }
    auto rating = div().id("td-rating").cls("rating-stars").add(std::move(stars));
    if (m_entry.rating)
        rating.add(span().id("td-rating-text").cls("rating-text").text(std::to_string(*m_entry.rating) + "/10"));
    return std::move(panel).add(div().cls("field")
            .add(label().text(t("titleDetail.rating")))
            .add(std::move(rating)));
}

// No value and an empty list are merged here: while the seasons load, and after a failure, the row
// is made of free counters.
Node TitleDetailView::renderProgress() {
    ProgressControls controls = progressControls(m_entry, seasons().value_or(SeasonProgress{}));
    // The handler keeps its own copy of the move, since `controls` ends with this render. Inside
    // it the captured `move` hides the method of the same name, hence `this->move`.
    auto stepButton = [this](const std::string& id, const std::string& handler, const ProgressMove& move,
                          std::string text, std::string cls) {
        return button()
            .id(id)
            .cls(std::move(cls))
            .flag("disabled", m_save.sending() || move.disabled)
            .onClick(handler, [this, move] { this->move(move); })
            .text(std::move(text));
    };
    // The count is set when the shown season is in the list: "Episode (of 12)" then, plain
    // "Episode" otherwise.
    std::string episodeLabel = controls.episodeCount
        ? t("titleDetail.episodeOf", {{"n", *controls.episodeCount}})
        : t("titleDetail.episode");

    auto seasonGroup = div().cls("counter")
                           .add(label().id("td-season-label").text(t("titleDetail.season")))
                           .add(div().cls("counter-row")
                                   .add(stepButton("td-season-minus", "seasonBack", controls.seasonBack, "−", "step-button"))
                                   .add(span().id("td-season-value").cls("counter-value").text(std::to_string(controls.shownSeason)))
                                   .add(stepButton("td-season-plus", "seasonForward", controls.seasonForward, "+", "step-button")));
    auto episodeGroup = div().cls("counter")
                            .add(label().id("td-episode-label").text(std::move(episodeLabel)))
                            .add(div().cls("counter-row")
                                    .add(stepButton("td-episode-minus", "episodeBack", controls.episodeBack, "−", "step-button")
                                            .attr("title", t("titleDetail.episodeBackTitle")))
                                    .add(span().id("td-episode-value").cls("counter-value").text(std::to_string(controls.shownEpisode)))
                                    .add(stepButton("td-episode-plus", "episodeForward", controls.episodeForward, "+", "step-button main")
                                            .attr("title", t("titleDetail.episodeForwardTitle"))));
    return div().id("td-progress").cls("progress-row").add(std::move(seasonGroup)).add(std::move(episodeGroup));
}

Node TitleDetailView::renderActions() {
    auto row = div().id("td-actions").cls("action-row")
                   .add(button().id("td-suggest-edit").cls("text-button").onClick("suggestEdit", [this] { suggestEdit(); })
                           .text(t("titleDetail.suggestEdit")));
    // Draws the toggle or, after a successful announcement, the confirmation in its place.
    if (m_entry.mediaTitle.hasSeasons())
        row.add(m_announcement.action(language()));
    return std::move(row).add(button().id("td-remove").cls("text-button danger").onClick("remove", [this] { remove(); })
            .text(t("titleDetail.removeFromLibrary")));
}

}
