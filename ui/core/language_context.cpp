/*
 * Switches the interface language and notifies the owner, but only on a real change.
 */
#include "ui/core/language_context.h"

namespace kavrel {

void LanguageContext::setLanguage(std::string_view code) {
    std::string next(normalizeLanguage(code));
    if (next == m_language)
        return;
    // Stored before the callback runs, so a render it triggers already reads the new language.
    m_language = std::move(next);
    if (m_onChange)
        m_onChange();
}

}
