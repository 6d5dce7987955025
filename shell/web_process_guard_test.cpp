/*
 * Runs a table of crash sequences, each on a new guard with a hand-moved clock, and compares the
 * whole list of reactions.
 */
#include "shell/web_process_guard.h"

#include <gtest/gtest.h>

#include <vector>

#include "ui/loop/manual_loop.h"

namespace kavrel {
namespace {

using namespace std::chrono_literals;
using Reaction = WebProcessGuard::Reaction;

TEST(WebProcessGuard, ReloadsOnceAndShowsTheMessageWhenTheProcessEndsAgainSoon) {
    struct Case {
        const char* name;
        // Each gap counts from the previous end: {0s, 70s, 30s} means ends at 0, 70 and 100 s, and
        // the last falls 30 s after the reload at 70.
        std::vector<std::chrono::seconds> gaps;  // time before each end of the process
        std::vector<Reaction> reactions;
    };
    const Case cases[] = {
        {"a single crash", {100s}, {Reaction::Reload}},
        {"again within the window", {100s, 59s}, {Reaction::Reload, Reaction::ShowMessage}},
        {"again at the window's end", {100s, 60s}, {Reaction::Reload, Reaction::Reload}},
        {"rare crashes each reload", {0s, 61s, 300s}, {Reaction::Reload, Reaction::Reload, Reaction::Reload}},
        {"a late crash after a quick one stays on the message", {0s, 1s, 3600s},
            {Reaction::Reload, Reaction::ShowMessage, Reaction::ShowMessage}},
        {"the window counts from the latest reload", {0s, 70s, 30s}, {Reaction::Reload, Reaction::Reload, Reaction::ShowMessage}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        ManualClock clock;
        // Takes the default window of 60 s, on which the 59 s and 60 s cases depend.
        WebProcessGuard guard(clock);
        std::vector<Reaction> reactions;
        for (auto gap : each.gaps) {
            // The first gap never matters, as no reload is recorded yet.
            clock.advance(gap);
            reactions.push_back(guard.processEnded());
        }
        EXPECT_EQ(reactions, each.reactions);
    }
}

} // namespace
} // namespace kavrel
