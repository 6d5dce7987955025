/*
 * Picks the next job by two nested rotations: pop alternates between the classes, popFrom between
 * the lanes of one class. tryPush and popFrom keep lanes, turns and waiting in step: a key stands
 * in turns exactly once while its lane holds jobs.
 */
#include "server/http/fair_queue.h"

#include <utility>

namespace kavrel::server {

namespace {

std::size_t classIndex(LaneClass laneClass) {
    return laneClass == LaneClass::KnownDevice ? 1 : 0;
}

} // namespace

FairQueue::FairQueue(Bounds bounds) : m_bounds(bounds) {}

bool FairQueue::tryPush(const QueueLane& lane, Job job) {
    auto& queue = m_classes[classIndex(lane.laneClass)];
    auto found = queue.lanes.find(lane.key);
    const std::size_t held = found == queue.lanes.end() ? 0 : found->second.size();
    // Tested before a lane is created, so a refused job leaves no empty lane behind.
    if (queue.waiting >= m_bounds.perClass || held >= m_bounds.perLane)
        return false;
    if (found == queue.lanes.end()) {
        found = queue.lanes.emplace(lane.key, std::deque<Job>()).first;
        queue.turns.push_back(lane.key);
    }
    found->second.push_back(std::move(job));
    ++queue.waiting;
    return true;
}

std::optional<FairQueue::Job> FairQueue::pop() {
    for (std::size_t offset = 0; offset < m_classes.size(); ++offset) {
        const auto index = (m_nextClass + offset) % m_classes.size();
        if (auto job = popFrom(m_classes[index])) {
            // With m_nextClass 1 and only class 0 holding jobs, index is 0 and m_nextClass becomes
            // 1 again.
            m_nextClass = (index + 1) % m_classes.size();
            return job;
        }
    }
    return std::nullopt;
}

std::size_t FairQueue::waiting() const {
    return m_classes[0].waiting + m_classes[1].waiting;
}

std::optional<FairQueue::Job> FairQueue::popFrom(LaneClassQueue& queue) {
    if (queue.turns.empty())
        return std::nullopt;
    auto key = std::move(queue.turns.front());
    queue.turns.pop_front();
    // Needs no end() test: a key in turns has a lane with at least one job.
    const auto found = queue.lanes.find(key);
    auto job = std::move(found->second.front());
    found->second.pop_front();
    --queue.waiting;
    if (found->second.empty())
        queue.lanes.erase(found);
    else
        queue.turns.push_back(std::move(key));
    return job;
}

} // namespace kavrel::server
