/*
 * Implements the UI loop with GLib sources on the default main context. A posted task becomes a
 * source that runs once and is then forgotten. A timer is also entered in a shared map by its id,
 * where cancel(), the destructor and the firing callback find it. The callbacks hold that map
 * weakly, so they can tell when the loop is gone.
 */
#include "shell/glib_loop.h"

#include <glib.h>

#include <algorithm>
#include <cstdint>

namespace kavrel {

// The live timers, by id; each entry holds a reference to its source.
struct GlibLoopTimers {
    std::map<TimerId, GSource*> sources;
    // Ids count up from 1 and are not handed out again after a timer ends, so an old id does not
    // hit a newer timer.
    TimerId nextTimer = 1;
};

namespace {

struct PostedTask {
    Task task;
};

// The data of one timer source, deleted by GLib through the source's destroy function. The weak
// pointer keeps a source from holding the map alive.
struct TimerTask {
    std::weak_ptr<GlibLoopTimers> timers;
    TimerId id;
    Task task;
    bool repeating;
};

gboolean runPosted(gpointer data) {
    auto* posted = static_cast<PostedTask*>(data);
    if (posted->task)
        posted->task();
    return G_SOURCE_REMOVE;
}

gboolean fireTimer(gpointer data) {
    auto* timer = static_cast<TimerTask*>(data);
    // The lock keeps the map alive until this call returns, even if the task destroys the loop.
    auto timers = timer->timers.lock();
    if (!timers)
        return G_SOURCE_REMOVE;
    if (!timer->repeating) {
        // The source is finished; forget it before the task may start new timers.
        if (auto found = timers->sources.find(timer->id); found != timers->sources.end()) {
            // Gives up just the map's reference; GLib holds its own while it dispatches the
            // source.
            g_source_unref(found->second);
            timers->sources.erase(found);
        }
        Task task = std::move(timer->task);
        task();
        return G_SOURCE_REMOVE;
    }
    Task task = timer->task;  // the task may cancel its own timer
    task();
    // A cancel from inside the task, or the end of the loop, has emptied the entry by now, and the
    // source must not fire again.
    return timers->sources.contains(timer->id) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}

GlibLoop::GlibLoop() : m_state(std::make_shared<GlibLoopTimers>()) { }

GlibLoop::~GlibLoop() {
    for (auto& [id, source] : m_state->sources) {
        g_source_destroy(source);
        g_source_unref(source);
    }
    m_state->sources.clear();
}

void GlibLoop::post(Task task) {
    // An idle source attached to the context is thread-safe and always runs in a later turn.
    GSource* source = g_idle_source_new();
    // Idle sources start at a lower priority. This puts posted tasks level with the timers, so
    // that busy timers do not hold them back.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runPosted, new PostedTask{std::move(task)},
        [](gpointer data) { delete static_cast<PostedTask*>(data); });
    g_source_attach(source, g_main_context_default());
    // The context took its own reference when the source was attached.
    g_source_unref(source);
}

TimerId GlibLoop::startOneShot(std::chrono::milliseconds delay, Task task) {
    return startTimer(delay, std::move(task), false);
}

TimerId GlibLoop::startRepeating(std::chrono::milliseconds interval, Task task) {
    return startTimer(interval, std::move(task), true);
}

TimerId GlibLoop::startTimer(std::chrono::milliseconds delay, Task task, bool repeating) {
    TimerId id = m_state->nextTimer++;
    // A negative delay would wrap to a huge unsigned number, so it counts as 0: -5 ms fires in the
    // next turn.
    GSource* source = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(0, delay.count())));
    g_source_set_callback(source, fireTimer, new TimerTask{m_state, id, std::move(task), repeating},
        [](gpointer data) { delete static_cast<TimerTask*>(data); });
    g_source_attach(source, g_main_context_default());
    m_state->sources.emplace(id, source);  // keeps our reference
    return id;
}

void GlibLoop::cancel(TimerId timer) {
    auto found = m_state->sources.find(timer);
    // Unknown ids and one-shot timers that have already fired end here without effect.
    if (found == m_state->sources.end())
        return;
    GSource* source = found->second;
    // Taken out of the map first, because destroying the source can delete the task, and what the
    // task captured may call back into the loop.
    m_state->sources.erase(found);
    g_source_destroy(source);
    g_source_unref(source);
}

}
