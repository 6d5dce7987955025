#pragma once

#include <functional>
#include <optional>
#include <set>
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
    std::optional<std::string> m_actionError;
    std::vector<Genre> m_genres;
    std::set<std::string> m_librarySet;
    std::optional<std::string> m_busyTitle;
};

}
