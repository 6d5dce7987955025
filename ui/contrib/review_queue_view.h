#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/catalog/media_records.h"
#include "ui/contrib/contrib_records.h"
#include "ui/core/app_view.h"

namespace kavrel {

class LanguageContext;

// The labels of title types and anime formats; an unknown value shows as it is.
std::string reviewTypeLabel(std::string_view type, const LanguageContext& language);
std::string reviewFormatLabel(std::string_view format, const LanguageContext& language);

// A "YYYY-MM-DD" date (a time of day after it is ignored) as a German calendar date without leading zeros
// ("5.3.2026"); a text that is no such date is shown as it is.
std::string germanDate(std::string_view isoDate);

// One line of the comparison of a change suggestion with the title it changes. Absent and empty values read "—".
struct ComparisonRow {
    std::string label;
    std::string current;
    std::string suggested;
    bool changed = false;

    bool operator==(const ComparisonRow&) const = default;
};

// The comparison of `suggested` with the title as the service holds it: original title, title, format (only when
// the title is an anime now), year, studio, genres (labels sorted), seasons and description. The title's values
// come from its German translation, else its first one. Each row shows what approval makes of the field: one the
// suggestion clears (clearedFields, or an empty text) reads "—", one it does not carry reads as it is now.
std::vector<ComparisonRow> comparisonRows(const MediaTitle& current, const SubmissionData& suggested,
    const LanguageContext& language);

// The page "admin": the submissions awaiting review, each with what it proposes (a change suggestion beside the
// title's current values), to be approved or rejected with a reason. Loads when it opens and after every
// decision that succeeded. Created afresh each time it is shown.
class ReviewQueueView final : public AppView {
public:
    explicit ReviewQueueView(AppContext& context);

    kit::Node render() override;

private:
    // The titles the listed submissions refer to: display names and, for those that were found, the records.
    struct TitleLookups {
        std::map<std::string, std::string> names;
        std::map<std::string, MediaTitle> titles;
    };

    void mounted() override;
    // Loads the first page, then looks up the titles it refers to.
    void reload();
    // Appends the next page of the queue, and looks up the titles it adds.
    void loadMore();
    // Looks up the titles `submissions` refer to that `known` does not name yet; the maps are replaced by `known`
    // and what was found together, once every lookup has answered.
    void lookUpTitles(TitleLookups known, const std::vector<Submission>& submissions);
    void approve(const std::string& submissionId);
    void reject(const std::string& submissionId);
    // Whether the decision on a submission holds the view's one busy mark: under way, or succeeded and waiting
    // for the list without it.
    bool deciding(const std::string& submissionId) const;
    // Sends a decision: forgets the failures shown, moves the busy mark to the submission and reloads once the
    // decision succeeded; a failure of any decision ends the mark.
    void decide(const std::string& submissionId, const Endpoint<void>& decision, std::string_view fallback);
    // The error line: the failure of a decision, else of the last load that failed.
    const std::optional<std::string>& error() const;

    // A card with the name and the current record of the title it refers to (null while not looked up).
    kit::Node renderCard(const Submission& submission, const std::string* name, const MediaTitle* current, bool busy);
    kit::Node renderHeading(const Submission& submission, const std::string* name);
    kit::Node renderDetails(const SubmissionData& data);
    kit::Node renderComparison(const Submission& submission, const MediaTitle& current);

    // The display name of a looked-up title, none until the lookups of a load have all finished.
    const std::string* titleName(const std::optional<std::string>& titleId) const;
    const MediaTitle* currentTitle(const std::optional<std::string>& titleId) const;

    Loadable<std::vector<Submission>> m_submissions;  // every page shown so far; none until the first arrives
    Loadable<std::vector<Submission>> m_nextPage;
    std::int64_t m_pagesShown = 0;
    bool m_mayHaveMore = false;  // the last page shown was a full one
    Loadable<TitleLookups> m_titles;
    std::optional<std::string> m_loadError;  // of the last load that failed, until the next decision
    std::map<std::string, Sending> m_decisions;  // by submission
    std::optional<std::string> m_decided;  // the submission of the decision started last, until any decision fails
};

}
