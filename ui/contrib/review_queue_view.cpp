/*
 * Shows the queue of open submissions as cards and sends the decisions on them. Opening the view
 * loads the first page, then looks up the titles the submissions refer to; further pages are
 * appended to the same list. Rendering reads these loaded values and gives each card a compact set
 * of inputs, so that unchanged cards are reused. A decision that succeeds reloads the queue from
 * page one, and its card stays busy until the list and the titles have settled. The free functions
 * at the top turn records into comparable display text.
 */
#include "ui/contrib/review_queue_view.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>
#include <set>
#include <utility>

#include "ui/catalog/catalog_service.h"
#include "ui/contrib/contrib_service.h"
#include "ui/core/language_context.h"
#include "ui/core/pieces.h"
#include "ui/kit/page.h"
#include "ui/service/service_origin.h"

namespace kavrel {

using namespace kit;

namespace {

// Pairs of a value as the service sends it and the key of its translated label.
constexpr std::pair<std::string_view, std::string_view> kTypeLabels[] = {
    {"ANIME", "staff.anime"},
    {"SERIES", "staff.series"},
    {"MOVIE", "staff.movie"},
};

constexpr std::pair<std::string_view, std::string_view> kFormatLabels[] = {
    {"SERIES", "staff.series"},
    {"MOVIE", "staff.movie"},
    {"SPECIAL", "staff.special"},
    {"AMV", "staff.amv"},
};

// Absent, empty and cleared values share this one text, so a comparison between them counts as no
// change.
constexpr std::string_view kNoValue = "—";

// A value missing from the table comes back unchanged, so a type or format added by the service
// still shows as something readable.
template <std::size_t Size>
std::string labelOf(const std::pair<std::string_view, std::string_view> (&table)[Size], std::string_view value,
    const LanguageContext& language) {
    for (const auto& [known, labelKey] : table) {
        if (known == value)
            return language.t(labelKey);
    }
    return std::string(value);
}

// An empty text counts as absent, like an unset optional.
bool isSet(const std::optional<std::string>& value) { return value && !value->empty(); }

std::string shown(const std::optional<std::string>& value) {
    return isSet(value) ? *value : std::string(kNoValue);
}

std::string shown(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : std::string(kNoValue);
}

// An empty list gives the dash and not an empty text, so a suggestion that empties a list is
// visible in the comparison.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    if (parts.empty())
        return std::string(kNoValue);
    std::string text = parts.front();
    for (std::size_t index = 1; index < parts.size(); ++index)
        text += std::string(separator) + parts[index];
    return text;
}

// A format as compared: an absent format is a series.
std::string comparedFormat(const std::optional<std::string>& format, const LanguageContext& language) {
    // A title without a format and a suggestion of "SERIES" both give the series label, so the row
    // does not count as changed.
    return reviewFormatLabel(isSet(format) ? *format : "SERIES", language);
}

// Sorting makes the order of the slugs irrelevant: the same genres listed in another order give
// the same text and no change.
std::string sortedGenreLabels(const std::vector<std::string>& slugs, const LanguageContext& language) {
    std::vector<std::string> labels;
    for (const auto& slug : slugs)
        labels.push_back(genreLabel(slug, language));
    std::sort(labels.begin(), labels.end());  // by character code, whatever the language
    return joined(labels, ", ");
}

bool clears(const SubmissionData& suggested, std::string_view field) {
    return suggested.clearedFields &&
        std::find(suggested.clearedFields->begin(), suggested.clearedFields->end(), field) !=
        suggested.clearedFields->end();
}

// What a change suggestion makes of a field, as its approval applies it: emptied, set, or left as it is.
template <class Value>
std::string proposed(const std::string& currentText, const std::optional<Value>& value, bool cleared) {
    // Clearing wins over a value sent along with it. Without either, the current text is returned,
    // which is what makes the row read as unchanged.
    if (cleared)
        return std::string(kNoValue);
    return value ? shown(value) : currentText;
}

ComparisonRow row(std::string label, std::string current, std::string suggested) {
    // The shown texts are compared, not the raw values, and this has to happen before the texts
    // are moved into the row below. A current "2019" with no suggested year gives "2019" twice and
    // so no change.
    bool changed = current != suggested;
    return {std::move(label), std::move(current), std::move(suggested), changed};
}

// Reads exactly `count` characters as a number. The end check refuses a partly numeric field: in
// "1x" parsing stops after the "1", short of the end, and the result is false.
template <class Number>
bool readDigits(std::string_view text, std::size_t position, std::size_t count, Number& out) {
    if (position + count > text.size())
        return false;
    const char* begin = text.data() + position;
    auto [end, error] = std::from_chars(begin, begin + count, out);
    return error == std::errc() && end == begin + count;
}

}

