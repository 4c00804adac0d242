#pragma once
// The work a start leaves until the main window's first frame is on screen:
// what that frame does not show (the menus' items, linking the host, the
// windows' icon). Each task runs once, on a turn of its own and in the order
// given, after the window has painted its first frame and sent it to the
// display, so none of it holds the frame back and none holds a turn longer
// than it takes alone. A task may ask for a turn ahead of input: what a key
// or a click right after the frame may need. A window hidden before
// it ever paints never paints: a deadline runs the tasks anyway. Tasks not
// yet run when this goes (the app ending) never run.
//
// Owner: the app, for its life. Main thread only.

#include "base/ScopedConnection.h"

#include <glibmm/main.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class AfterFirstFrame {
 public:
  struct Task {
    /// Names the turn it runs in (MainLoopSources): a string literal.
    const char* name;
    std::function<void()> run;
    /// The priority of its turn.
    int priority = Glib::PRIORITY_DEFAULT_IDLE;
  };

  /// How long after the window shows the tasks run should it never paint.
  static constexpr unsigned deadlineMilliseconds = 1000;

  explicit AfterFirstFrame(std::vector<Task> tasks);

  /// Starts waiting for `window`'s first frame; a later call, for this
  /// window or another, changes nothing.
  void watch(Gtk::Window& window);
  /// Whether every task has run.
  bool done() const { return next_ == tasks_.size(); }

 private:
  void start();
  void runNext();

  std::vector<Task> tasks_;
  std::size_t next_ = 0;
  bool watching_ = false;
  bool started_ = false;
  Glib::RefPtr<Gdk::Display> display_;
  ScopedConnection painted_;
  ScopedConnection deadline_;
  /// Held while this lives: a turn already asked for finds it gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
