#include "App/AfterFirstFrame.h"

#include "base/MainLoopSources.h"

#include <gdkmm/frameclock.h>

AfterFirstFrame::AfterFirstFrame(std::vector<Task> tasks) : tasks_(std::move(tasks)) {}

void AfterFirstFrame::watch(Gtk::Window& window) {
  if (std::exchange(watching_, true)) return;
  display_ = window.get_display();
  const Glib::RefPtr<Gdk::FrameClock> clock = window.get_frame_clock();
  if (!clock) {
    start();
    return;
  }
  // The paint signal comes as the frame is drawn: the tasks begin on a
  // later turn, once it has gone to the display.
  painted_ = clock->signal_paint().connect([this] { start(); });
  deadline_ = MainLoopSources::timeout(
      "AfterFirstFrame: first paint deadline",
      [this] {
        start();
        return false;
      },
      deadlineMilliseconds);
}

void AfterFirstFrame::start() {
  painted_.disconnect();
  deadline_.disconnect();
  if (std::exchange(started_, true)) return;
  // The frame is drawn but may wait in the link's buffer until the loop
  // next polls the display, which a turn ahead of input comes before.
  if (display_) display_->flush();
  runNext();
}

// Each task on a turn of its own, named after it.
void AfterFirstFrame::runNext() {
  if (done()) return;
  MainLoopSources::idleOnce(
      tasks_[next_].name,
      [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired()) return;
        // Counted first: a task that ends the app is not run again.
        const std::size_t index = next_++;
        tasks_[index].run();
        if (!alive.expired()) runNext();
      },
      tasks_[next_].priority);
}
