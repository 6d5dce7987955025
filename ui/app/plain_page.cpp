/*
 * Draws a page with a translated heading and, when a way back was given, a button before it.
 */
#include "ui/app/plain_page.h"

#include "ui/core/pieces.h"

namespace kavrel {

using namespace kit;

PlainPage::PlainPage(AppContext& context, std::string headingKey, std::function<void()> onBack)
    : AppView(context), m_headingKey(std::move(headingKey)), m_onBack(std::move(onBack)) { }

Node PlainPage::render() {
    auto page = div().id("plain-page").cls("page");
    // Calling an empty std::function would throw, so the button exists only with a callback.
    if (m_onBack)
        page.add(button().id("back").cls("link-button").onClick("back", [this] { m_onBack(); }).text("←"));
    return std::move(page).add(pageHeading(t(m_headingKey)));
}

}
