/*
 * Checks the skin table against the style sheet that paints the page. palettesIn() turns the CSS
 * text into a map from skin id to role to colour, roles() brings a table entry into the same form,
 * and the two maps are compared. A small inline sheet tests the parser by itself.
 */
#include "ui/profile/skins.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace kavrel {
namespace {

using Palettes = std::map<std::string, std::map<std::string, std::string>>;

// The colour roles of every palette rule in a style sheet: ":root" is the default skin, ":root[data-skin=…]" the
// others.
Palettes palettesIn(const std::string& css) {
    Palettes palettes;
    // Group 1 is the skin id, absent for a plain ":root"; group 2 is the body up to the first "}",
    // so a rule must not contain nested braces.
    std::regex rule(R"re(:root(?:\[data-skin="([a-z_]+)"\])?\s*\{([^}]*)\})re");
    // Takes hex digits of any length, so the eight digits of a glow are read whole. A colour
    // written in another way is not matched and would be missing from the result.
    std::regex role(R"(--color-([a-z-]+):\s*(#[0-9a-fA-F]+))");
    for (auto it = std::sregex_iterator(css.begin(), css.end(), rule); it != std::sregex_iterator(); ++it) {
        std::string id = (*it)[1].matched ? (*it)[1].str() : std::string(kDefaultSkin);
        // A named copy, because the inner iterators point into this string and it must outlive
        // their loop.
        std::string body = (*it)[2].str();
        for (auto colour = std::sregex_iterator(body.begin(), body.end(), role); colour != std::sregex_iterator(); ++colour)
            palettes[id][(*colour)[1].str()] = (*colour)[2].str();
    }
    return palettes;
}

// The keys are spelled as the style sheet has them after "--color-", so accentHover becomes
// "accent-hover".
std::map<std::string, std::string> roles(const SkinPalette& palette) {
    return {{"bg", std::string(palette.bg)}, {"surface", std::string(palette.surface)},
        {"card", std::string(palette.card)}, {"accent", std::string(palette.accent)},
        {"accent-hover", std::string(palette.accentHover)}, {"accent-glow", std::string(palette.accentGlow)},
        {"text", std::string(palette.text)}, {"text-muted", std::string(palette.textMuted)},
        {"text-faint", std::string(palette.textFaint)}, {"border", std::string(palette.border)},
        {"danger", std::string(palette.danger)}, {"success", std::string(palette.success)}};
}

TEST(Skins, TheStyleSheetPaintsEverySkinWithItsPalette) {
    std::ifstream in(KAVREL_STYLE_SHEET);
    ASSERT_TRUE(in) << KAVREL_STYLE_SHEET;
    std::stringstream css;
    css << in.rdbuf();
    Palettes expected;
    for (const auto& skin : skinTable())
        expected[std::string(skin.id)] = roles(skin.palette);
    // Comparing whole maps also finds a skin or role that exists on one side only.
    EXPECT_EQ(palettesIn(css.str()), expected);
}

TEST(Skins, TheParserSeesADifferingColour) {
    auto palettes = palettesIn(R"(:root { --color-bg: #000000; } :root[data-skin="oled_black"] { --color-bg: #111111; })");
    EXPECT_EQ(palettes["dark_futuristic"]["bg"], "#000000");
    EXPECT_EQ(palettes["oled_black"]["bg"], "#111111");
}

TEST(Skins, TableOrderAndLookup) {
    ASSERT_EQ(skinTable().size(), 8u);
    EXPECT_EQ(skinTable()[0].id, "dark_futuristic");
    EXPECT_EQ(skinTable()[3].label, "Clean Light");
    ASSERT_NE(findSkin("red_samurai"), nullptr);
    EXPECT_EQ(findSkin("red_samurai")->palette.danger, "#fca5a5");
    EXPECT_EQ(findSkin("sepia"), nullptr);
}

}
}
