// Render, diff and encoding time of the review queue with 500 open submissions (a third each new titles with
// details, change suggestions with their comparison tables, announcements) about 100 catalogue titles: the real
// ReviewQueueView on a manual loop, a scripted service and a page that only encodes the batches. Steps, each
// repeated on a fresh view:
//   list       the list arrives: 500 cards, names still "…"
//   titles     the last of the 100 title lookups arrives: every name and comparison table appears at once
//   unchanged  the page re-renders with nothing changed
//   approve    one submission is approved and the reloaded list (499) with its lookups arrives
//
// Prints JSON for bench/web/replay_paint_bench.mjs (the batches per step and the median C++ times), or a table
// with --table.
//
//   review_render_bench [--submissions N] [--repeat N] [--table]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/contrib/review_queue_view.h"
#include "ui/core/app_context.h"
#include "ui/core/language_context.h"
#include "ui/core/view_harness.h"
#include "ui/kit/bridge_page.h"
#include "ui/kit/runtime.h"

namespace {

using namespace kavrel;
using json = nlohmann::json;
using Steady = std::chrono::steady_clock;

constexpr int kTitles = 100;

// Fractions of a millisecond are kept, as single steps can be shorter than one.
double millisecondsBetween(Steady::time_point from, Steady::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Stands in for the browser: it encodes every batch as a real page would send it, keeps the text
// and shows nothing. Dialogs answer at once from within the call, so no step waits for a person.
class BenchPage final : public kit::Page {
public:
    void apply(const kit::Batch& batch) override {
        auto started = Steady::now();
        // Encoding happens inside the program's own work, so its time is also part of the step's
        // total. The separate sum lets the output show how much of the total it was.
        messages.push_back(m_encoder.encodeBatch(batch));
        encodeMilliseconds += millisecondsBetween(started, Steady::now());
    }
    // Agreeing at once lets an approval that asks for confirmation go on to its request.
    void confirm(const std::string&, std::function<void(bool)> done) override { done(true); }
    void prompt(const std::string&, std::function<void(std::optional<std::string>)> done) override { done(std::nullopt); }
    void pickFile(const std::string&, std::function<void(std::optional<kit::PickedFile>)> done) override {
        done(std::nullopt);
    }
    void setSkin(const std::string&) override { }
    void setLanguage(const std::string&, const kit::DialogLabels&) override { }
    void log(const std::string&) override { }

    // Every batch since the view was mounted, in order. The length of this list before a step
    // marks where the step's own batches begin.
    std::vector<std::string> messages;
    // Adds up over batches until Bench::timed sets it back to zero.
    double encodeMilliseconds = 0;

private:
    // Used for encodeBatch alone; the function it would send messages through discards them.
    kit::BridgePage m_encoder{[](std::string) { }};
};

// Ids run from 1000 to 1099 and repeat every hundred: indexes 37 and 137 both give "1037", so
// several cards share one title lookup.
std::string titleId(int index) { return std::to_string(1000 + index % kTitles); }

// One entry of the list answer, fixed by its index. Index 137 is an announcement (137 % 3 = 2) for
// title 1037 by nutzer37; index 1 is a change suggestion with year 2001 and "Studio 1".
json submission(int index) {
    const std::string number = std::to_string(index);
    json data = {{"type", index % 2 ? "ANIME" : "SERIES"}, {"language", "de"},
        {"originalTitle", "Original " + number}, {"title", "Titel <" + number + ">"}, {"releaseYear", 2000 + index % 25},
        {"studio", "Studio " + std::to_string(index % 7)}, {"genres", {"action", "drama", "sci_fi"}},
        {"seasons", {{{"number", 1}, {"episodeCount", 12}}, {{"number", 2}, {"episodeCount", 24}}}},
        {"description", "Eine Beschreibung von Titel " + number + "."}};
    json record = {{"id", std::to_string(index)}, {"user", {{"username", "nutzer" + std::to_string(index % 50)}}}};
    switch (index % 3) {
    case 0:
        record["kind"] = "NEW_TITLE";
        // A new title has no catalogue entry yet, so its target is an explicit null and no id goes
        // into its data.
        record["targetMediaTitleId"] = nullptr;
        break;
    case 1:
        record["kind"] = "EDIT_TITLE";
        // The id stands both on the record and inside the data, as it does in a stored change
        // suggestion; the two must agree.
        record["targetMediaTitleId"] = titleId(index);
        data["targetMediaTitleId"] = titleId(index);
        break;
    default:
        record["kind"] = "ANNOUNCEMENT";
        record["targetMediaTitleId"] = titleId(index);
        // Replaces the title fields built above altogether, since an announcement has none of
        // them.
        data = {{"targetMediaTitleId", titleId(index)}, {"isAnnouncement", true}, {"announcedDate", "2027-04-01"}};
    }
    record["data"] = std::move(data);
    return record;
}

// Covers the indexes from first up to, but not including, first + count. queue(1, 499) is
// therefore the list of 500 without submission 0.
std::string queue(int first, int count) {
    json list = json::array();
    for (int index = first; index < first + count; ++index)
        list.push_back(submission(index));
    return list.dump();
}

// The catalogue's side of a comparison. It differs on purpose-built points from what submission()
// suggests: for index 1 the year is 2010 against 2001 and the genres lack sci_fi, while type and
// studio agree. Episodes are listed one by one here, where a submission gives a count.
std::string titleRecord(int index) {
    json episodes = json::array();
    for (int episode = 0; episode < 12; ++episode)
        episodes.push_back(json::object());
    return json{{"id", titleId(index)}, {"type", "ANIME"}, {"originalTitle", "Katalog " + std::to_string(index)},
        {"translations", {{{"language", "de"}, {"title", "Katalogtitel " + std::to_string(index)},
                             {"description", "Beschreibung."}}}},
        {"releaseYear", 2010}, {"studio", "Studio 1"},
        {"genres", {{{"genre", {{"slug", "drama"}}}}, {{"genre", {{"slug", "action"}}}}}},
        {"seasons", {{{"number", 1}, {"episodes", episodes}}}}}
        .dump();
}

struct Times {
    double renderDiff = 0;  // from the answer to the batch, parsing and encoding included
    // Part of renderDiff, so the two must not be added together.
    double encode = 0;
};

// One freshly mounted view with all it depends on. Members are built in the order they are
// declared, and that order matters: the runtime takes the page, and the context takes the
// language, so both must exist before them.
struct Bench : TestServices {
    BenchPage page;
    kit::Runtime runtime{loop, page};
    LanguageContext language;
    AppContext context{session, client, shell, localStore, loop.clock(), &language, "https://kavrel.app"};
    // Points at the view that the runtime returned from mount, for later calls on it; Bench does
    // not delete it.
    ReviewQueueView* view = nullptr;

    Bench() {
        // The token and the language are set before mounting, so the first render already runs
        // signed in and in German.
        session.setAccessToken("A1");
        language.setLanguage("de");
        view = &runtime.mount<ReviewQueueView>(context);
        // Drains what mounting queued, so the first timed step starts with an idle loop and an
        // open request for the list.
        loop.runPending();
    }

    // Work deferred to the loop counts as part of the step, because the loop is drained before the
    // clock is read. Without that, a render that was only scheduled would go unmeasured, or be
    // charged to the next step.
    Times timed(const std::function<void()>& work) {
        page.encodeMilliseconds = 0;
        auto started = Steady::now();
        work();
        loop.runPending();
        return {millisecondsBetween(started, Steady::now()), page.encodeMilliseconds};
    }

    // Throws when no such request is open. A view that stopped asking for something thus ends the
    // run, where ignoring it would give a flattering time for doing nothing.
    void respond(const std::string& method, const std::string& path, const std::string& body) {
        if (!transport.respondTo(method, path, 200, body))
            throw std::runtime_error("no open request for " + method + " " + path);
    }

    // Answers every title lookup but the last, untimed; returns the time of the last one.
    Times answerTitles() {
        // Answers indexes 0 to 98 and leaves 99 for the timed call. All hundred ids need an open
        // lookup: id 1099 belongs to the new title at index 99 and gets its first target at index
        // 199, so a queue takes 200 submissions to refer to all of them.
        for (int index = 0; index + 1 < kTitles; ++index)
            respond("GET", "/media/" + titleId(index), titleRecord(index));
        // Finishes whatever the first 99 answers set off, so that none of it is counted with the
        // last one.
        loop.runPending();
        return timed([&] { respond("GET", "/media/" + titleId(kTitles - 1), titleRecord(kTitles - 1)); });
    }
};

// The batches come from the first run alone, the times from every run. A replay applies setup
// first, to bring a page into the state that the measured batches expect.
struct Step {
    std::vector<std::string> setup;
    std::vector<std::string> measured;
    std::vector<Times> runs;
};

// Takes its own copy to sort. With 15 values it returns the eighth; with an even count it returns
// the upper of the two middle ones, so four values give the third. An empty list gives 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Splits the page's messages at `before`: with 3 batches before the step and 5 after it, the first
// 3 become setup and the last 2 measured. Batches from the untimed lookups would also land in
// measured, because callers take `before` ahead of answerTitles.
void record(Step& step, const Times& times, const BenchPage& page, std::size_t before, bool keep) {
    step.runs.push_back(times);
    if (!keep)
        return;
    step.setup.assign(page.messages.begin(), page.messages.begin() + static_cast<long>(before));
    step.measured.assign(page.messages.begin() + static_cast<long>(before), page.messages.end());
}

// The two medians are taken independently, so they may come from different runs. The byte count
// covers the measured batches and leaves out the setup.
json summary(const Step& step) {
    std::vector<double> renderDiff, encode;
    for (const auto& run : step.runs) {
        renderDiff.push_back(run.renderDiff);
        encode.push_back(run.encode);
    }
    std::size_t bytes = 0;
    for (const auto& message : step.measured)
        bytes += message.size();
    return {{"setup", step.setup}, {"measured", step.measured}, {"bytes", bytes},
        {"cpp", {{"programMs", median(renderDiff)}, {"encodeMs", median(encode)}}}};
}

}

int main(int argc, char** argv) {
    int submissions = 500;
    int repeat = 15;
    bool table = false;
    for (int index = 1; index < argc; ++index) {
        std::string option = argv[index];
        if (option == "--table") {
            table = true;
        } else if (index + 1 < argc && (option == "--submissions" || option == "--repeat")) {
            // atoi gives 0 for text that is no number, and the lower bound then applies: at least
            // 2 submissions, so that one is left after the approval, and at least 1 run.
            int value = std::atoi(argv[++index]);
            (option == "--submissions" ? submissions : repeat) = std::max(value, option == "--submissions" ? 2 : 1);
        } else {
            // Also reached when --submissions or --repeat is the last argument and has no value
            // after it.
            std::cerr << "usage: review_render_bench [--submissions N] [--repeat N] [--table]\n";
            return 2;
        }
    }
    // Both answers are built once, ahead of all runs, so the cost of generating them is in no
    // measurement.
    const std::string full = queue(0, submissions);
    const std::string afterApproval = queue(1, submissions - 1);

    Step list, titles, unchanged, approve;
    try {
        for (int run = 0; run < repeat; ++run) {
            // A new view per run, so no run profits from titles that an earlier one already
            // loaded.
            Bench bench;
            const bool keep = run == 0;
            auto before = bench.page.messages.size();
            // `before` was copied ahead of the step, while the page is passed by reference. record
            // therefore sees the batches that the timed call has just added.
            record(list, bench.timed([&] { bench.respond("GET", "/admin/submissions", full); }), bench.page, before, keep);
            before = bench.page.messages.size();
            record(titles, bench.answerTitles(), bench.page, before, keep);
            before = bench.page.messages.size();
            // Forces a render without any new data, which shows what building and comparing the
            // tree costs when nothing comes of it.
            record(unchanged, bench.timed([&] { bench.view->invalidateTree(); }), bench.page, before, keep);

            // Approving the first card: the answer, then the reloaded list and its lookups (the last one timed).
            bench.runtime.dispatch(kit::EventMessage{bench.view->viewId(), "approve", "0", {}, 0});
            bench.loop.runPending();
            // The path must name the card that the event approved. The list starts with index 0,
            // whose id is "0".
            bench.respond("POST", "/admin/submissions/0/approve", "{}");
            bench.loop.runPending();
            // Taken after the approval's own answer, so batches sent up to here belong to the
            // setup and the step starts with the reloaded list.
            before = bench.page.messages.size();
            auto reload = bench.timed([&] { bench.respond("GET", "/admin/submissions", afterApproval); });
            auto lookups = bench.answerTitles();
            // The step's time is the sum of two timed parts; the 99 lookups answered between them
            // are left out.
            record(approve, {reload.renderDiff + lookups.renderDiff, reload.encode + lookups.encode}, bench.page, before,
                keep);
        }
    } catch (const std::exception& error) {
        std::cerr << "review_render_bench: " << error.what() << '\n';
        return 1;
    }

    json steps = {{"list", summary(list)}, {"titles", summary(titles)}, {"unchanged", summary(unchanged)},
        {"approve", summary(approve)}};
    if (table) {
        std::printf("Review queue, %d submissions about %d titles, medians of %d runs (C++ on a manual loop)\n",
            submissions, kTitles, repeat);
        std::printf("%-12s %14s %12s %12s\n", "step", "program ms", "encode ms", "batch KiB");
        for (const char* name : {"list", "titles", "unchanged", "approve"}) {
            // Reads the same summary that the JSON output prints, so both forms show the same
            // medians.
            const auto& step = steps[name];
            std::printf("%-12s %14.2f %12.2f %12.1f\n", name, step["cpp"]["programMs"].get<double>(),
                step["cpp"]["encodeMs"].get<double>(), static_cast<double>(step["bytes"].get<std::size_t>()) / 1024);
        }
        return 0;
    }
    // The steps are listed again under "order" because a nlohmann::json object sorts its keys:
    // "approve" would come first, though it runs last.
    std::cout << json{{"name", "Review queue, " + std::to_string(submissions) + " submissions"},
                      {"origin", TestServices::kOrigin}, {"steps", steps},
                      {"order", {"list", "titles", "unchanged", "approve"}}}
                     .dump()
              << '\n';
    return 0;
}
