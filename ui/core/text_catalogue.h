#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace kavrel {

// The interface languages, in the order the settings page lists them. Every catalogue entry holds one text per
// language in this order.
inline constexpr std::size_t kLanguageCount = 6;
// German: the default language and the fallback text of every entry.
inline constexpr std::string_view kDefaultLanguage = "de";

struct Language {
    std::string_view code;   // "de", "en", ...
    std::string_view label;  // the language's own name, "Deutsch", "English", ...
};

// One translatable text. `key` is an area, a dot and an entry name (`library.status.watching`); a text may hold
// named placeholders written `{name}`, the same names in every language.
struct CatalogueEntry {
    std::string_view key;
    std::array<std::string_view, kLanguageCount> texts;  // in the order of TextCatalogue::languages()

    std::string_view text(std::size_t languageIndex) const { return texts[languageIndex]; }
};

// An entry whose text is its German one in every language: the system's own fixed texts (the staff pages, the
// people finder, public profiles, the notifications), which read the same whatever the interface language.
constexpr CatalogueEntry germanEverywhere(std::string_view key, std::string_view german) {
    return {key, {german, german, german, german, german, german}};
}

// The fixed, compiled-in table of every translatable text of the interface. All lookups are allocation-free and
// safe from any thread; the data never changes at run time.
class TextCatalogue {
public:
    TextCatalogue() = delete;

    static std::span<const Language, kLanguageCount> languages();
    // Position of `code` in languages(), or none when it is not one of the six codes (codes are case-sensitive).
    static std::optional<std::size_t> languageIndex(std::string_view code);
    static bool isLanguage(std::string_view code) { return languageIndex(code).has_value(); }

    // The entry of `key`, or null when the catalogue has no such key.
    static const CatalogueEntry* find(std::string_view key);

    // Every entry, grouped by area in the order the areas are listed in the catalogue.
    static std::span<const CatalogueEntry> entries();
};

}  // namespace kavrel