std::string reviewTypeLabel(std::string_view type, const LanguageContext& language) {
    return labelOf(kTypeLabels, type, language);
}

std::string reviewFormatLabel(std::string_view format, const LanguageContext& language) {
    return labelOf(kFormatLabels, format, language);
}

std::string germanDate(std::string_view isoDate) {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    // The length test comes first because the index accesses after it rely on it. Character 10 may
    // only be a separator before a time, so "2026-03-05T10:00" passes and "2026-03-051" does not.
    bool shaped = isoDate.size() >= 10 && isoDate[4] == '-' && isoDate[7] == '-' &&
        (isoDate.size() == 10 || isoDate[10] == 'T' || isoDate[10] == ' ') && readDigits(isoDate, 0, 4, year) &&
        readDigits(isoDate, 5, 2, month) && readDigits(isoDate, 8, 2, day);
    // The calendar date as written: read as an instant, midnight UTC would fall on the day before west of it.
    if (!shaped || !std::chrono::year_month_day(std::chrono::year(year), std::chrono::month(month),
                        std::chrono::day(day)).ok())
        return std::string(isoDate);
    // Printing the parsed numbers drops the leading zeros: "2026-03-05" becomes "5.3.2026". A
    // well-formed but impossible date such as "2026-02-30" has already been returned as written.
    return std::to_string(day) + "." + std::to_string(month) + "." + std::to_string(year);
}

std::vector<ComparisonRow> comparisonRows(const MediaTitle& current, const SubmissionData& suggested,
    const LanguageContext& language) {
    // The translation may be missing; title and description then both read as absent and show the
    // dash.
    const TitleTranslation* translation = displayTranslation(current, "de");
    std::optional<std::string> currentTitle = translation ? translation->title : std::nullopt;
    std::optional<std::string> currentDescription = translation ? translation->description : std::nullopt;

    // Both sides build their season texts in the same form, such as "S1: 12" for twelve episodes
    // in season 1, so that equal seasons compare equal. The order of the seasons is kept and
    // counts in the comparison.
    std::vector<std::string> currentSeasons;
    for (const auto& season : current.seasons)
        currentSeasons.push_back("S" + std::to_string(season.number) + ": " + std::to_string(season.episodeCount));
    std::vector<std::string> suggestedSeasons;
    // Without suggested seasons this loop runs over an empty list; the seasons row further down
    // then repeats the current text and ignores the result.
    for (const auto& season : suggested.seasons.value_or(std::vector<SeasonDraft>{}))
        suggestedSeasons.push_back("S" + std::to_string(season.number) + ": " + std::to_string(season.episodeCount));

    std::vector<ComparisonRow> rows;
    // Takes the texts by value, which lets `text` be reused for the next field after each call.
    auto add = [&rows](std::string label, std::string currentText, std::string suggestedText) {
        rows.push_back(row(std::move(label), currentText, std::move(suggestedText)));
    };
    std::string text = shown(current.originalTitle);
    // Neither title looks at clearedFields; they change just through a value the suggestion
    // carries.
    add(language.t("review.originalTitle"), text, proposed(text, suggested.originalTitle, false));
    text = shown(currentTitle);
    add(language.t("review.title"), text, proposed(text, suggested.title, false));
    // The type the title has now decides, not a type the suggestion may carry.
    if (current.type == "ANIME") {
        text = comparedFormat(current.animeFormat, language);
        add(language.t("review.format"), text,
            suggested.animeFormat ? comparedFormat(suggested.animeFormat, language) : text);
    }
    text = shown(current.releaseYear);
    add(language.t("review.year"), text, proposed(text, suggested.releaseYear, clears(suggested, "releaseYear")));
    text = shown(current.studio);
    add(language.t("review.studio"), text, proposed(text, suggested.studio, clears(suggested, "studio")));
    text = sortedGenreLabels(current.genres, language);
    // A suggested list stands for the whole new set, not for additions: an empty one reads as the
    // dash, an absent one as the current genres.
    add(language.t("review.genres"), text, suggested.genres ? sortedGenreLabels(*suggested.genres, language) : text);
    text = joined(currentSeasons, ", ");
    add(language.t("review.seasons"), text, suggested.seasons ? joined(suggestedSeasons, ", ") : text);
    text = shown(currentDescription);
    add(language.t("review.description"), text,
        proposed(text, suggested.description, clears(suggested, "description")));
    return rows;
}

