#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/community/social_service.h"
#include "ui/core/app_view.h"

namespace kavrel {

// A typed group field with white space (ASCII and Unicode blanks alike) removed at both ends, as the service
// trims it.
std::string trimmedGroupText(std::string_view text);

// Whether a typed group name may be submitted: at least two characters (not bytes) once trimmed.
bool groupNameAccepted(std::string_view name);

// The page "groups": the user's groups, each opening its group page, and the form that creates one. Created
// afresh each time it is shown, also when coming back from a group page.
class GroupsView final : public AppView {
public:
    using SelectGroup = std::function<void(const std::string& groupId)>;

    GroupsView(AppContext& context, SelectGroup onSelectGroup);

    kit::Node render() override;

private:
    void mounted() override;
    void reload();
    void create();

    kit::Node renderForm();
    kit::Node renderList();
    kit::Node renderGroup(const GroupSummary& group);

    SelectGroup m_onSelectGroup;

    Loadable<std::vector<GroupSummary>> m_groups;  // shown while a reload runs

    bool m_formOpen = false;
    std::string m_name;  // kept while the form is closed
    std::string m_description;
    Sending m_create;
};

}
