#pragma once

#include <functional>
#include <string>

#include "ui/kit/view.h"

namespace kavrel {

struct AppContext;

// A page that so far shows only its heading (and a way back for detail pages).
class PlainPage final : public kit::View {
public:
    PlainPage(AppContext& context, std::string headingKey, std::function<void()> onBack = {});
    kit::Node render() override;

private:
    AppContext& m_context;
    std::string m_headingKey;
    std::function<void()> m_onBack;
};

}
