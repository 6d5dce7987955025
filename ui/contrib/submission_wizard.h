#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/contrib/contrib_records.h"
#include "ui/core/app_view.h"

namespace kavrel {

// The steps of the wizard. Each is named by its identifier ("Typ", "Titel", ...), which also names its entry of
// the step indicator.
enum class WizardStep { Type, Title, Details, Genres, Seasons, Cover, Submit };

struct WizardStepInfo {
    WizardStep step;
    std::string_view id;
    std::string_view labelKey;
};
const WizardStepInfo& wizardStepInfo(WizardStep step);

// A card of the type or format choice: the value it sets and its texts.
struct WizardChoice {
    std::string_view value;
    std::string_view labelKey;
    std::string_view hintKey;
};
// The three title types, in the order of the cards.
std::span<const WizardChoice> wizardTypes();
// The four anime formats, in the order of the cards.
std::span<const WizardChoice> wizardFormats();

// What the draft makes of the wizard, recomputed on every change.
// A change suggestion: the draft names the title it changes.
bool isChangeMode(const SubmissionData& draft);
// An anime with a format other than "SERIES".
bool isStandaloneAnime(const SubmissionData& draft);
// A series, or an anime that is not standalone.
bool hasSeasons(const SubmissionData& draft);
// The steps in order: "Typ" only for new titles, "Staffeln" for drafts with seasons and for every anime (where
// its format is chosen).
std::vector<WizardStep> wizardSteps(const SubmissionData& draft);

// The season "+ Add season" appends: one past the largest number (1 for none), with 12 episodes.
SeasonDraft nextSeason(const std::vector<SeasonDraft>& seasons);
// A number field's text as the draft stores it: the leading integer, none for an empty or unreadable text.
std::optional<std::int64_t> numberFromField(std::string_view text);
// "S1: 12, S2: 24" for a draft with seasons and a non-empty list, else "—".
std::string seasonSummary(const SubmissionData& draft);
// The draft as a save sends it. A change suggestion names in clearedFields the fields the title had (as `initial`
// carried them) that the user emptied, and leaves those fields out; a new title goes as it is.
SubmissionData draftToSend(const SubmissionData& initial, const SubmissionData& draft);

// The page "submit": leads through the steps of a new title or a change suggestion, saves the draft on the
// service at every Next and finally hands it in for review. Created afresh each time the page is shown; its
// state ends with it.
class SubmissionWizard final : public AppView {
public:
    // `initialData` prefills the draft (the import tool, a change suggestion); without it the draft holds only the
    // language "de". `onDone` is the thank-you button's action; without it that button starts another title.
    SubmissionWizard(AppContext& context, std::optional<SubmissionData> initialData, std::function<void()> onDone);

    kit::Node render() override;

    const SubmissionData& draft() const { return m_draft; }
    const std::optional<std::string>& draftId() const { return m_draftId; }

private:
    WizardStep currentStep() const;
    bool nextDisabled() const;

    void chooseStep(std::size_t index);
    void back();
    void next();
    void handIn();
    // Sends the whole draft (create, or save once it has an id); `saved` runs after a successful answer. False,
    // and nothing sent, without an access token or while a save runs.
    bool save(std::function<void()> saved);
    void pickCover();
    void upload(const kit::PickedFile& file);
    void toggleGenre(const std::string& slug);
    void chooseFormat(const std::string& format);
    void addSeason();
    void editSeason(std::size_t position, bool episodes, const std::string& text);
    void removeSeason(std::size_t position);
    void finish();
    void startOver();

    kit::Node renderIndicator(const std::vector<WizardStep>& steps, std::size_t current);
    kit::Node renderStep(WizardStep step);
    kit::Node renderType();
    kit::Node renderTitle();
    kit::Node renderDetails();
    kit::Node renderGenres();
    kit::Node renderSeasons();
    kit::Node renderCover();
    kit::Node renderSummary();
    kit::Node renderButtons(std::size_t current, std::size_t last);
    kit::Node renderThanks();
    kit::Node textField(const std::string& field, std::string_view labelKey, std::string_view placeholderKey,
        std::optional<std::string>& target);

    std::function<void()> m_onDone;

    std::size_t m_stepIndex = 0;
    std::optional<std::string> m_draftId;
    SubmissionData m_initial;  // as the wizard was opened with it; what a change suggestion starts from
    SubmissionData m_draft;
    Sending m_save;
    Sending m_handIn;  // done: the thanks page shows
    bool saving() const { return m_save.sending() || m_handIn.sending(); }
    // The error line: of the save, the hand-in or the cover upload that failed.
    const std::optional<std::string>& error() const;

    // The cover's upload: only the latest started lands in the draft, so an older one finishing later does not
    // replace it. Next waits until every upload has finished.
    Loadable<UploadResult> m_upload;
    int m_uploadsRunning = 0;
};

}
