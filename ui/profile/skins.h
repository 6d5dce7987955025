#pragma once

#include <array>
#include <span>
#include <string_view>

namespace kavrel {

// The twelve colour roles of a skin, as #RRGGBB (the glow as #RRGGBBAA). The page's style sheet holds the same
// palettes as CSS custom properties, one rule per skin; a test keeps the two alike.
struct SkinPalette {
    std::string_view bg, surface, card, accent, accentHover, accentGlow, text, textMuted, textFaint, border, danger,
        success;
};

// One colour theme: the id stored in the user's settings, the label and swatch of the picker, and its palette.
struct Skin {
    std::string_view id;
    std::string_view label;   // the same in every language
    std::string_view swatch;  // the accent colour
    SkinPalette palette;
};

inline constexpr std::string_view kDefaultSkin = "dark_futuristic";

// The eight skins in the order the settings page offers them; the first is the default.
std::span<const Skin> skinTable();
// The skin with this id, or null.
const Skin* findSkin(std::string_view id);

}