ReviewQueueView::ReviewQueueView(AppContext& context) : AppView(context) { }

void ReviewQueueView::mounted() { reload(); }

void ReviewQueueView::reload() {
    using While = Loadable<std::vector<Submission>>::While;
    // KeepShown is asked for so that the cards stay on screen during a reload after a decision.
    load(m_submissions, openSubmissions(1), "Laden fehlgeschlagen", While::KeepShown, [this](bool landed) {
        if (!landed)
            return;
        if (m_submissions.error()) {
            // Copied out of the loadable because error() reads m_loadError, which serves both the
            // first page and later ones.
            m_loadError = m_submissions.error();
            return;
        }
        // The reload replaces the whole list with page one, so pages appended earlier have to be
        // asked for again.
        m_pagesShown = 1;
        // A full page is the only hint that more follow. If the queue ends exactly on a page
        // boundary, the next page comes back empty and this turns false then.
        m_mayHaveMore = m_submissions->size() >= kReviewPageSize;
        // Starting from no known titles makes a reload fetch names and records afresh, so the
        // comparisons follow changes made by an approval.
        lookUpTitles({}, *m_submissions);
    });
}

void ReviewQueueView::loadMore() {
    // Blocks a second click while a page is on its way, and any extension of a list that is being
    // reloaded.
    if (!m_submissions.loaded() || m_submissions.loading() || m_nextPage.loading() || !m_mayHaveMore)
        return;
    // A page of a list that a reload has replaced meanwhile does not belong to the list shown.
    std::weak_ptr<const std::vector<Submission>> extended = m_submissions.shared();
    load(m_nextPage, openSubmissions(m_pagesShown + 1), "Laden fehlgeschlagen",
        Loadable<std::vector<Submission>>::While::Clear, [this, extended](bool landed) {
            // The list is held weakly, so waiting for the page does not keep a replaced list
            // alive; once it is gone, lock() gives null, which differs from the list now shown.
            if (!landed || extended.lock() != m_submissions.shared())
                return;
            if (m_nextPage.error()) {
                m_loadError = m_nextPage.error();
                return;
            }
            const auto& page = *m_nextPage;
            // Counted after the page has arrived, so a failed request leaves the count alone and
            // the next click asks for the same page again.
            m_pagesShown += 1;
            m_mayHaveMore = page.size() >= kReviewPageSize;
            // A submission decided meanwhile moves the pages: one already shown is not shown twice.
            std::set<std::string> shown;
            for (const auto& submission : *m_submissions)
                shown.insert(submission.id);
            auto* list = m_submissions.edit();
            for (const auto& submission : page)
                if (!shown.count(submission.id))
                    list->push_back(submission);
            // Passing on the titles found so far limits the requests to ids that have no name yet.
            lookUpTitles(m_titles.valueOrEmpty(), page);
        });
}

