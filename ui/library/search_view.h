#pragma once

#include <functional>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include "ui/catalog/media_records.h"
#include "ui/core/app_view.h"

namespace kavrel {

// The page "search": free text over the catalogue, narrowed by type and genre, with one add/remove button per
// result. Created afresh each time it is shown.
class SearchView final : public AppView {
public:
    using SelectTitle = std::function<void(const std::string& titleId)>;

    SearchView(AppContext& context, SelectTitle onSelectTitle);

    kit::Node render() override;

private:
    void mounted() override;
    void search();
    void chooseType(const std::string& type);
    void chooseGenre(const std::string& genre);
    void toggleLibrary(const std::string& titleId);

    kit::Node renderCard(const MediaTitle& title);

    SelectTitle m_onSelectTitle;

    std::string m_query;
    std::string m_type;
    std::string m_genre;
    Loadable<std::vector<MediaTitle>> m_results;  // the last results stay while the next search runs
    Loadable<std::vector<Genre>> m_genres;  // the genre selector waits for them
    Loadable<std::vector<LibraryEntry>> m_library;  // what the buttons start from
    std::map<std::string, bool> m_changed;  // titles added (true) or removed (false) here since
    Sending m_toggle;
    std::optional<std::string> m_busyTitle;  // the title of the toggle started last

    bool inLibrary(const std::string& titleId) const;
};

}
