#pragma once

// The waiting jobs of a pool, in lanes that take turns instead of one line in arrival order. The two lane
// classes take turns with each other; within a class each lane with work gets one job served per round. Every
// lane and every class holds a bounded number of jobs, so that one address, or a flood from many, cannot take
// the places of the others. Not thread-safe: the pool that owns it guards it.

#include "server/http/work.h"

#include <array>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

namespace kavrel::server {

class FairQueue {
public:
    using Job = std::function<void()>;

    struct Bounds {
        // Jobs one lane may hold waiting.
        std::size_t perLane = 2;
        // Jobs all lanes of one class may hold waiting.
        std::size_t perClass = 16;
    };

    explicit FairQueue(Bounds bounds);

    // Adds the job at the end of its lane; false (and the job dropped) when the lane or its class is full.
    bool tryPush(const QueueLane& lane, Job job);

    // Takes the job whose turn it is; none when nothing waits.
    std::optional<Job> pop();

    std::size_t waiting() const;

private:
    struct LaneClassQueue {
        std::unordered_map<std::string, std::deque<Job>> lanes;
        // The keys of the lanes that hold jobs, in the order of their next turn.
        std::deque<std::string> turns;
        std::size_t waiting = 0;
    };

    static std::optional<Job> popFrom(LaneClassQueue& queue);

    Bounds m_bounds;
    std::array<LaneClassQueue, 2> m_classes;
    // The class served first at the next pop.
    std::size_t m_nextClass = 0;
};

} // namespace kavrel::server
