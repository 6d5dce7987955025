#pragma once

#include <span>
#include <string_view>

#include "ui/kit/node.h"

namespace kavrel {

class ApplicationRoot;

// Who is offered a page in the sidebar (and may open it).
enum class Audience { Everyone, Staff, Administrators };

// One page of the signed-in frame, named once: the sidebar, the content and the routing read this row.
//
// A sidebar page is chosen in the sidebar. A detail page (a library entry, a catalogue title, a public profile, a
// group) has no sidebar entry: a view opens it with one item (ApplicationRoot::openDetail) over the sidebar page it
// was chosen from, and it covers the open detail pages below it in the table. Its way back (ApplicationRoot::back)
// closes it, and what it covered shows again. Choosing a sidebar page closes every detail page.
struct PageRow {
    std::string_view id;        // the page identifier ("library", "adminMediaType", "title")
    std::string_view labelKey;  // the sidebar entry; empty for a detail page
    Audience audience;
    // Creates the page's view through the root (ApplicationRoot::pageView, detailView).
    kit::Node (*view)(ApplicationRoot& root);
    bool dividerAbove = false;  // the line that sets the staff pages apart

    bool isDetail() const { return labelKey.empty(); }
};

// Every page: the sidebar pages in sidebar order, then the detail pages, each covering those after it.
std::span<const PageRow> pageTable();
// The row of page `id`, or null.
const PageRow* findPage(std::string_view id);
// Whether a user with `role` is offered the page.
bool offeredTo(const PageRow& page, std::string_view role);

}
