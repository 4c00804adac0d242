/*
 * Wraps the slot for each main-loop source so that every dispatch runs inside a
 * StallDetector::Timed under the source's name. `attach` sets the priority and GLib name of a
 * source object, connects the slot, and then adds the source to the default context. The one-shot
 * forms wrap a void slot in `once`, whose false result removes the source after its first run.
 * `timeoutSeconds` and `childWatch` go through glibmm's signals, which make no source object, so
 * only the note carries their name.
 */
#include "base/MainLoopSources.h"

#include "base/StallDetector.h"

#include <functional>
#include <utility>

namespace {

// `slot` called under `name`'s note, with its arguments.
template <class Result, class... Arguments>
sigc::slot<Result(Arguments...)> noted(const char* name, sigc::slot<Result(Arguments...)> slot) {
  // Only the name pointer is captured, so the text must outlive every dispatch. The Timed object
  // spans the whole slot call.
  return [name, slot = std::move(slot)](Arguments... arguments) {
    const StallDetector::Timed timed(name);
    return slot(arguments...);
  };
}

sigc::slot<bool()> once(sigc::slot<void()> slot) {
  return [slot = std::move(slot)] {
    slot();
    // False tells GLib to remove the source, so the slot runs once.
    return false;
  };
}

sigc::connection attach(const Glib::RefPtr<Glib::Source>& source, const char* name, int priority,
                        const std::function<sigc::connection()>& connect) {
  // Priority and name are set before the source is attached, so it is never dispatched unnamed or
  // at another priority.
  source->set_priority(priority);
  g_source_set_name(source->gobj(), name);
  // The callback is connected before the attach, so it is in place before the default context can
  // dispatch the source.
  sigc::connection connection = connect();
  source->attach(Glib::MainContext::get_default());
  return connection;
}

}  // namespace

namespace MainLoopSources {

sigc::connection idle(const char* name, sigc::slot<bool()> slot, int priority) {
  const auto source = Glib::IdleSource::create();
  // The lambda captures by reference; `attach` calls it before returning, while `source` and
  // `slot` still live.
  return attach(source, name, priority, [&] { return source->connect(noted(name, std::move(slot))); });
}

// No connection is returned, so the call cannot be cancelled; it goes after its one run.
void idleOnce(const char* name, sigc::slot<void()> slot, int priority) { idle(name, once(std::move(slot)), priority); }

sigc::connection timeout(const char* name, sigc::slot<bool()> slot, unsigned milliseconds, int priority) {
  const auto source = Glib::TimeoutSource::create(milliseconds);
  return attach(source, name, priority, [&] { return source->connect(noted(name, std::move(slot))); });
}

sigc::connection timeoutSeconds(const char* name, sigc::slot<bool()> slot, unsigned seconds, int priority) {
  // glibmm makes no source object for these; the note still names each
  // dispatch for the stall detector.
  return Glib::signal_timeout().connect_seconds(noted(name, std::move(slot)), seconds, priority);
}

void timeoutOnce(const char* name, sigc::slot<void()> slot, unsigned milliseconds, int priority) {
  timeout(name, once(std::move(slot)), milliseconds, priority);
}

sigc::connection io(const char* name, sigc::slot<bool(Glib::IOCondition)> slot, int fd, Glib::IOCondition condition,
                    int priority) {
  const auto source = Glib::IOSource::create(fd, condition);
  return attach(source, name, priority, [&] { return source->connect(noted(name, std::move(slot))); });
}

sigc::connection childWatch(const char* name, sigc::slot<void(GPid, int)> slot, GPid pid, int priority) {
  // As timeoutSeconds: named by its note alone.
  return Glib::signal_child_watch().connect(noted(name, std::move(slot)), pid, priority);
}

}  // namespace MainLoopSources
