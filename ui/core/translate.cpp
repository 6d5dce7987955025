/*
 * Turns a catalogue key into the text shown in one language and fills in its variables.
 * translate() picks the wording, falling back to German, and passes it to fillPlaceholders(),
 * which also works alone on a given text. Filling first collects the places to replace, then
 * builds the result in one pass from left to right.
 */
#include "ui/core/translate.h"

#include "ui/core/text_catalogue.h"

#include <algorithm>
#include <vector>

namespace kavrel {

std::string translate(std::string_view key, std::string_view language, std::span<const TextVar> vars) {
    const CatalogueEntry* entry = TextCatalogue::find(key);
    if (!entry)
        return std::string(key);

    // Looked up once, on the first call that finds an entry; kDefaultLanguage must be among the
    // catalogue's languages, since the result is dereferenced unchecked.
    static const std::size_t germanIndex = *TextCatalogue::languageIndex(kDefaultLanguage);
    std::string_view text = entry->text(TextCatalogue::languageIndex(language).value_or(germanIndex));
    if (text.empty())
        text = entry->text(germanIndex);

    return fillPlaceholders(text, vars);
}

std::string fillPlaceholders(std::string_view text, std::span<const TextVar> vars) {
    // Placeholders are looked for in `text` only, never inside a value already filled in: a title such as
    // "{n}" typed by a user stays as typed. Each variable takes the first occurrence no earlier variable took.
    struct Fill {
        std::size_t position;
        std::size_t length;
        const std::string* value;
    };
    std::vector<Fill> fills;
    std::string placeholder;
    for (const TextVar& var : vars) {
        placeholder.assign("{").append(var.name).append("}");
        // Two half-open ranges overlap when each starts before the other ends. With "{n} / {n}"
        // and two variables named n, the second finds 0 taken and moves on to 6.
        auto taken = [&](std::size_t position) {
            return std::any_of(fills.begin(), fills.end(), [&](const Fill& fill) {
                return position < fill.position + fill.length && fill.position < position + placeholder.size();
            });
        };
        auto position = text.find(placeholder);
        while (position != std::string_view::npos && taken(position))
            position = text.find(placeholder, position + 1);
        if (position != std::string_view::npos)
            fills.push_back({position, placeholder.size(), &var.value});
    }
    // Fills arrive in variable order, but the copying below only moves forward: out of order, the
    // unsigned length would wrap around.
    std::sort(fills.begin(), fills.end(),
        [](const Fill& left, const Fill& right) { return left.position < right.position; });

    std::string result;
    std::size_t copied = 0;
    for (const Fill& fill : fills) {
        result.append(text.substr(copied, fill.position - copied)).append(*fill.value);
        copied = fill.position + fill.length;
    }
    result.append(text.substr(copied));
    return result;
}

std::string_view normalizeLanguage(std::string_view code) {
    auto index = TextCatalogue::languageIndex(code);
    return index ? TextCatalogue::languages()[*index].code : kDefaultLanguage;
}

}  // namespace kavrel
