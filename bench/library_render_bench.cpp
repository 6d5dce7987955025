// Render and diff time of the library page for 2,000 entries, in C++: the real LibraryView on a manual loop, a
// scripted service and a page that only encodes the batches. Four steps, each repeated on a fresh view:
//   first      the answer arrives while "loading" shows: the grid of 2,000 cards appears
//   unchanged  the page re-renders with nothing changed
//   oneCard    an hour passes: one card's countdown changes (a card on the first screen)
//   filter     the status filter changes (the grid gives way to "loading"), then the other list arrives
//
// Prints JSON for bench/web/library_paint_bench.mjs: the service answers, the labels the Preact counterpart needs,
// and per step the batches the page receives (the ones to replay before it, and the measured ones) with the
// median C++ times in milliseconds.
//
//   library_render_bench [--entries N] [--repeat N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/catalog/media_records.h"
#include "ui/core/app_context.h"
#include "ui/core/language_context.h"
#include "ui/core/view_harness.h"
#include "ui/kit/bridge_page.h"
#include "ui/kit/runtime.h"
#include "ui/library/library_view.h"

namespace {

using namespace kavrel;
using json = nlohmann::json;
using Steady = std::chrono::steady_clock;

constexpr int kCountdownIndex = 7;  // the one entry with an airing season, on the first screen

double millisecondsBetween(Steady::time_point from, Steady::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A page that keeps the batches as the bridge would send them, noting when each arrived and how long encoding took.
class BenchPage final : public kit::Page {
public:
    void apply(const kit::Batch& batch) override {
        arrived = Steady::now();
        auto encoded = m_encoder.encodeBatch(batch);
        encodeMilliseconds += millisecondsBetween(arrived, Steady::now());
        messages.push_back(std::move(encoded));
    }
    void confirm(const std::string&, std::function<void(bool)> done) override { done(true); }
    void prompt(const std::string&, std::function<void(std::optional<std::string>)> done) override { done(std::nullopt); }
    void pickFile(const std::string&, std::function<void(std::optional<kit::PickedFile>)> done) override {
        done(std::nullopt);
    }
    void setSkin(const std::string&) override { }
    void setLanguage(const std::string&, const kit::DialogLabels&) override { }
    void log(const std::string&) override { }

    std::vector<std::string> messages;
    Steady::time_point arrived;
    double encodeMilliseconds = 0;

private:
    kit::BridgePage m_encoder{[](std::string) { }};
};

json entryRecord(int index, const std::string& status) {
    static const char* const kTypes[] = {"ANIME", "SERIES", "MOVIE", "ANIME"};
    static const char* const kGenres[] = {"action", "drama", "comedy", "fantasy", "cyberpunk"};
    std::string type = kTypes[index % 4];
    std::string number = std::to_string(index);
    json translations = json::array();
    if (index % 9 != 0) {
        translations.push_back({{"language", "en"}, {"title", "Title " + number + " <of the \"week\">"}});
        translations.push_back({{"language", "de"}, {"title", "Titel " + number}});
    }
    json title = {
        {"id", index},
        {"type", type},
        {"originalTitle", "Original " + number},
        {"translations", std::move(translations)},
        {"coverUrl", index % 3 == 0 ? json(nullptr) : json("/uploads/covers/" + number + ".png")},
        {"releaseYear", index % 11 == 0 ? json(nullptr) : json(1990 + index % 35)},
        {"genres", json::array({kGenres[index % 5], kGenres[(index + 2) % 5]})},
    };
    json entry = {
        {"id", 100000 + index},
        {"mediaTitle", std::move(title)},
        {"status", status},
        {"currentSeason", type == "MOVIE" ? json(nullptr) : json(1 + index % 4)},
        {"currentEpisode", type == "MOVIE" ? json(nullptr) : json(index % 24)},
        {"rating", index % 2 == 0 ? json(1 + index % 10) : json(nullptr)},
        {"isFavorite", index % 7 == 0},
        {"ongoingInfo", nullptr},
    };
    if (index == kCountdownIndex)
        entry["ongoingInfo"] = {{"newEpisodesForUser", 0}, {"nextEpisodeAt", "1970-01-01T03:30:00Z"}};
    return entry;
}

json library(int first, int count, const std::string& status) {
    json list = json::array();
    for (int index = first; index < first + count; ++index)
        list.push_back(entryRecord(index, status));
    return list;
}

const json& genres() {
    static const json list = json::array({{{"slug", "action"}}, {{"slug", "drama"}}, {{"slug", "comedy"}},
        {{"slug", "fantasy"}}, {{"slug", "cyberpunk"}}});
    return list;
}

// The library view, signed in, in English, with the clock at the epoch.
struct Bench : TestServices {
    BenchPage page;
    kit::Runtime runtime{loop, page};
    LanguageContext language;
    AppContext context{session, client, shell, localStore, loop.clock(), &language, "https://kavrel.app"};
    LibraryView* view = nullptr;

    Bench() {
        session.setAccessToken("A1");
        language.setLanguage("en");
        view = &runtime.mount<LibraryView>(context, [](const LibraryEntry&) { });
        loop.runPending();
        if (!transport.respondTo("GET", "/genres", 200, genres().dump()))
            throw std::runtime_error("no open request for /genres");
        loop.runPending();
    }

    struct Times {
        double program = 0;      // from the answer (or event) to the batch, parsing included
        double renderDiff = 0;   // render and diff alone
        double encode = 0;
    };

    // Runs the loop until the batch is out (or the loop is idle, when nothing changed). With `afterHandler`, a
    // marker task runs first so that the tasks posted before it (an answer's or event's handler) do not count
    // as render and diff.
    Times settle(Steady::time_point started, bool afterHandler) {
        Steady::time_point renderStarts = started;
        if (afterHandler)
            loop.post([&renderStarts] { renderStarts = Steady::now(); });
        page.encodeMilliseconds = 0;
        std::size_t before = page.messages.size();
        loop.runPending();
        Steady::time_point done = page.messages.size() > before ? page.arrived : Steady::now();
        return {millisecondsBetween(started, done), millisecondsBetween(renderStarts, done), page.encodeMilliseconds};
    }

    Times answer(const std::string& path, const std::string& body) {
        auto started = Steady::now();
        if (!transport.respondTo("GET", path, 200, body))
            throw std::runtime_error("no open request for " + path);
        return settle(started, true);
    }

    Times rerender(std::chrono::milliseconds passing) {
        loop.advance(passing);
        auto started = Steady::now();
        view->invalidateTree();
        return settle(started, false);
    }

    Times click(const std::string& handler, const std::string& key) {
        auto started = Steady::now();
        runtime.dispatch(kit::EventMessage{view->viewId(), handler, key, {}, 0});
        return settle(started, false);
    }
};

struct StepResult {
    std::vector<std::string> setup;     // batches the page replays before the step
    std::vector<std::string> measured;  // the step's batches
    std::vector<Bench::Times> runs;
};

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

json summary(const StepResult& step) {
    std::vector<double> program, renderDiff, encode;
    for (const auto& run : step.runs) {
        program.push_back(run.program);
        renderDiff.push_back(run.renderDiff);
        encode.push_back(run.encode);
    }
    std::size_t bytes = 0;
    for (const auto& message : step.measured)
        bytes += message.size();
    return {{"setup", step.setup}, {"measured", step.measured}, {"bytes", bytes},
        {"cpp", {{"programMs", median(program)}, {"renderDiffMs", median(renderDiff)}, {"encodeMs", median(encode)}}}};
}

void add(Bench::Times& total, const Bench::Times& more) {
    total.program += more.program;
    total.renderDiff += more.renderDiff;
    total.encode += more.encode;
}

}

int main(int argc, char** argv) {
    int entries = 2000;
    int repeat = 15;
    for (int index = 1; index + 1 < argc; index += 2) {
        std::string option = argv[index];
        int value = std::atoi(argv[index + 1]);
        if (option == "--entries" && value > kCountdownIndex)
            entries = value;
        else if (option == "--repeat" && value > 0)
            repeat = value;
        else {
            std::cerr << "usage: library_render_bench [--entries N (over " << kCountdownIndex << ")] [--repeat N]\n";
            return 2;
        }
    }

    const std::string watching = library(0, entries, "WATCHING").dump();
    const std::string planned = library(entries, entries, "PLANNED").dump();

    StepResult first, unchanged, oneCard, filter;
    for (int run = 0; run < repeat; ++run) {
        Bench bench;
        std::size_t loadingBatches = bench.page.messages.size();
        first.runs.push_back(bench.answer("/library?status=WATCHING", watching));
        if (run == 0) {
            first.setup.assign(bench.page.messages.begin(), bench.page.messages.begin() + static_cast<long>(loadingBatches));
            first.measured.assign(bench.page.messages.begin() + static_cast<long>(loadingBatches), bench.page.messages.end());
        }
        auto shown = bench.page.messages;

        unchanged.runs.push_back(bench.rerender(std::chrono::milliseconds(0)));
        if (run == 0) {
            unchanged.setup = shown;
            unchanged.measured.assign(bench.page.messages.begin() + static_cast<long>(shown.size()), bench.page.messages.end());
        }

        auto beforeHour = bench.page.messages;
        oneCard.runs.push_back(bench.rerender(std::chrono::hours(1)));
        if (run == 0) {
            oneCard.setup = beforeHour;
            oneCard.measured.assign(bench.page.messages.begin() + static_cast<long>(beforeHour.size()), bench.page.messages.end());
        }

        auto beforeFilter = bench.page.messages;
        Bench::Times times = bench.click("chooseStatus", "PLANNED");
        add(times, bench.answer("/library?status=PLANNED", planned));
        filter.runs.push_back(times);
        if (run == 0) {
            filter.setup = beforeFilter;
            filter.measured.assign(bench.page.messages.begin() + static_cast<long>(beforeFilter.size()), bench.page.messages.end());
        }
    }

    // What the Preact counterpart reads instead of the language context and the display tables.
    LanguageContext english;
    english.setLanguage("en");
    json labels = json::object();
    for (const char* key : {"library.title", "library.gridSize", "library.allGenres", "libraryCard.season",
             "libraryCard.episode", "library.loading"})
        labels[key] = english.t(key);
    labels["ongoing.nextEpisodeIn"] = english.t("ongoing.nextEpisodeIn", {{"time", "{time}"}});
    json filters = {{"status", json::array()}, {"type", json::array()}};
    for (const auto& button : statusFilterButtons())
        filters["status"].push_back({std::string(button.value), english.t(button.labelKey)});
    for (const auto& button : typeFilterButtons())
        filters["type"].push_back({std::string(button.value), english.t(button.labelKey)});
    json badges = json::object();
    for (const char* status : {"WATCHING", "PLANNED"}) {
        auto badge = statusBadge(status, english);
        badges[status] = {badge.text, badge.classes};
    }
    json types = json::object();
    for (const char* type : {"ANIME", "SERIES", "MOVIE"})
        types[type] = typeLabel(type, english);
    json genreLabels = json::array();
    for (const auto& genre : genres())
        genreLabels.push_back({genre["slug"], genreLabel(genre["slug"].get<std::string>(), english)});

    json out = {
        {"entries", entries},
        {"origin", TestServices::kOrigin},
        {"countdownIndex", kCountdownIndex},
        {"watching", json::parse(watching)},
        {"planned", json::parse(planned)},
        {"labels", labels},
        {"filters", filters},
        {"badges", badges},
        {"types", types},
        {"genres", genreLabels},
        {"steps", {{"first", summary(first)}, {"unchanged", summary(unchanged)}, {"oneCard", summary(oneCard)},
                      {"filter", summary(filter)}}},
    };
    std::cout << out.dump() << '\n';
    return 0;
}
