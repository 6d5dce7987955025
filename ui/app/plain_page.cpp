#include "ui/app/plain_page.h"

#include "ui/app/app_context.h"
#include "ui/app/language_context.h"

namespace kavrel {

using namespace kit;

PlainPage::PlainPage(AppContext& context, std::string headingKey, std::function<void()> onBack)
    : m_context(context), m_headingKey(std::move(headingKey)), m_onBack(std::move(onBack)) { }

Node PlainPage::render() {
    auto page = div().id("plain-page").cls("page");
    if (m_onBack)
        page = std::move(page).add(button().id("back").cls("link-button").onClick("back", [this] { m_onBack(); }).text("←"));
    return std::move(page).add(h1().cls("page-title").text(m_context.language().t(m_headingKey)));
}

}
