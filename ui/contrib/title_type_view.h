#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/catalog/media_records.h"
#include "ui/core/app_view.h"

namespace kavrel {

// One choice of the classification buttons: the value sent and the catalogue key of its label.
struct ClassificationChoice {
    std::string_view value;
    std::string_view labelKey;
};
// "ANIME", "SERIES", "MOVIE", in the order of the type buttons.
std::span<const ClassificationChoice> titleTypeChoices();
// "SERIES", "MOVIE", "SPECIAL", "AMV", in the order of the format buttons of an anime.
std::span<const ClassificationChoice> animeFormatChoices();

// Whether titles of this classification have seasons: series, and anime in the format "SERIES".
bool classificationHasSeasons(std::string_view type, std::string_view animeFormat);

// "Aktuell: ANIME · Format: SERIES · 3 Staffel(n)": the stored values as they are; the format only for anime.
std::string currentClassification(const MediaTitle& title, const LanguageContext& language);

// The question to ask before changing `title` to this classification: when the change deletes seasons the
// title has, the warning with their number; otherwise none.
std::optional<std::string> seasonLossQuestion(const MediaTitle& title, std::string_view type,
    std::string_view animeFormat, const LanguageContext& language);

// The page "adminMediaType": finds a catalogue title and changes its type and, for anime, its format on the live
// catalogue, or deletes the title altogether. Both act at once, after a question where data is lost. Created
// afresh each time it is shown.
class TitleTypeView final : public AppView {
public:
    explicit TitleTypeView(AppContext& context);

    kit::Node render() override;

private:
    void search();
    void selectTitle(const std::string& titleId);
    // Forgets the selected title and the results; a title still loading for the panel no longer lands.
    void forgetTitle();
    void save();
    void startSave(const std::string& titleId, const std::string& type, const std::string& animeFormat);
    void remove();
    void startRemove(const std::string& titleId, const std::string& name);

    kit::Node renderResults(const std::vector<MediaTitle>& results);
    kit::Node renderPanel(const MediaTitle& title);

    std::string m_query;
    // Forgets the error and the success mark, as a search, a selection, a change or a deletion starts.
    void clearMessages();
    const std::optional<std::string>& error() const;
    // A change or deletion is under way, or a change succeeded and the panel's title is read again.
    bool saving() const;

    Loadable<std::vector<MediaTitle>> m_results;  // none before the first search and after a reset
    Loadable<MediaTitle> m_selected;  // the panel's title; kept while it is read again after a change
    std::string m_newType = "ANIME";
    std::string m_newFormat = "SERIES";  // kept while another type is chosen
    Sending m_save;
    Sending m_remove;
    std::string m_removedName;  // of the title the last deletion removed
};

}
