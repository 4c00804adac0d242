#pragma once
// Running work later on a GLib main context, from any thread. Unlike
// Glib::MainContext::invoke the task never runs inline, and unlike glibmm's
// idle signals posting is safe from any thread. Tasks run at the default
// priority, in the order they were posted, each through `guarded`.

#include "base/Guarded.h"

#include <glibmm/main.h>

#include <functional>
#include <memory>

/// Runs `task` once on `context`. The task owns what it captures until it
/// has run, or until the context is destroyed without running it.
/// `name` names the source for debugging and the warning of a throw.
void postTask(const Glib::RefPtr<Glib::MainContext>& context, const char* name, std::function<void()> task);

/// Runs `work(receiver)` once on `context` if the receiver still lives then;
/// the task holds it weakly, so it never keeps the receiver alive.
template <class Receiver, class Work>
void postTask(const Glib::RefPtr<Glib::MainContext>& context, const char* name, std::weak_ptr<Receiver> receiver,
              Work work) {
  postTask(context, name, whileAlive(name, std::move(receiver), std::move(work)));
}