// Starts one request per distinct unknown title and counts the answers down; the last one
// publishes everything at once. The shared Round outlives this function because the callbacks hold
// it.
void ReviewQueueView::lookUpTitles(TitleLookups known, const std::vector<Submission>& submissions) {
    // What this round's lookups found, kept aside until the last of them has answered.
    struct Round {
        std::size_t open = 0;
        TitleLookups found;
    };
    auto round = std::make_shared<Round>();
    round->found = std::move(known);
    // Begun before it is known whether any lookup is needed, so both the early return and the last
    // answer have to call `land`; otherwise m_titles would stay loading and deciding() would keep
    // a decided card busy.
    auto number = m_titles.begin(Loadable<TitleLookups>::While::KeepShown);
    auto land = [this, number, round] { m_titles.finish(number, std::move(round->found), ""); };

    std::vector<std::string> titleIds;
    std::set<std::string> seen;
    for (const auto& submission : submissions) {
        const auto& id = submission.targetMediaTitleId;
        // With targets A, A and B, where B already has a name, only A is requested, and once: the
        // set refuses its second insertion.
        if (id && !round->found.names.count(*id) && seen.insert(*id).second)
            titleIds.push_back(*id);
    }
    if (titleIds.empty())
        return land();

    // Set to the full number before the first request goes out, so an answer that comes early
    // cannot bring the count to zero while others are still to be sent.
    round->open = titleIds.size();
    for (const auto& titleId : titleIds) {
        auto notFound = t("review.titleNotFound");
        call(titleRecord(titleId), [round, titleId, land, notFound](Result<MediaTitle> title) {
            if (title) {
                // The name is taken before the record is moved away on the next line.
                round->found.names[titleId] = staffTitleName(*title);
                round->found.titles[titleId] = std::move(*title);
            } else {
                // A failed lookup gets a name but no record: the card shows this text and no
                // comparison. Having a name, the id is also skipped when a later page refers to
                // it.
                round->found.names[titleId] = notFound;
            }
            // Failures count down as well, so one missing title does not hold back the others.
            if (--round->open == 0)
                land();
        });
    }
}

bool ReviewQueueView::deciding(const std::string& submissionId) const {
    // There is a single mark, so starting a decision on another submission takes it away from the
    // earlier one.
    if (m_decided != submissionId)
        return false;
    // The mark stays until the list without the decided submission, and its titles, are there.
    auto decision = m_decisions.find(submissionId);
    // A finished decision still counts as busy while the list or the titles load, which keeps the
    // buttons of a card that is about to vanish disabled.
    return decision != m_decisions.end() &&
        (decision->second.sending() ||
            (decision->second.done() && (m_submissions.loading() || m_titles.loading())));
}

void ReviewQueueView::decide(const std::string& submissionId, const Endpoint<void>& decision, std::string_view fallback) {
    m_loadError.reset();
    // Every entry is cleared, not just this submission's, because error() returns the first
    // failure it meets and an old one would otherwise stay on screen.
    for (auto& [id, sending] : m_decisions)
        sending.clearError();
    // Set before sending, so that deciding() already sees the mark when the request starts.
    m_decided = submissionId;
    // The index creates the entry on a first decision and reuses it on a retry. Entries of a
    // std::map keep their address when others are added, so a reference to this one stays valid
    // through later decisions.
    write(m_decisions[submissionId], decision, fallback, [this] { reload(); }, [this] { m_decided.reset(); });
}

const std::optional<std::string>& ReviewQueueView::error() const {
    // Runs in order of submission id, not of time; a decision's failure takes precedence over a
    // load's.
    for (const auto& [id, decision] : m_decisions) {
        if (decision.error())
            return decision.error();
    }
    return m_loadError;
}

