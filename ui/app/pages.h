#pragma once

#include <span>
#include <string_view>

#include "ui/kit/node.h"

namespace kavrel {

class ApplicationRoot;

// Who is offered a page in the sidebar (and may open it).
enum class Audience { Everyone, Staff, Administrators };

// One page of the signed-in frame, named once: the sidebar, the content and the placeholder all read this row.
struct PageRow {
    std::string_view id;        // the page identifier ("library", "adminMediaType")
    std::string_view labelKey;  // the sidebar entry
    Audience audience;
    std::string_view headingKey;  // the heading a page without a view shows
    // Creates the page's view through the root (ApplicationRoot::pageView); none while the page is only a heading.
    kit::Node (*view)(ApplicationRoot& root) = nullptr;
    bool dividerAbove = false;  // the line that sets the staff pages apart
};

// Every page, in sidebar order.
std::span<const PageRow> pageTable();
// The row of page `id`, or null.
const PageRow* findPage(std::string_view id);
// Whether a user with `role` is offered the page.
bool offeredTo(const PageRow& page, std::string_view role);

}
