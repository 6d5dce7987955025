/*
 * A multi-step form builds up one SubmissionData draft, either for a new title or, when the draft
 * names a target title, as a change to an existing one. The list of steps is worked out anew from
 * the draft on each use, so the stored step index has meaning only together with that list. Input
 * handlers write straight into the draft. Next saves and moves on when the save succeeds; the last
 * step saves once more and then hands the draft in. A finished hand-in replaces the form with a
 * thank-you page, from which the user leaves or starts again.
 */
#include "ui/contrib/submission_wizard.h"

#include <algorithm>
#include <charconv>

#include "common/text_rules.h"
#include "ui/catalog/media_records.h"
#include "ui/contrib/contrib_service.h"
#include "ui/core/pieces.h"
#include "ui/kit/page.h"
#include "ui/service/service_client.h"
#include "ui/service/service_origin.h"

namespace kavrel {

using namespace kit;

namespace {

// The rows must stand in the order of the WizardStep values, because wizardStepInfo uses the value
// as an index. A new step needs its row at the matching place, or later steps get the wrong label.
constexpr WizardStepInfo kSteps[] = {
    {WizardStep::Type, "Typ", "submit.stepType"},
    {WizardStep::Title, "Titel", "submit.stepTitle"},
    {WizardStep::Details, "Details", "submit.stepDetails"},
    {WizardStep::Genres, "Genres", "submit.stepGenres"},
    {WizardStep::Seasons, "Staffeln", "submit.stepSeasons"},
    {WizardStep::Cover, "Cover", "submit.stepCover"},
    {WizardStep::Submit, "Absenden", "submit.stepSubmit"},
};

// The first text of each row is the value stored in the draft and compared in isStandaloneAnime,
// hasSeasons and wizardSteps. It is also part of the element ids, so it cannot be changed here
// alone.
constexpr WizardChoice kTypes[] = {
    {"ANIME", "submit.typeAnime", "submit.typeAnimeHint"},
    {"SERIES", "submit.typeSeries", "submit.typeSeriesHint"},
    {"MOVIE", "submit.typeMovie", "submit.typeMovieHint"},
};

constexpr WizardChoice kFormats[] = {
    {"SERIES", "submit.animeFormatSeries", "submit.animeFormatSeriesHint"},
    {"MOVIE", "submit.animeFormatMovie", "submit.animeFormatMovieHint"},
    {"SPECIAL", "submit.animeFormatSpecial", "submit.animeFormatSpecialHint"},
    {"AMV", "submit.animeFormatAmv", "submit.animeFormatAmvHint"},
};

constexpr const char* kCoverTypes = "image/jpeg,image/png,image/webp";
constexpr const char* kNone = "—";

// Returns a pointer into the given table, or null for a value it does not list. The tables in this
// file are static, so the pointer stays valid.
const WizardChoice* findChoice(std::span<const WizardChoice> choices, std::string_view value) {
    for (const auto& choice : choices) {
        if (choice.value == value)
            return &choice;
    }
    return nullptr;
}

// New drafts start with German as their language. A draft passed in from outside keeps whatever
// language it has.
SubmissionData freshDraft() {
    SubmissionData draft;
    draft.language = "de";
    return draft;
}

// Absent and empty text look the same in the summary, although the draft keeps them apart.
std::string orNone(const std::optional<std::string>& value) {
    return value && !value->empty() ? *value : std::string(kNone);
}

}

const WizardStepInfo& wizardStepInfo(WizardStep step) { return kSteps[static_cast<std::size_t>(step)]; }

std::span<const WizardChoice> wizardTypes() { return kTypes; }
std::span<const WizardChoice> wizardFormats() { return kFormats; }

// The target title alone decides the mode. In change mode there is no type step and no anonymous
// checkbox, and draftToSend lists cleared fields.
bool isChangeMode(const SubmissionData& draft) { return draft.targetMediaTitleId.has_value(); }

// An anime without a format counts as a series, so it is not standalone. The type is checked
// first: a MOVIE format left over after switching the type to SERIES has no effect.
bool isStandaloneAnime(const SubmissionData& draft) {
    return draft.type == "ANIME" && draft.animeFormat && *draft.animeFormat != "SERIES";
}

// True for SERIES, and for ANIME with the format SERIES or none. A draft without a type has no
// seasons.
bool hasSeasons(const SubmissionData& draft) {
    return (draft.type == "ANIME" || draft.type == "SERIES") && !isStandaloneAnime(draft);
}

// A new draft without a type has six steps; choosing ANIME makes it seven, with Seasons between
// Genres and Cover. A change to a movie has five, as Type is left out too.
std::vector<WizardStep> wizardSteps(const SubmissionData& draft) {
    std::vector<WizardStep> steps;
    if (!isChangeMode(draft))
        steps.push_back(WizardStep::Type);
    steps.insert(steps.end(), {WizardStep::Title, WizardStep::Details, WizardStep::Genres});
    // An anime keeps this step even when it has no seasons, because the format is chosen there.
    // Otherwise picking MOVIE would remove the very step the user is on, and with it the way back
    // to SERIES.
    if (hasSeasons(draft) || draft.type == "ANIME")
        steps.push_back(WizardStep::Seasons);
    steps.insert(steps.end(), {WizardStep::Cover, WizardStep::Submit});
    return steps;
}

// Continues after the largest number, not after the last row or into a gap: seasons 5 and 2 give
// 6. Twelve episodes are the starting value in either case.
SeasonDraft nextSeason(const std::vector<SeasonDraft>& seasons) {
    if (seasons.empty())
        return {1, 12};
    auto largest = std::max_element(seasons.begin(), seasons.end(),
        [](const SeasonDraft& left, const SeasonDraft& right) { return left.number < right.number; });
    return {largest->number + 1, 12};
}

// Reads the leading whole number of a field: " +12 " gives 12 and "7b" gives 7. Empty text, text
// that does not start with a number, and numbers beyond 64 bits give nothing.
std::optional<std::int64_t> numberFromField(std::string_view field) {
    std::string trimmed = trimBlanks(field);
    // The trimmed string must stay in scope, since the view below points into it.
    std::string_view text = trimmed;
    // std::from_chars does not accept a leading plus sign, so it is removed first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int64_t number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end == text.data())
        return std::nullopt;
    return number;
}

// Lists the seasons in draft order, for example "S1: 12, S2: 3". If the type or format has no
// seasons the result is a dash, even when the draft still holds some from an earlier type.
std::string seasonSummary(const SubmissionData& draft) {
    if (!hasSeasons(draft) || !draft.seasons || draft.seasons->empty())
        return kNone;
    std::string summary;
    for (const auto& season : *draft.seasons) {
        if (!summary.empty())
            summary += ", ";
        summary += "S" + std::to_string(season.number) + ": " + std::to_string(season.episodeCount);
    }
    return summary;
}

// In a change an absent field means "leave as it is", so an emptied field has to be named to be
// removed. If the studio was "X" and is now empty, the result has no studio and clearedFields
// holds "studio".
SubmissionData draftToSend(const SubmissionData& initial, const SubmissionData& draft) {
    // A new submission has no earlier values that could be cleared, so it goes out as it stands.
    if (!isChangeMode(draft))
        return draft;
    SubmissionData sent = draft;
    std::vector<std::string> cleared;
    // An emptied text field holds the empty text; an emptied year is gone.
    const auto clearText = [&](const char* name, const std::optional<std::string>& before,
                               std::optional<std::string>& now) {
        // Counts only if there was text before; a field that was empty from the start is not
        // reported. The value is dropped as well, so a field is either carried or named as
        // cleared, not both.
        if (before && !before->empty() && (!now || now->empty())) {
            cleared.emplace_back(name);
            now.reset();
        }
    };
    clearText("description", initial.description, sent.description);
    // The year needs no reset, because numberFromField has already left it absent.
    if (initial.releaseYear && !sent.releaseYear)
        cleared.emplace_back("releaseYear");
    clearText("studio", initial.studio, sent.studio);
    clearText("coverUrl", initial.coverUrl, sent.coverUrl);
    // Replaces whatever list the draft came with. When nothing was cleared, the list is absent
    // rather than empty.
    sent.clearedFields = cleared.empty() ? std::nullopt : std::optional(std::move(cleared));
    return sent;
}

// m_initial keeps the untouched start values that draftToSend compares with. Its copy has to be
// made before m_draft moves initialData away. C++ initialises members in the order of their
// declaration, so m_initial must stay declared ahead of m_draft.
SubmissionWizard::SubmissionWizard(AppContext& context, std::optional<SubmissionData> initialData,
    std::function<void()> onDone)
    : AppView(context), m_onDone(std::move(onDone)), m_initial(initialData.value_or(SubmissionData{})),
      m_draft(initialData ? std::move(*initialData) : freshDraft()) { }

// The index is limited to the list as it is now, since a change to the draft can make the list
// shorter than when the index was set.
WizardStep SubmissionWizard::currentStep() const {
    auto steps = wizardSteps(m_draft);
    return steps[std::min(m_stepIndex, steps.size() - 1)];
}

// Next also waits for running uploads, because a save before their answer would go out without the
// new cover address. On the type step a type must be chosen, as the later steps depend on it.
bool SubmissionWizard::nextDisabled() const {
    return saving() || m_uploadsRunning > 0 || (currentStep() == WizardStep::Type && !m_draft.type);
}

void SubmissionWizard::chooseStep(std::size_t index) {
    // Only steps up to the current one can be chosen; later ones are reached with Next, which saves. While a save
    // runs the step stays, so that its answer moves on from the step it was started on.
    if (saving() || index > m_stepIndex)
        return;
    m_stepIndex = index;
}

void SubmissionWizard::back() {
    if (saving() || m_stepIndex == 0)
        return;
    // The index is brought into the current list first and then lowered. The list has at least
    // five steps and index 0 was ruled out above, so the result cannot fall below zero.
    m_stepIndex = std::min(m_stepIndex, wizardSteps(m_draft).size() - 1) - 1;
}

void SubmissionWizard::next() {
    if (nextDisabled())
        return;
    // The step moves in the callback, so a failed save leaves the user where they are. The list is
    // computed when the answer arrives, not at the click, and the last step is the limit.
    save([this] { m_stepIndex = std::min(m_stepIndex + 1, wizardSteps(m_draft).size() - 1); });
}

// Creates the submission on the first save and updates it on later ones, so going back and forth
// does not make duplicates. While a save runs or nobody is signed in it returns false, and the
// callback is not called.
bool SubmissionWizard::save(std::function<void()> saved) {
    if (saving() || !signedIn())
        return false;
    // error() shows the first message it finds, so an old hand-in or upload error would stay on
    // screen next to a new save.
    m_handIn.clearError();
    m_upload.clearError();
    if (m_draftId)
        return write(m_save, saveSubmission(*m_draftId, draftToSend(m_initial, m_draft)), "Speichern fehlgeschlagen",
            std::move(saved));
    return write(m_save, createSubmission(draftToSend(m_initial, m_draft)), "Speichern fehlgeschlagen",
        [this, saved = std::move(saved)](std::string id) {
            // The id must be stored before the callback runs: the callback of handIn reads
            // m_draftId to know what to hand in.
            m_draftId = std::move(id);
            saved();
        });
}

// If several operations hold a message, the hand-in comes first, then the save, then the upload.
const std::optional<std::string>& SubmissionWizard::error() const {
    return firstError({&m_handIn.error(), &m_save.error(), &m_upload.error()});
}

// Handing in takes two requests: the latest draft is saved, and the second goes out after the save
// has succeeded. If the save fails, its error is shown and nothing is handed in.
void SubmissionWizard::handIn() {
    if (saving())
        return;
    save([this] {
        if (m_draftId)
            write(m_handIn, handInSubmission(*m_draftId), "Einreichen fehlgeschlagen");
    });
}

void SubmissionWizard::pickCover() {
    // No file means that the user closed the picker, and the cover stays as it is.
    page().pickFile(kCoverTypes, guard([this](std::optional<PickedFile> file) {
        if (file)
            upload(*file);
    }));
}

// Serves both the picker and the drop area. A new upload may start while another is running, so
// each gets a number from begin() and hands it back with its result.
void SubmissionWizard::upload(const PickedFile& file) {
    if (!signedIn())
        return;
    auto number = m_upload.begin(Loadable<UploadResult>::While::KeepShown);
    bool sent = uploadCover(client(), file, whileAlive([this, number](Result<UploadResult> result) {
        // Lowered for each answer, failed or outdated ones too. Leaving it out on one path would
        // keep Next disabled for good.
        --m_uploadsRunning;
        // The address reaches the draft only if finish() accepts the result under its number and
        // no error came of it. Until then the draft keeps its earlier cover.
        if (m_upload.finish(number, std::move(result), "Upload fehlgeschlagen") && !m_upload.error())
            m_draft.coverUrl = m_upload->url;
    }));
    // If nothing was sent no answer will come, so the upload must not be counted, and older
    // messages stay.
    if (!sent)
        return;
    // A counter and not a flag: with two uploads running the first answer brings it from 2 to 1,
    // and Next stays disabled until the second is in.
    ++m_uploadsRunning;
    m_save.clearError();
    m_handIn.clearError();
}

// The first click creates the list. Genres stay in the order of the clicks, and taking the last
// one away leaves an empty list, which is not the same as an absent one.
void SubmissionWizard::toggleGenre(const std::string& slug) {
    auto& genres = m_draft.genres;
    if (!genres)
        genres.emplace();
    if (auto found = std::find(genres->begin(), genres->end(), slug); found != genres->end())
        genres->erase(found);
    else
        genres->push_back(slug);
}

// A format without seasons empties the season list at once, so no hidden rows are sent. Going back
// to SERIES does not restore them.
void SubmissionWizard::chooseFormat(const std::string& format) {
    m_draft.animeFormat = format;
    if (format != "SERIES")
        m_draft.seasons = std::vector<SeasonDraft>{};
}

void SubmissionWizard::addSeason() {
    auto& seasons = m_draft.seasons;
    if (!seasons)
        seasons.emplace();
    seasons->push_back(nextSeason(*seasons));
}

// The position comes from a rendered row and is checked again, since the list can be shorter by
// the time the handler runs. Text without a number becomes 0, so the row stays while its field is
// being retyped.
void SubmissionWizard::editSeason(std::size_t position, bool episodes, const std::string& text) {
    if (!m_draft.seasons || position >= m_draft.seasons->size())
        return;
    SeasonDraft& season = (*m_draft.seasons)[position];
    (episodes ? season.episodeCount : season.number) = numberFromField(text).value_or(0);
}

void SubmissionWizard::removeSeason(std::size_t position) {
    if (!m_draft.seasons || position >= m_draft.seasons->size())
        return;
    m_draft.seasons->erase(m_draft.seasons->begin() + static_cast<std::ptrdiff_t>(position));
}

// With a callback the owner decides what comes next, and the form is left as it is. Without one
// the wizard begins a new draft.
void SubmissionWizard::finish() {
    if (m_onDone) {
        m_onDone();
        return;
    }
    startOver();
}

// Forgetting the id makes the next save create a new submission instead of overwriting the one
// just handed in. m_initial stays, but the fresh draft has no target, so draftToSend no longer
// reads it.
void SubmissionWizard::startOver() {
    m_stepIndex = 0;
    m_draftId.reset();
    m_draft = freshDraft();
    m_save.reset();
    // render() shows the thank-you page for as long as the hand-in counts as done, so without this
    // reset the form would not come back.
    m_handIn.reset();
    m_upload.reset();
}

Node SubmissionWizard::render() {
    if (m_handIn.done())
        return renderThanks();

    const bool changeMode = isChangeMode(m_draft);
    const auto steps = wizardSteps(m_draft);
    // Computed once and passed on, so that the indicator, the step and the buttons agree on the
    // same position.
    const std::size_t current = std::min(m_stepIndex, steps.size() - 1);

    auto card = div().id("wizard-card").cls("card wizard-card")
                    .attr("data-step", std::string(wizardStepInfo(steps[current]).id))
                    .add(renderStep(steps[current]))
                    .add(errorLine("wizard-error", error()))
                    .add(renderButtons(current, steps.size() - 1));

    return div().id("submission-wizard").cls("page page-medium wizard")
        .add(pageHeading(t(changeMode ? "submit.titleEdit" : "submit.titleNew"), "wizard-heading"))
        .add(p().id("wizard-subtitle").cls("muted").text(t(changeMode ? "submit.subtitleEdit" : "submit.subtitleNew")))
        .add(renderIndicator(steps, current))
        .add(std::move(card));
}

// Shows the steps as buttons. With the third step current, the first two are passed and can be
// chosen, and those after it are disabled.
Node SubmissionWizard::renderIndicator(const std::vector<WizardStep>& steps, std::size_t current) {
    std::vector<Node> entries;
    for (std::size_t index = 0; index < steps.size(); ++index) {
        const WizardStepInfo& info = wizardStepInfo(steps[index]);
        std::string id(info.id);
        const char* state = index < current ? "passed" : index == current ? "current" : "upcoming";
        // The key is the step's id, not its position: when Seasons joins a new draft, Cover moves
        // from index 4 to 5 but keeps its key.
        entries.push_back(button()
                .key(id)
                .id("wizard-step-" + id)
                .cls(classes({"wizard-step", state}))
                .test("wizard-step")
                .attr("data-step", id)
                .attr("type", "button")
                .flag("disabled", index > current || saving())
                .onClick("chooseStep", id, [this, index] { chooseStep(index); })
                .add(span().cls("wizard-step-bar"))
                .add(span().cls("wizard-step-label").text(t(info.labelKey))));
    }
    return div().id("wizard-steps").cls("wizard-steps").add(std::move(entries));
}

Node SubmissionWizard::renderStep(WizardStep step) {
    switch (step) {
    case WizardStep::Type: return renderType();
    case WizardStep::Title: return renderTitle();
    case WizardStep::Details: return renderDetails();
    case WizardStep::Genres: return renderGenres();
    case WizardStep::Seasons: return renderSeasons();
    case WizardStep::Cover: return renderCover();
    case WizardStep::Submit: return renderSummary();
    }
    // Reached only for a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new step is not handled.
    return div();
}

namespace {

// Shared by the type and format cards. It is a free function, so the language is passed in, and
// the choice itself is left to the callback, since a format has more to do than a type.
Node choiceCard(const std::string& idPrefix, const std::string& test, const std::string& handler,
    const WizardChoice& choice, bool selected, const LanguageContext& language, std::function<void()> choose) {
    std::string value(choice.value);
    return button()
        .key(value)
        .id(idPrefix + value)
        .cls(classes({"choice-card", selected ? "selected" : ""}))
        .test(test)
        .attr("data-value", value)
        .attr("type", "button")
        .onClick(handler, value, std::move(choose))
        .add(span().cls("choice-label").text(language.t(choice.labelKey)))
        .add(span().cls("choice-hint").text(language.t(choice.hintKey)));
}

}

Node SubmissionWizard::renderType() {
    std::vector<Node> cards;
    for (const auto& choice : kTypes) {
        // Only the type is written; format and seasons from an earlier choice stay in the draft.
        // The helper functions check the type first, so such leftovers do not count for SERIES or
        // MOVIE.
        cards.push_back(choiceCard("wizard-type-", "type-card", "chooseType", choice, m_draft.type == choice.value,
            language(), [this, value = std::string(choice.value)] { m_draft.type = value; }));
    }
    return div().id("wizard-section-type").cls("wizard-section")
        .add(p().cls("wizard-question").text(t("submit.typeQuestion")))
        .add(div().id("wizard-types").cls("choice-grid choice-grid-3").add(std::move(cards)));
}

// Binds an input to one optional text of the draft. The input handler keeps a reference to it, so
// target must be a member of m_draft and not a local value. startOver() assigns to m_draft in
// place, which leaves the reference valid.
Node SubmissionWizard::textField(const std::string& field, std::string_view labelKey, std::string_view placeholderKey,
    std::optional<std::string>& target) {
    const std::string id = "wizard-" + field;
    return div().cls("field")
        .add(label().attr("for", id).text(t(labelKey)))
        .add(input("text")
                .id(id)
                .attr("name", field)
                .test("field-" + field)
                .attr("placeholder", t(placeholderKey))
                .value(target.value_or(""))
                .onInput(field, [&target](const std::string& value) { target = value; }));
}

Node SubmissionWizard::renderTitle() {
    return div().id("wizard-section-title").cls("wizard-section")
        .add(textField("originalTitle", "submit.originalTitle", "submit.originalTitlePlaceholder",
            m_draft.originalTitle))
        .add(textField("title", "submit.germanTitle", "submit.germanTitlePlaceholder", m_draft.title));
}

Node SubmissionWizard::renderDetails() {
    auto description = div().cls("field")
                           .add(label().attr("for", "wizard-description").text(t("submit.description")))
                           .add(textarea()
                                   .id("wizard-description")
                                   .attr("name", "description")
                                   .test("field-description")
                                   .attr("rows", "4")
                                   .attr("placeholder", t("submit.descriptionPlaceholder"))
                                   .value(m_draft.description.value_or(""))
                                   .onInput("description",
                                       [this](const std::string& value) { m_draft.description = value; }));
    // The year is parsed on every input. Text without a leading number makes it absent, which in
    // change mode counts as clearing it if there was one before.
    auto year = div().cls("field")
                    .add(label().attr("for", "wizard-releaseYear").text(t("submit.releaseYear")))
                    .add(input("number")
                            .id("wizard-releaseYear")
                            .attr("name", "releaseYear")
                            .test("field-releaseYear")
                            .attr("placeholder", "2023")
                            .value(m_draft.releaseYear ? std::to_string(*m_draft.releaseYear) : std::string())
                            .onInput("releaseYear",
                                [this](const std::string& value) { m_draft.releaseYear = numberFromField(value); }));
    return div().id("wizard-section-details").cls("wizard-section")
        .add(std::move(description))
        .add(div().cls("wizard-pair")
                .add(std::move(year))
                .add(textField("studio", "submit.studio", "submit.studioPlaceholder", m_draft.studio)));
}

// There is a chip for each entry of the genre table. A slug in the draft that the table does not
// know has no chip, so it cannot be taken out here and stays in what is sent.
Node SubmissionWizard::renderGenres() {
    const auto& selected = m_draft.genres;
    std::vector<Node> chips;
    for (const auto& genre : genreTable()) {
        std::string slug(genre.slug);
        bool on = selected && std::find(selected->begin(), selected->end(), slug) != selected->end();
        chips.push_back(button()
                .key(slug)
                .id("wizard-genre-" + slug)
                .cls(classes({"filter-pill genre-chip", on ? "selected" : ""}))
                .test("genre-chip")
                .attr("data-genre", slug)
                .attr("type", "button")
                .onClick("toggleGenre", slug, [this, slug] { toggleGenre(slug); })
                .text(t(genre.labelKey)));
    }
    return div().id("wizard-section-genres").cls("wizard-section")
        .add(p().cls("wizard-question").text(t("submit.genresQuestion")))
        .add(div().id("wizard-genres").cls("genre-chips").add(std::move(chips)));
}

// Anime gets the format cards first. The season rows follow for anime series and for plain series,
// so with a standalone format the cards are all there is.
Node SubmissionWizard::renderSeasons() {
    auto section = div().id("wizard-section-seasons").cls("wizard-section");
    if (m_draft.type == "ANIME") {
        // A missing format is shown as SERIES, in line with isStandaloneAnime, but is not written
        // to the draft until a card is clicked.
        const std::string format = m_draft.animeFormat.value_or("SERIES");
        std::vector<Node> cards;
        for (const auto& choice : kFormats) {
            cards.push_back(choiceCard("wizard-format-", "format-card", "chooseFormat", choice, format == choice.value,
                language(), [this, value = std::string(choice.value)] { chooseFormat(value); }));
        }
        section.add(p().cls("wizard-question").text(t("submit.animeFormatQuestion")))
            .add(div().id("wizard-formats").cls("choice-grid choice-grid-2").add(std::move(cards)));
    }
    if (!hasSeasons(m_draft))
        return section;

    std::vector<Node> rows;
    const auto seasons = m_draft.seasons.value_or(std::vector<SeasonDraft>{});
    // Rows are identified by position, because the season number is what the user edits, and two
    // rows can hold the same number for a while.
    for (std::size_t position = 0; position < seasons.size(); ++position) {
        const std::string key = std::to_string(position);
        const std::string prefix = "wizard-season-" + key;
        // The helper borrows prefix and key from this pass of the loop, which is fine as it is
        // called within it. The input handler runs later and therefore copies position and
        // episodes.
        auto numberField = [&](const std::string& suffix, std::string_view labelKey, std::int64_t value,
                               bool episodes) {
            const std::string id = prefix + "-" + suffix;
            return div().cls("field")
                .add(label().attr("for", id).text(t(labelKey)))
                .add(input("number")
                        .id(id)
                        .attr("min", "1")
                        .value(std::to_string(value))
                        .onInput(episodes ? "seasonEpisodes" : "seasonNumber", key,
                            [this, position, episodes](const std::string& text) {
                                editSeason(position, episodes, text);
                            }));
        };
        rows.push_back(div()
                .key(key)
                .id(prefix)
                .cls("season-row")
                .test("season-row")
                .add(numberField("number", "submit.seasonNumber", seasons[position].number, false))
                .add(numberField("episodes", "submit.episodeCount", seasons[position].episodeCount, true))
                .add(button()
                        .id(prefix + "-remove")
                        .cls("season-remove")
                        .attr("type", "button")
                        .attr("title", t("submit.removeSeason"))
                        .onClick("removeSeason", key, [this, position] { removeSeason(position); })
                        .text("✕")));
    }
    return std::move(section)
        .add(h3().cls("wizard-subheading").text(t("submit.seasonsHint")))
        .add(p().cls("muted wizard-note").text(t("submit.seasonsHintDetail")))
        .add(div().id("wizard-seasons").cls("season-list").add(std::move(rows)))
        .add(button()
                .id("wizard-add-season")
                .cls("link-button")
                .attr("type", "button")
                .onClick("addSeason", [this] { addSeason(); })
                .text(t("submit.addSeason")));
}

// Shows either the chosen cover with a button to replace it, or the area to click or drop a file
// on.
Node SubmissionWizard::renderCover() {
    auto section = div().id("wizard-section-cover").cls("wizard-section")
                       .add(p().cls("wizard-question").text(t("submit.coverOptional")));
    // The address can be missing for two reasons: no cover is set, or imageUrl gives none for it.
    // In both cases the drop area appears.
    std::optional<std::string> address = m_draft.coverUrl ? imageUrl(*m_draft.coverUrl, origin()) : std::nullopt;
    if (address) {
        return std::move(section).add(div().id("wizard-cover").cls("cover-chosen")
                .add(img(*address, "Cover-Vorschau").id("wizard-cover-preview").cls("cover-preview"))
                .add(div().cls("cover-chosen-text")
                        .add(p().id("wizard-cover-uploaded").cls("success").text(t("submit.coverUploaded")))
                        .add(button()
                                .id("wizard-cover-change")
                                .cls("link-button")
                                .attr("type", "button")
                                .onClick("pickCover", [this] { pickCover(); })
                                .text(t("submit.chooseOtherImage")))));
    }
    // The uploading state is shown in the drop area. If a cover is being replaced, its preview
    // stays until the new address arrives.
    const bool uploading = m_uploadsRunning > 0;
    return std::move(section).add(div()
            .id("wizard-cover-drop")
            .cls(classes({"cover-drop", uploading ? "uploading" : ""}))
            .test("cover-drop")
            .onClick("pickCover", [this] { pickCover(); })
            .onDrop("dropCover", [this](const PickedFile& file) { upload(file); })
            .add(span().cls("cover-drop-icon").text("🖼️"))
            .add(p().id("wizard-cover-drop-text")
                    .cls(classes({"cover-drop-text", uploading ? "pulse" : ""}))
                    .text(t(uploading ? "submit.uploading" : "submit.dragDrop")))
            .add(p().cls("hint").text(t("submit.fileHint"))));
}

// Lists what the draft holds, with a dash for what is missing. The values come from the draft and
// not from the answer to a save, so they match what handIn sends next.
Node SubmissionWizard::renderSummary() {
    const bool changeMode = isChangeMode(m_draft);
    auto row = [this](const std::string& field, std::string_view labelKey, std::string value) {
        return div()
            .key(field)
            .id("wizard-summary-" + field)
            .cls("summary-row")
            .test("summary-row")
            .add(span().cls("summary-label").text(t(labelKey)))
            .add(span().cls("summary-value").text(std::move(value)));
    };
    // A value that the table does not list is shown as it is, so an unknown type in a draft from
    // outside is still visible.
    auto choiceLabel = [this](std::span<const WizardChoice> choices, const std::string& value) {
        const WizardChoice* choice = findChoice(choices, value);
        return choice ? t(choice->labelKey) : value;
    };

    std::vector<Node> rows;
    rows.push_back(row("type", "submit.reviewType", m_draft.type ? choiceLabel(kTypes, *m_draft.type) : kNone));
    // The format appears for anime only, with the same default as on the season step.
    if (m_draft.type == "ANIME")
        rows.push_back(row("animeFormat", "submit.reviewAnimeFormat",
            choiceLabel(kFormats, m_draft.animeFormat.value_or("SERIES"))));
    rows.push_back(row("originalTitle", "submit.reviewOriginalTitle", orNone(m_draft.originalTitle)));
    rows.push_back(row("title", "submit.reviewGermanTitle", orNone(m_draft.title)));
    rows.push_back(row("releaseYear", "submit.reviewReleaseYear",
        m_draft.releaseYear ? std::to_string(*m_draft.releaseYear) : kNone));
    rows.push_back(row("studio", "submit.reviewStudio", orNone(m_draft.studio)));
    std::string genres;
    for (const auto& slug : m_draft.genres.value_or(std::vector<std::string>{}))
        genres += (genres.empty() ? "" : ", ") + genreLabel(slug, language());
    rows.push_back(row("genres", "submit.reviewGenres", genres.empty() ? kNone : genres));
    rows.push_back(row("seasons", "submit.reviewSeasons", seasonSummary(m_draft)));

    auto details = div().cls("summary-details")
                       .add(p().id("wizard-review-intro").cls("muted")
                               .text(t(changeMode ? "submit.reviewIntroEdit" : "submit.reviewIntroNew")))
                       .add(div().id("wizard-summary").cls("summary-list").add(std::move(rows)));
    // Offered for new submissions only. The box is unticked while the draft has no value, and its
    // change event reports the state as the text "true" or another text.
    if (!changeMode) {
        details.add(label().cls("wizard-checkbox")
                .add(input("checkbox")
                        .id("wizard-anonymous")
                        .attr("name", "isAnonymous")
                        .checked(m_draft.isAnonymous.value_or(false))
                        .onChange("anonymous",
                            [this](const std::string& value) { m_draft.isAnonymous = value == "true"; }))
                .add(span().text(t("submit.anonymousCheckbox"))));
    }

    auto section = div().id("wizard-section-submit").cls("wizard-section wizard-summary-layout");
    if (auto address = m_draft.coverUrl ? imageUrl(*m_draft.coverUrl, origin()) : std::nullopt)
        section.add(img(*address, "Cover").id("wizard-summary-cover").cls("summary-cover"));
    return std::move(section).add(std::move(details));
}

// Back is disabled on the first step and during a save, just as back() refuses then. The second
// button depends on whether a step follows.
Node SubmissionWizard::renderButtons(std::size_t current, std::size_t last) {
    auto row = div().id("wizard-buttons").cls("wizard-buttons")
                   .add(button()
                           .id("wizard-back")
                           .cls("wizard-back")
                           .attr("type", "button")
                           .flag("disabled", current == 0 || saving())
                           .onClick("back", [this] { back(); })
                           .text(t("submit.back")));
    // Next gets nextDisabled() in addition to the busy state: it can be blocked by a missing type
    // or a running upload without showing the saving text.
    if (current < last) {
        return std::move(row).add(busyButton("wizard-next", saving(), t("submit.next"), t("submit.saving"),
            nextDisabled()).attr("type", "button").onClick("next", [this] { next(); }));
    }
    return std::move(row).add(busyButton("wizard-submit", saving(), t("submit.submitForReview"), t("submit.submitting"))
            .cls("primary-button wizard-hand-in")
            .attr("type", "button")
            .onClick("handIn", [this] { handIn(); }));
}

// The draft is still intact here, so the mode and the title can be read from it; startOver()
// clears it only after the button is clicked.
Node SubmissionWizard::renderThanks() {
    const bool changeMode = isChangeMode(m_draft);
    const std::string title = m_draft.title.value_or("");
    return div().id("submission-wizard").cls("page page-medium wizard")
        .add(div().id("wizard-thanks").cls("card wizard-thanks")
                .add(p().cls("wizard-thanks-icon").text("🎉"))
                .add(h2().id("wizard-thanks-title").text(t(changeMode ? "submit.thankYouEdit" : "submit.thankYouNew")))
                .add(p().id("wizard-thanks-text").cls("muted").text(
                    t(changeMode ? "submit.thankYouTextEdit" : "submit.thankYouTextNew", {{"title", title}})))
                .add(button()
                        .id("wizard-thanks-button")
                        .cls("primary-button")
                        .attr("type", "button")
                        .onClick("finish", [this] { finish(); })
                        .text(t(m_onDone ? "submit.backToTitle" : "submit.submitAnother"))));
}

}