void ReviewQueueView::approve(const std::string& submissionId) {
    // The same conditions are tested here and not left to the disabled button, so a repeated call
    // cannot send the decision twice while it is busy.
    if (!signedIn() || deciding(submissionId))
        return;
    decide(submissionId, approveSubmission(submissionId), "Freigeben fehlgeschlagen");
}

void ReviewQueueView::reject(const std::string& submissionId) {
    if (!signedIn() || deciding(submissionId))
        return;
    page().prompt(t("review.rejectReason"), guard([this, submissionId](std::optional<std::string> note) {
        // A dismissed prompt and an empty reason both send nothing. The sign-in is tested again
        // because it may have ended while the prompt was open.
        if (!note || note->empty() || !signedIn())
            return;
        decide(submissionId, rejectSubmission(submissionId, *note), "Ablehnen fehlgeschlagen");
    }));
}

// The pointer leads into m_titles and is valid only until the lookups are replaced; render()
// therefore copies the name into the card's inputs.
const std::string* ReviewQueueView::titleName(const std::optional<std::string>& titleId) const {
    if (!titleId || !m_titles.loaded())
        return nullptr;
    auto found = m_titles->names.find(*titleId);
    return found == m_titles->names.end() ? nullptr : &found->second;
}

// Can be null although titleName() gives a text, namely for a title whose lookup failed.
const MediaTitle* ReviewQueueView::currentTitle(const std::optional<std::string>& titleId) const {
    if (!titleId || !m_titles.loaded())
        return nullptr;
    auto found = m_titles->titles.find(*titleId);
    return found == m_titles->titles.end() ? nullptr : &found->second;
}

namespace {

// What one review card shows: its submission (shared with the loaded list), the looked-up title it refers to and
// its name, whether a decision on it is under way, and the language. Shared parts compare by value when they come
// from another load.
struct ReviewCardInputs {
    // Points into the loaded list and shares its ownership, so cards hold no copies of
    // submissions.
    std::shared_ptr<const Submission> submission;
    std::optional<std::string> titleName;
    // Null while the title is not looked up, or when its lookup failed.
    std::shared_ptr<const MediaTitle> current;
    bool busy = false;
    // Not drawn itself, but the labels depend on it: a change of language has to rebuild the card.
    std::string language;

    bool operator==(const ReviewCardInputs& other) const {
        // Equal pointers, two nulls included, settle it at once; otherwise both must be set and
        // their contents equal. After a reload the pointers differ, and the comparison of contents
        // is what lets unchanged cards be kept.
        auto same = [](const auto& left, const auto& right) {
            return left == right || (left && right && *left == *right);
        };
        return same(submission, other.submission) && titleName == other.titleName && same(current, other.current) &&
            busy == other.busy && language == other.language;
    }
};

}

// Heading and error line come first in every state, so a failed first load still shows its message
// above the loading line.
Node ReviewQueueView::render() {
    auto heading = div().cls("review-heading").add(pageHeading(t("review.heading"), "review-title"));
    if (m_submissions.loaded())
        heading.add(span().id("review-count").cls("review-count").text(std::to_string(m_submissions->size())));

    auto page = div().id("review-queue").cls("page review-page")
                    .add(std::move(heading))
                    .add(errorLine("review-error", error()));
    if (!m_submissions.loaded())
        return std::move(page).add(loadingLine("review-loading", t("staff.loading")));
    if (m_submissions->empty())
        return std::move(page).add(emptyBox("review-empty", t("review.allDone")));
    // Each card is built again only when what it shows changed: a re-render, or a reload after a decision, costs
    // one comparison per unchanged card.
    auto list = m_submissions.shared();
    std::vector<Node> cards;
    cards.reserve(list->size());
    for (const Submission& submission : *list) {
        const std::string* name = titleName(submission.targetMediaTitleId);
        const MediaTitle* current = currentTitle(submission.targetMediaTitleId);
        // This shared_ptr form points at one element while owning the whole list. The element
        // stays alive as long as the inputs are kept, even after m_submissions has moved on to
        // another list.
        ReviewCardInputs inputs{std::shared_ptr<const Submission>(list, &submission),
            name ? std::optional<std::string>(*name) : std::nullopt,
            current ? std::shared_ptr<const MediaTitle>(m_titles.shared(), current) : nullptr,
            deciding(submission.id), language().language()};
        // The builder draws from `shown` and not from the loop's variables, which are gone if it
        // runs later. Whatever a card displays from changing view state has to be part of
        // ReviewCardInputs, or the card would not be rebuilt when it changes.
        cards.push_back(memo(submission.id, inputs, [this](const ReviewCardInputs& shown) {
            return renderCard(*shown.submission, shown.titleName ? &*shown.titleName : nullptr, shown.current.get(),
                shown.busy);
        }));
    }
    page.add(div().id("review-list").cls("review-list").add(std::move(cards)));
    if (m_mayHaveMore)
        page.add(busyButton("review-more", m_nextPage.loading(), t("review.loadMore"), t("review.loadingMore"))
                .onClick("loadMore", [this] { loadMore(); }));
    return page;
}

