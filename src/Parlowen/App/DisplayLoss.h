#pragma once
// Runs a task when the connection to the display (the X server or the
// Wayland compositor) is lost, before GDK ends the process: GDK calls _exit
// at once then, so no shutdown of the app runs and whatever the app had not
// written yet would be lost. On X11 the task runs from Xlib's I/O error
// handler, ahead of GDK's own, which then ends the process; on Wayland from a
// watch on the compositor's socket that runs before GDK's event source reads
// it. The task must not touch the display. One at a time per process; owned
// by the app. Main thread only.

#include <functional>

class DisplayLoss {
 public:
  /// Watches the default display; `beforeEnd` runs once, when it is lost.
  explicit DisplayLoss(std::function<void()> beforeEnd);
  ~DisplayLoss();
  DisplayLoss(const DisplayLoss&) = delete;
  DisplayLoss& operator=(const DisplayLoss&) = delete;

  /// Runs the task, the first time only.
  void lost();

 private:
  std::function<void()> beforeEnd_;
  bool fired_ = false;
  unsigned waylandWatch_ = 0;
};
