/*
 * Checks the order in which the queue hands out jobs and the bounds at which it refuses them. A
 * table of cases runs through serve, which offers all jobs before it takes the first, so the
 * expected orders follow from the rotation alone. A second test mixes pushes and pops to show that
 * a taken job frees its place.
 */
#include "server/http/fair_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavrel::server {
namespace {

constexpr LaneClass kStranger = LaneClass::Stranger;
constexpr LaneClass kKnown = LaneClass::KnownDevice;

// One job offered to the queue: its lane and whether the queue takes it.
struct Offer {
    LaneClass laneClass;
    std::string key;
    bool taken = true;
};

// Offers the jobs in order, then empties the queue; answers the jobs in the order they ran, each named by its
// lane and its number among the offers ("a#2").
std::vector<std::string> serve(FairQueue& queue, const std::vector<Offer>& offers) {
    std::vector<std::string> ran;
    for (std::size_t index = 0; index < offers.size(); ++index) {
        const auto& offer = offers[index];
        // Refused offers use up a number too, so a gap in the expected names marks a refusal.
        const auto name = offer.key + "#" + std::to_string(index);
        // The job copies name, which is gone by the time it runs, but refers to ran, which lives
        // until the queue is empty.
        EXPECT_EQ(queue.tryPush({offer.laneClass, offer.key}, [&ran, name] { ran.push_back(name); }), offer.taken)
            << name;
    }
    while (auto job = queue.pop())
        (*job)();
    EXPECT_EQ(queue.waiting(), 0u);
    return ran;
}

TEST(FairQueueTest, LanesAndClassesTakeTurnsWithinTheirBounds) {
    struct Case {
        const char* name;
        FairQueue::Bounds bounds;
        std::vector<Offer> offers;
        std::vector<std::string> order;
    };
    // In the case with bounds {2, 3}, a, b and c fill the strangers' class, so d is refused. The
    // third owner job fails on its lane's bound of 2, although its class holds only 2 of 3.
    const Case cases[] = {
        {"one lane keeps its order",
            {4, 16},
            {{kStranger, "a"}, {kStranger, "a"}, {kStranger, "a"}},
            {"a#0", "a#1", "a#2"}},
        {"lanes take turns, whoever came first",
            {4, 16},
            {{kStranger, "a"}, {kStranger, "a"}, {kStranger, "a"}, {kStranger, "b"}, {kStranger, "c"},
                {kStranger, "b"}},
            {"a#0", "b#3", "c#4", "a#1", "b#5", "a#2"}},
        {"a lane holds at most its bound",
            {2, 16},
            {{kStranger, "a"}, {kStranger, "a"}, {kStranger, "a", false}, {kStranger, "b"}},
            {"a#0", "b#3", "a#1"}},
        {"a class holds at most its bound, the other class keeps its places",
            {2, 3},
            {{kStranger, "a"}, {kStranger, "b"}, {kStranger, "c"}, {kStranger, "d", false}, {kKnown, "owner"},
                {kKnown, "owner"}, {kKnown, "owner", false}},
            {"a#0", "owner#4", "b#1", "owner#5", "c#2"}},
        {"a known device waits behind at most one stranger",
            {2, 16},
            {{kStranger, "a"}, {kStranger, "b"}, {kStranger, "c"}, {kKnown, "owner"}, {kStranger, "d"}},
            {"a#0", "owner#3", "b#1", "c#2", "d#4"}},
        {"the same key in the two classes is two lanes",
            {1, 16},
            {{kStranger, "x"}, {kKnown, "x"}, {kStranger, "x", false}},
            {"x#0", "x#1"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new queue per case starts with the strangers' class, which is why each expected order
        // begins with a stranger's job.
        FairQueue queue(testCase.bounds);
        EXPECT_EQ(serve(queue, testCase.offers), testCase.order);
    }
}

TEST(FairQueueTest, PlacesComeBackAsJobsAreTaken) {
    FairQueue queue({1, 1});
    EXPECT_TRUE(queue.tryPush({kStranger, "a"}, [] {}));
    EXPECT_FALSE(queue.tryPush({kStranger, "b"}, [] {}));
    // Lane and class are both full here; the refusal of b above came from the class bound alone,
    // as b had no lane yet.
    EXPECT_FALSE(queue.tryPush({kStranger, "a"}, [] {}));
    ASSERT_TRUE(queue.pop());
    EXPECT_FALSE(queue.pop());
    // The pop erased lane a, so this push creates it anew and gives it a turn again.
    EXPECT_TRUE(queue.tryPush({kStranger, "a"}, [] {}));
    EXPECT_EQ(queue.waiting(), 1u);
}

} // namespace
} // namespace kavrel::server
