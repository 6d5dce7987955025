#pragma once

#include <concepts>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kavrel {

// One placeholder value for translate(): `{name}` in the text is replaced by `value`. Numbers are written in
// decimal ("0" for 0), so a count can be passed as it is: {"n", memberCount}.
struct TextVar {
    TextVar(std::string_view varName, std::string_view varValue) : name(varName), value(varValue) {}
    TextVar(std::string_view varName, const char* varValue) : name(varName), value(varValue ? varValue : "") {}
    TextVar(std::string_view varName, std::string varValue) : name(varName), value(std::move(varValue)) {}
    template <std::integral Number>
        requires(!std::same_as<Number, bool> && !std::same_as<Number, char>)
    TextVar(std::string_view varName, Number number) : name(varName), value(std::to_string(number)) {}

    std::string name;  // without braces
    std::string value;
};

// The text of catalogue entry `key` in `language` (German when the language is not one of the six), with each
// variable, in the given order, replacing the first occurrence of its `{name}`. Later occurrences and
// placeholders without a variable stay as written. A key the catalogue lacks yields the key itself, so that a
// value a mapping table does not know still shows as something.
std::string translate(std::string_view key, std::string_view language, std::span<const TextVar> vars = {});
inline std::string translate(std::string_view key, std::string_view language, std::initializer_list<TextVar> vars) {
    return translate(key, language, std::span<const TextVar>(vars.begin(), vars.size()));
}

// `text` with each variable, in the given order, replacing the first occurrence of its `{name}` that no earlier
// variable replaced. Only `text` is searched: a value is inserted as it is, even when it holds braces.
// translate() fills catalogue texts with it.
std::string fillPlaceholders(std::string_view text, std::span<const TextVar> vars);
inline std::string fillPlaceholders(std::string_view text, std::initializer_list<TextVar> vars) {
    return fillPlaceholders(text, std::span<const TextVar>(vars.begin(), vars.size()));
}

// `code` when it is one of the six interface languages, else "de".
std::string_view normalizeLanguage(std::string_view code);

}  // namespace kavrel