// The kind picks the body: a new title lists its details, a change is compared with the current
// record, and other kinds, such as announcements, have just the heading and the buttons.
Node ReviewQueueView::renderCard(const Submission& submission, const std::string* name, const MediaTitle* current,
    bool busy) {
    SubmissionKind kind = submissionKind(submission.kind);

    auto top = div().cls("review-top");
    // The image is left out both when there is no cover and when imageUrl yields no address for
    // it.
    if (auto cover = submission.data.coverUrl ? imageUrl(*submission.data.coverUrl, origin()) : std::nullopt)
        top.add(img(*cover, t("review.cover")).cls("review-cover").test("review-cover"));
    top.add(renderHeading(submission, name))
        .add(span().cls("review-by muted").test("review-by").text(t("review.by", {{"name", submission.username}})));

    auto card = div()
                    .key(submission.id)
                    .id("review-card-" + submission.id)
                    .cls("card review-card")
                    .test("review-card")
                    .attr("data-submission-id", submission.id)
                    .add(std::move(top));
    if (kind == SubmissionKind::NewTitle) {
        card.add(renderDetails(submission.data));
    } else if (kind == SubmissionKind::EditTitle) {
        if (current)
            card.add(renderComparison(submission, *current));
        else
            card.add(p().cls("muted review-no-comparison").test("review-no-comparison")
                    .text(t("review.noComparison")));
    }

    // Only a shorthand for this call: the click handlers capture `id` by value and so own a copy
    // that outlasts the submission.
    const std::string& id = submission.id;
    return std::move(card).add(div().cls("review-actions")
            .add(button()
                    .id("review-approve-" + id)
                    .cls("success-button")
                    .test("review-approve")
                    .flag("disabled", busy)
                    .onClick("approve", id, [this, id] { approve(id); })
                    .text(t("review.approve")))
            .add(button()
                    .id("review-reject-" + id)
                    .cls("danger-button")
                    .test("review-reject")
                    .flag("disabled", busy)
                    .onClick("reject", id, [this, id] { reject(id); })
                    .text(t("review.reject"))));
}

