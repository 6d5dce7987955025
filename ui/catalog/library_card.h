#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ui/catalog/media_records.h"
#include "ui/kit/node.h"

namespace kavrel {

class LanguageContext;

// The portrait cover frame: the cover image through the service origin, or the first character of the display
// title, large and faint.
kit::Node coverFrame(const MediaTitle& title, const std::string& shownTitle, const std::string& origin);

// What a card reads besides its entry.
struct LibraryCardContext {
    const LanguageContext& language;
    Clock::TimePoint now;  // for the countdown, computed when the card is drawn
    const std::string& origin;  // the service origin for the cover address
};

// The countdown a card shows at `now` ("2 Tage"): only for an airing title without new episodes.
std::optional<std::string> cardCountdown(const LibraryEntry& entry, Clock::TimePoint now);

// One library entry as a card: cover with status badge, favourite star and new-episodes banner, then title, type
// and year, progress, countdown and rating. The whole card calls `onClick`; its handler is "selectEntry" keyed by
// `handlerKey` (the entry's id unless a page shows one entry in two places). Makes no requests.
kit::Node libraryCard(const LibraryEntry& entry, const LibraryCardContext& context, std::function<void()> onClick,
    const std::string& handlerKey);

}
