#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/node.h"

namespace kavrel {

class LanguageContext;
struct CurrentUser;

struct NavigationEntry {
    std::string_view page;
    std::string_view labelKey;
    bool dividerAbove = false;
};

// The product name inside `element`, its last two letters in the accent colour (sidebar and sign-in screen).
kit::Node brandMark(kit::Node element);

// The sidebar entries a user with `role` is offered, in sidebar order.
std::vector<NavigationEntry> navigationEntries(std::string_view role);

// What the frame reports to its owner.
struct NavigationInputs {
    const CurrentUser& user;
    const std::string& activePage;
    std::function<void(const std::string& page)> onNavigate;
    std::function<void()> onLogout;
    std::string origin;  // the service origin, for the avatar's address
};

// The signed-in layout: sidebar with the entries and the user block, the top bar with `bell`, and `content`.
// It has no state of its own and is rebuilt from its inputs on every render of its owner.
kit::Node navigationFrame(const NavigationInputs& inputs, const LanguageContext& language, kit::Node bell,
    kit::Node content);

// "Level 3 · 120 XP", the same in every language.
std::string levelLine(const CurrentUser& user);

}
