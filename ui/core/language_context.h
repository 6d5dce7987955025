#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "ui/core/translate.h"

namespace kavrel {

// The interface language of this program run: starts as "de", follows the signed-in user's setting and the
// settings page. Changing it re-renders every view (the owner passes that in as `onChange`).
class LanguageContext {
public:
    explicit LanguageContext(std::function<void()> onChange = {}) : m_onChange(std::move(onChange)) { }

    const std::string& language() const { return m_language; }

    // A code that is not one of the six interface languages sets German.
    void setLanguage(std::string_view code);

    std::string t(std::string_view key) const { return translate(key, m_language); }
    std::string t(std::string_view key, std::initializer_list<TextVar> vars) const {
        return translate(key, m_language, vars);
    }

private:
    std::string m_language = "de";
    std::function<void()> m_onChange;
};

}
