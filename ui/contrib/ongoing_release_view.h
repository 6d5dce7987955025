#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/catalog/media_records.h"
#include "ui/contrib/ongoing_service.h"
#include "ui/core/app_view.h"

namespace kavrel {

// What the activation form holds, as typed.
struct ActivationInputs {
    std::string episodes = "0";
    std::string weekday = "0";
    std::string time = "18:00";
    std::string announcedDate;
};

// Schedule mode: the episode count, read as a number (an empty field reads as 0), is above 0. Otherwise the form
// announces a date.
bool isScheduleMode(std::string_view episodes);

// The activation the form sends, or none while it may not be sent: the episode count is below 0 or not a whole
// number, the weekday is not one of 0 to 6 or the time is empty (schedule mode), or the date is empty
// (announcement mode). Fields of the other mode are left out.
std::optional<ActivationRequest> activationRequest(const ActivationInputs& inputs);

// The success line after an activation in the given mode.
std::string activationSuccessText(bool scheduleMode, const ActivationResult& result, const LanguageContext& language);

// The page "ongoingRelease" for staff: finds a title, puts it into ongoing mode for its next season (a running
// season with a weekly schedule, or an announced one), ends ongoing mode, and keeps the broadcast breaks the
// countdown skips. The panel always shows the record as the service reports it after a change. Its texts are
// German in every language. Created afresh each time it is shown.
class OngoingReleaseAdminView final : public AppView {
public:
    explicit OngoingReleaseAdminView(AppContext& context);

    kit::Node render() override;

private:
    void search();
    void selectTitle(const std::string& titleId);
    void chooseOtherTitle();
    // Reads the record of `titleId` again when it is still the title shown; a failure keeps the record.
    void refresh(const std::string& titleId);
    void activate();
    void deactivate();
    void endOngoingMode(const std::string& titleId);
    // Whether `titleId` is the title whose panel is shown.
    bool showing(const std::string& titleId) const;
    // Forgets the failures of every action, search and read, as one of them starts.
    void clearErrors();
    const std::optional<std::string>& error() const;
    bool busy() const { return m_activation.sending() || m_end.sending(); }
    void addPause();
    void removePause(const std::string& pauseId);

    kit::Node renderSearchForm();
    kit::Node renderResults(const std::vector<MediaTitle>& results);
    kit::Node renderPanel(const MediaTitle& title, const OngoingRelease& record);
    kit::Node renderActivationForm(const OngoingRelease& record);
    kit::Node renderActiveControls(const OngoingRelease& record);

    std::string m_query;
    Loadable<std::vector<MediaTitle>> m_results;  // none before the first search

    // The chosen title, set once its record arrived. Choosing another title resets the record and the actions:
    // an answer that belongs to an earlier selection never lands on the title shown now.
    std::optional<MediaTitle> m_selected;
    Loadable<OngoingRelease> m_record;

    Sending m_activation;  // done: the success line shows m_activated
    std::string m_activated;
    Sending m_end;
    Sending m_pauseChange;

    ActivationInputs m_inputs;
    std::string m_pauseDate;
};

}
