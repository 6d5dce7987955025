/*
 * Builds the node tree of one library card from a parsed entry, using the label and title rules of
 * the media records. The shown title is resolved once and handed to the cover, so the image, the
 * fallback letter and the caption use the same string. Cover and body are filled separately, each
 * optional part only when the entry has data for it, then moved into a clickable root. Nothing is
 * kept between calls: language, time and origin arrive with the context.
 */
#include "ui/catalog/library_card.h"

#include "ui/core/language_context.h"
#include "ui/core/pieces.h"
#include "ui/service/service_origin.h"

namespace kavrel {

using namespace kit;

// Two cases end in the letter: the title has no cover address, or `imageUrl` gives none for the
// address it has.
Node coverFrame(const MediaTitle& title, const std::string& shownTitle, const std::string& origin) {
    auto frame = div().cls("cover-frame");
    std::optional<std::string> address = title.coverUrl ? imageUrl(*title.coverUrl, origin) : std::nullopt;
    if (address)
        return std::move(frame).add(img(*address, shownTitle)
                .cls("cover-image")
                .test("cover-image")
                .attr("loading", "lazy")
                .attr("decoding", "async"));
    return std::move(frame).add(span().cls("cover-letter").test("cover-letter").text(firstCharacter(shownTitle)));
}

std::optional<std::string> cardCountdown(const LibraryEntry& entry, Clock::TimePoint now) {
    // The banner and the countdown exclude each other: the banner needs a count above zero, the
    // countdown a count of zero. An ongoing title without a usable date still gets a line, since
    // `countdownText` answers "…" for it.
    if (!entry.ongoingInfo || entry.ongoingInfo->newEpisodesForUser != 0)
        return std::nullopt;
    return countdownText(entry.ongoingInfo->nextEpisodeAt, now);
}

Node libraryCard(const LibraryEntry& entry, const LibraryCardContext& context, std::function<void()> onClick,
    const std::string& handlerKey) {
    const LanguageContext& language = context.language;
    const MediaTitle& title = entry.mediaTitle;
    std::string shownTitle = displayTitle(title, language.language());

    auto cover = coverFrame(title, shownTitle, context.origin);
    StatusBadge badge = statusBadge(entry.status, language);
    cover.add(span().cls(badge.classes + " card-badge").test("card-status").text(badge.text));
    if (entry.isFavorite)
        cover.add(span().cls("card-favorite").test("card-favorite").text("★"));
    if (entry.ongoingInfo && entry.ongoingInfo->newEpisodesForUser > 0) {
        cover.add(div().cls("card-banner").test("card-banner")
                .text(language.t("ongoing.newEpisodes", {{"n", entry.ongoingInfo->newEpisodesForUser}})));
    }

    std::string typeLine = typeLabel(title.type, language);
    // A year of 0 is treated like a missing one, so the line is then the type label alone.
    if (title.releaseYear && *title.releaseYear != 0)
        typeLine += " · " + std::to_string(*title.releaseYear);

    auto body = div().cls("card-body")
                    .add(p().cls("card-title").test("card-title").attr("title", shownTitle).text(shownTitle))
                    .add(p().cls("card-meta").test("card-type").text(std::move(typeLine)));
    // The season decides whether there is a progress line. With season 2 and no episode it shows
    // episode 0; an episode without a season shows nothing.
    if (entry.currentSeason) {
        body.add(p().cls("card-meta").test("card-progress")
                .text(language.t("libraryCard.season") + " " + std::to_string(*entry.currentSeason) + " · " +
                    language.t("libraryCard.episode") + " " + std::to_string(entry.currentEpisode.value_or(0))));
    }
    if (auto countdown = cardCountdown(entry, context.now)) {
        body.add(p().cls("card-meta accent").test("card-countdown")
                .text(language.t("ongoing.nextEpisodeIn", {{"time", *countdown}})));
    }
    if (entry.rating)
        body.add(p().cls("card-meta accent").test("card-rating").text(std::to_string(*entry.rating) + "/10 ★"));

    // `handlerKey` identifies both the node and its click handler, so two cards for the same entry
    // on one page need different keys.
    return div()
        .key(handlerKey)
        .cls("library-card")
        .test("library-card")
        .attr("data-title-id", title.id)
        .onClick("selectEntry", handlerKey, std::move(onClick))
        .add(std::move(cover))
        .add(std::move(body));
}

}
