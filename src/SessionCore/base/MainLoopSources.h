#pragma once
// The main-loop sources our code adds (idle calls, timers, descriptor and
// child watches), each under a name: the source carries it (g_source_set_name,
// which debuggers and profilers show) and each dispatch notes it with its time
// for the stall detector, so a turn that one of ours held up names it. Use
// these instead of Glib::signal_idle() and its kin; postTask is the way in
// from another thread. Names are string literals: the sources keep the pointer.
//
// Owner: the caller holds the returned connection (a ScopedConnection member
// where the slot touches the object); the one-shot forms run once and go.
// Main thread of the context only, as glibmm's signals.

#include <glibmm/iochannel.h>
#include <glibmm/main.h>
#include <sigc++/sigc++.h>

namespace MainLoopSources {

// Each takes its arguments in the order of the glibmm signal it stands for,
// after the name.

/// Calls `slot` whenever the loop is idle until it returns false.
sigc::connection idle(const char* name, sigc::slot<bool()> slot, int priority = Glib::PRIORITY_DEFAULT_IDLE);

/// Calls `slot` once, the next time the loop is idle.
void idleOnce(const char* name, sigc::slot<void()> slot, int priority = Glib::PRIORITY_DEFAULT_IDLE);

/// Calls `slot` every `milliseconds` until it returns false.
sigc::connection timeout(const char* name, sigc::slot<bool()> slot, unsigned milliseconds,
                         int priority = Glib::PRIORITY_DEFAULT);

/// Calls `slot` every `seconds` (at whole seconds, woken with other such
/// timers) until it returns false.
sigc::connection timeoutSeconds(const char* name, sigc::slot<bool()> slot, unsigned seconds,
                                int priority = Glib::PRIORITY_DEFAULT);

/// Calls `slot` once, after `milliseconds`.
void timeoutOnce(const char* name, sigc::slot<void()> slot, unsigned milliseconds,
                 int priority = Glib::PRIORITY_DEFAULT);

/// Calls `slot` while `fd` meets `condition`, until it returns false.
sigc::connection io(const char* name, sigc::slot<bool(Glib::IOCondition)> slot, int fd, Glib::IOCondition condition,
                    int priority = Glib::PRIORITY_DEFAULT);

/// Calls `slot` with the status once the child `pid` has ended (and reaps it).
sigc::connection childWatch(const char* name, sigc::slot<void(GPid, int)> slot, GPid pid,
                            int priority = Glib::PRIORITY_DEFAULT);

}  // namespace MainLoopSources