Node ReviewQueueView::renderHeading(const Submission& submission, const std::string* name) {
    const SubmissionData& data = submission.data;
    auto heading = h3().cls("review-title").test("review-heading");

    if (submissionKind(submission.kind) == SubmissionKind::Announcement) {
        // A date that is not in ISO form passes through germanDate unchanged; the "unknown" text
        // stands just for an absent or empty one.
        std::string date = isSet(data.announcedDate) ? germanDate(*data.announcedDate) : t("review.unknownDate");
        return std::move(heading)
            .text(t("review.newSeasonFor"))
            .add(span().cls("accent").test("review-name").text(name ? *name : "…"))
            .add(span().cls("review-sub muted").test("review-sub").text(t("review.announcedFor", {{"date", date}})));
    }

    if (submissionKind(submission.kind) == SubmissionKind::EditTitle)
        heading.add(span().cls("review-prefix accent").test("review-prefix").text(t("review.editPrefix")));
    // The suggested title comes first, then the name of the title referred to, then the "untitled"
    // text. A change suggestion that leaves the title alone is thus headed by the existing name.
    std::string title = isSet(data.title) ? *data.title : name ? *name : t("review.untitled");
    heading.add(span().test("review-name").text(std::move(title)));

    // Type and year are each optional; collecting them first puts the separator just between two
    // that exist, as in "Film · 2020" against "2020" alone.
    std::vector<std::string> facts;
    if (isSet(data.type))
        facts.push_back(reviewTypeLabel(*data.type, language()));
    if (data.releaseYear)
        facts.push_back(std::to_string(*data.releaseYear));
    if (!facts.empty())
        heading.add(span().cls("review-sub muted").test("review-sub").text(joined(facts, " · ")));
    return heading;
}

Node ReviewQueueView::renderDetails(const SubmissionData& data) {
    // The original title is shown even when absent, as the dash, while the other facts are added
    // only if they are set.
    std::string firstLine = t("review.original", {{"title", shown(data.originalTitle)}});
    if (isSet(data.studio))
        firstLine += " · " + t("review.studioIs", {{"studio", *data.studio}});
    // An absent type compares unequal to "ANIME", so the format is then skipped too.
    if (data.type == "ANIME" && isSet(data.animeFormat))
        firstLine += " · " + t("staff.format", {{"format", reviewFormatLabel(*data.animeFormat, language())}});

    auto details = div().cls("review-details").test("review-details")
                       .add(p().test("review-original").text(std::move(firstLine)));
    // Empty lists leave out their line here, unlike in the comparison, where they read as the
    // dash. The genres keep the order in which they were submitted.
    if (data.genres && !data.genres->empty()) {
        std::vector<std::string> labels;
        for (const auto& slug : *data.genres)
            labels.push_back(genreLabel(slug, language()));
        details.add(p().test("review-genres").text(t("review.genreList", {{"genres", joined(labels, ", ")}})));
    }
    if (data.seasons && !data.seasons->empty()) {
        std::vector<std::string> seasons;
        // The episode text is translated first and then inserted into the season text, so each
        // language can word both parts in its own way.
        for (const auto& season : *data.seasons)
            seasons.push_back(t("review.seasonEpisodes",
                {{"season", season.number}, {"episodes", t("staff.episodes", {{"n", season.episodeCount}})}}));
        details.add(p().test("review-seasons").text(t("review.seasonList", {{"seasons", joined(seasons, " · ")}})));
    }
    if (isSet(data.description))
        details.add(p().cls("review-description").test("review-description").text(*data.description));
    return details;
}

Node ReviewQueueView::renderComparison(const Submission& submission, const MediaTitle& current) {
    std::vector<Node> lines;
    for (auto& line : comparisonRows(current, submission.data, language())) {
        // The label serves as the row's key, so the translated labels have to differ from each
        // other within one table.
        lines.push_back(el("tr")
                .key(line.label)
                .cls(line.changed ? "review-row changed" : "review-row")
                .test("review-row")
                .attr("data-changed", line.changed ? "true" : "false")
                .add(el("td").cls("review-field").text(line.label))
                .add(el("td").cls(line.changed ? "review-old" : "muted").test("review-current").text(line.current))
                .add(el("td").cls(line.changed ? "review-new" : "muted").test("review-suggested").text(line.suggested)));
    }
    return el("table").cls("review-compare").test("review-comparison")
        .add(el("thead").add(el("tr")
                .add(el("th").text(t("review.field")))
                .add(el("th").text(t("review.current")))
                .add(el("th").text(t("review.suggestion")))))
        .add(el("tbody").add(std::move(lines)));
}

}
