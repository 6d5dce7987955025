#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/community/community_service.h"
#include "ui/core/app_view.h"

namespace kavrel {

// Whether a query is long enough to search: at least 2 characters once the blanks at both ends are removed.
bool isLongEnoughQuery(std::string_view query);

// The page "people": finds users by user name among the profiles their owners made public; each result opens
// that user's public profile. Its texts are German in every language. Created afresh each time it is shown.
class PeopleFinderView final : public AppView {
public:
    using SelectUser = std::function<void(const std::string& userId)>;

    PeopleFinderView(AppContext& context, SelectUser onSelectUser);

    kit::Node render() override;

private:
    void search();

    kit::Node renderResults();
    kit::Node renderRow(const PublicUser& user);

    SelectUser m_onSelectUser;

    std::string m_query;
    Loadable<std::vector<PublicUser>> m_results;  // the last results stay while the next search runs
    bool m_tooShort = false;  // the last search was refused for a query under 2 characters
};

}
