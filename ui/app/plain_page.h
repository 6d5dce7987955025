#pragma once

#include <functional>
#include <string>

#include "ui/core/app_view.h"

namespace kavrel {

// A page that so far shows only its heading (and a way back for detail pages).
class PlainPage final : public AppView {
public:
    PlainPage(AppContext& context, std::string headingKey, std::function<void()> onBack = {});
    kit::Node render() override;

private:
    std::string m_headingKey;
    std::function<void()> m_onBack;
};

}
