/*
 * Keeps the colour themes in one constexpr table and hands it out whole or by id. Both functions
 * return views into that static table, so callers own nothing and the results stay valid for the
 * whole run. Two static_asserts check the table when it is compiled.
 */
#include "ui/profile/skins.h"

namespace kavrel {

namespace {

// Each palette is filled by position in the order of SkinPalette, from bg to success. As all
// fields are string_views, two swapped colours would still compile. The glow repeats the accent
// with an alpha byte: 59 is 89 of 255, about 35 percent.
constexpr Skin kSkins[] = {
    {"dark_futuristic", "Dark Futuristic", "#8b5cf6",
        {"#0a0a0f", "#12121a", "#1a1a26", "#8b5cf6", "#a78bfa", "#8b5cf659", "#f4f4f7", "#9b9ba8", "#5c5c6b", "#26263a",
            "#f87171", "#4ade80"}},
    {"oled_black", "OLED Black", "#8b5cf6",
        {"#000000", "#0a0a0a", "#141414", "#8b5cf6", "#a78bfa", "#8b5cf659", "#f4f4f7", "#8a8a8a", "#4a4a4a", "#1f1f1f",
            "#f87171", "#4ade80"}},
    {"cyber_violet", "Cyber Violet", "#c026d3",
        {"#0d0518", "#180a2a", "#241238", "#c026d3", "#d946ef", "#c026d366", "#f5f0fa", "#b19cc9", "#6b5a7d", "#33194a",
            "#f87171", "#4ade80"}},
    {"clean_light", "Clean Light", "#7c3aed",
        {"#fafafa", "#ffffff", "#f4f4f5", "#7c3aed", "#6d28d9", "#7c3aed33", "#18181b", "#52525b", "#a1a1aa", "#e4e4e7",
            "#dc2626", "#16a34a"}},
    {"blue_ice", "Blue Ice", "#38bdf8",
        {"#060b14", "#0c1524", "#142033", "#38bdf8", "#7dd3fc", "#38bdf859", "#eef6fc", "#8fa9bf", "#4d6377", "#1c2f42",
            "#f87171", "#4ade80"}},
    {"red_samurai", "Red Samurai", "#dc2626",
        {"#0f0505", "#1a0808", "#261010", "#dc2626", "#ef4444", "#dc262659", "#faf0f0", "#b58f8f", "#6b4a4a", "#3a1717",
            "#fca5a5", "#4ade80"}},
    {"anime_glow", "Anime Glow", "#f472b6",
        {"#0f0a14", "#1a1220", "#261a30", "#f472b6", "#f9a8d4", "#f472b659", "#faf0f7", "#c4a3c9", "#7a5f80", "#33223f",
            "#f87171", "#4ade80"}},
    {"purple_space", "Purple Space", "#a78bfa",
        {"#0a0518", "#130a28", "#1e1240", "#a78bfa", "#c4b5fd", "#a78bfa59", "#f3f0fc", "#a99fc9", "#5f5580", "#2a1a4d",
            "#f87171", "#4ade80"}},
};

// Compares the texts, so the same colour in different letter case would fail the build.
constexpr bool swatchesAreAccents() {
    for (const auto& skin : kSkins) {
        if (skin.swatch != skin.palette.accent)
            return false;
    }
    return true;
}
static_assert(swatchesAreAccents(), "a skin's swatch is its accent colour");
static_assert(kSkins[0].id == kDefaultSkin);

}

std::span<const Skin> skinTable() { return kSkins; }

// The match is exact and case-sensitive, and an unknown id gives null, which the caller must check
// before use.
const Skin* findSkin(std::string_view id) {
    for (const auto& skin : kSkins) {
        if (skin.id == id)
            return &skin;
    }
    return nullptr;
}

}
