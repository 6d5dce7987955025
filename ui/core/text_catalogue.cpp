/*
 * Joins the area tables into one flat array while compiling and answers lookups from it at run
 * time. kAreas feeds kEntries, kByKey sorts positions in kEntries by key, and find() searches
 * kByKey but returns a pointer into kEntries, so entries() keeps the area order. The
 * static_asserts along the way stop the build on a misfiled key, an empty text or a repeated key.
 * The tables are constexpr, so callers need neither set-up nor locking.
 */
#include "ui/core/text_catalogue.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "ui/core/texts/bell_texts.h"
#include "ui/core/texts/catalog_texts.h"
#include "ui/core/texts/comments_texts.h"
#include "ui/core/texts/community_texts.h"
#include "ui/core/texts/friends_texts.h"
#include "ui/core/texts/genre_texts.h"
#include "ui/core/texts/groups_texts.h"
#include "ui/core/texts/import_texts.h"
#include "ui/core/texts/library_card_texts.h"
#include "ui/core/texts/library_texts.h"
#include "ui/core/texts/login_texts.h"
#include "ui/core/texts/nav_texts.h"
#include "ui/core/texts/ongoing_release_texts.h"
#include "ui/core/texts/ongoing_texts.h"
#include "ui/core/texts/patchnotes_texts.h"
#include "ui/core/texts/people_texts.h"
#include "ui/core/texts/profile_texts.h"
#include "ui/core/texts/public_profile_texts.h"
#include "ui/core/texts/review_texts.h"
#include "ui/core/texts/search_texts.h"
#include "ui/core/texts/settings_texts.h"
#include "ui/core/texts/staff_texts.h"
#include "ui/core/texts/submit_texts.h"
#include "ui/core/texts/title_detail_texts.h"
#include "ui/core/texts/title_type_texts.h"
#include "ui/core/texts/update_texts.h"
#include "ui/core/texts/user_roles_texts.h"

namespace kavrel {
namespace {

// A row's position is also the index into CatalogueEntry::texts. Swapping two rows here without
// swapping the texts in the area tables would show one language's texts under the other's name,
// and no static_assert would notice.
constexpr std::array<Language, kLanguageCount> kLanguages{{
    {"de", "Deutsch"},
    {"en", "English"},
    {"fr", "Français"},
    {"zh", "中文"},
    {"es", "Español"},
    {"pt", "Português"},
}};

// The areas in catalogue order, each with the texts of its keys ("library.title" belongs to "library").
// A placeholder `{name}` must appear with the same names in all six languages.
struct Area {
    std::string_view name;
    std::span<const CatalogueEntry> entries;
};

// A table takes part in lookups and in the checks below only once it is listed here.
constexpr Area kAreas[] = {
    {"login", texts::kLogin},
    {"nav", texts::kNav},
    {"library", texts::kLibrary},
    {"search", texts::kSearch},
    {"profile", texts::kProfile},
    {"community", texts::kCommunity},
    {"friends", texts::kFriends},
    {"groups", texts::kGroups},
    {"catalog", texts::kCatalog},
    {"comments", texts::kComments},
    {"titleDetail", texts::kTitleDetail},
    {"libraryCard", texts::kLibraryCard},
    {"submit", texts::kSubmit},
    {"genre", texts::kGenre},
    {"update", texts::kUpdate},
    {"ongoing", texts::kOngoing},
    {"settings", texts::kSettings},
    {"patchnotes", texts::kPatchnotes},
    {"review", texts::kReview},
    {"bell", texts::kBell},
    {"people", texts::kPeople},
    {"publicProfile", texts::kPublicProfile},
    {"staff", texts::kStaff},
    {"userRoles", texts::kUserRoles},
    {"import", texts::kImport},
    {"titleType", texts::kTitleType},
    {"ongoingRelease", texts::kOngoingRelease},
};

constexpr bool keysMatchTheirArea() {
    for (const auto& area : kAreas) {
        for (const auto& entry : area.entries) {
            // The size test comes first so that the index behind the area name stays inside the
            // key. The dot test separates areas that begin alike: "libraryCard.x" starts with
            // "library", but its character 7 is 'C', so it is refused there.
            if (entry.key.size() <= area.name.size() || !entry.key.starts_with(area.name) ||
                entry.key[area.name.size()] != '.')
                return false;
        }
    }
    return true;
}
static_assert(keysMatchTheirArea(), "a catalogue key is filed under another area");

// An entry written with fewer than six texts still compiles, its last ones being empty views; this
// check turns that into a build error.
constexpr bool everyTextIsWritten() {
    for (const auto& area : kAreas) {
        for (const auto& entry : area.entries) {
            for (auto text : entry.texts) {
                if (text.empty())
                    return false;
            }
        }
    }
    return true;
}
static_assert(everyTextIsWritten(), "a catalogue entry lacks the text of a language");

// Counted in a pass of its own because the size of kEntries must be a constant before the array
// can be filled.
constexpr std::size_t kEntryCount = [] {
    std::size_t count = 0;
    for (const auto& area : kAreas)
        count += area.entries.size();
    return count;
}();

// Every entry, area after area.
constexpr std::array<CatalogueEntry, kEntryCount> kEntries = [] {
    std::array<CatalogueEntry, kEntryCount> all{};
    std::size_t position = 0;
    for (const auto& area : kAreas) {
        for (const auto& entry : area.entries)
            all[position++] = entry;
    }
    return all;
}();

// Keeps each position within 16 bits, so the cast in kByKey loses nothing.
static_assert(kEntryCount < UINT16_MAX);

// Positions in kEntries ordered by key, computed while compiling, so that a lookup is a binary search.
constexpr std::array<std::uint16_t, kEntryCount> kByKey = [] {
    std::array<std::uint16_t, kEntryCount> order{};
    for (std::size_t position = 0; position < kEntryCount; ++position)
        order[position] = static_cast<std::uint16_t>(position);
    // Sorts two-byte positions instead of the entries, which stay in area order. find() must
    // compare keys the same way, or its binary search would miss entries.
    std::sort(order.begin(), order.end(),
        [](std::uint16_t left, std::uint16_t right) { return kEntries[left].key < kEntries[right].key; });
    return order;
}();

constexpr bool keysAreUnique() {
    // Equal keys are neighbours once sorted, so comparing each key with the one before it is
    // enough.
    for (std::size_t position = 1; position < kEntryCount; ++position) {
        if (kEntries[kByKey[position - 1]].key == kEntries[kByKey[position]].key)
            return false;
    }
    return true;
}
static_assert(keysAreUnique(), "a catalogue key appears twice");

}  // namespace

std::span<const Language, kLanguageCount> TextCatalogue::languages() {
    return kLanguages;
}

std::optional<std::size_t> TextCatalogue::languageIndex(std::string_view code) {
    for (std::size_t index = 0; index < kLanguageCount; ++index) {
        if (kLanguages[index].code == code)
            return index;
    }
    return std::nullopt;
}

const CatalogueEntry* TextCatalogue::find(std::string_view key) {
    auto position = std::lower_bound(kByKey.begin(), kByKey.end(), key,
        [](std::uint16_t entryIndex, std::string_view wanted) { return kEntries[entryIndex].key < wanted; });
    // lower_bound yields the first key not less than the wanted one, which may be a different key
    // or the end: "login" lands on the first "login." entry. Hence the end test before the
    // dereference, then the test for equality.
    if (position == kByKey.end() || kEntries[*position].key != key)
        return nullptr;
    return &kEntries[*position];
}

std::span<const CatalogueEntry> TextCatalogue::entries() {
    return kEntries;
}

}  // namespace kavrel
