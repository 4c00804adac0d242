#pragma once
// The widget benchmarks' clock: the main loop run for a while, and the time
// from a change to the end of the next frame GTK paints.

#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include <chrono>
#include <ctime>
#include <functional>

namespace FrameWatch {

/// Runs the main loop for `duration`, sleeping while nothing is due.
inline void iterate(std::chrono::milliseconds duration) {
  auto loop = Glib::MainLoop::create();
  auto stop = Glib::signal_timeout().connect(
      [&] {
        loop->quit();
        return false;
      },
      static_cast<unsigned>(duration.count()));
  loop->run();
}

/// The main thread's processor time so far, in milliseconds.
inline double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

/// The main thread's processor time from a change to the end of the frame
/// that shows it, by the frame clock's steps: the turns before the frame
/// (the app's own handlers of the change), the frame's update (tick
/// callbacks), its layout (style and size allocation) and its paint
/// (snapshot and render).
struct FrameSteps {
  double before = 0;
  double update = 0;
  double layout = 0;
  double paint = 0;
};

/// Milliseconds from `change` to the end of the next frame painted; the
/// main thread's processor time in each of its steps into `steps`. With
/// `shown`, to the next frame painted once `shown()` holds: a frame drawn
/// before the window took the change in does not show it.
inline double toNextFrame(Gtk::Window& window, const std::function<void()>& change, FrameSteps* steps = nullptr,
                          const std::function<bool()>& shown = {}) {
  GdkFrameClock* frames = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
  struct Marks {
    const std::function<bool()>& shown;
    bool painted = false;
    // At the change, as the frame starts, and after GTK's own handlers of
    // the update, layout and paint steps (connected after theirs).
    double at[5] = {};
  } marks{shown};
  const auto mark = [&](const char* signal, int step, bool after) {
    auto* note = +[](GdkFrameClock*, gpointer slot) { *static_cast<double*>(slot) = threadCpuMs(); };
    return g_signal_connect_data(frames, signal, G_CALLBACK(note), &marks.at[step], nullptr,
                                 after ? G_CONNECT_AFTER : GConnectFlags{});
  };
  const gulong handlers[] = {
      mark("before-paint", 1, false),
      mark("update", 2, true),
      mark("layout", 3, true),
      mark("paint", 4, true),
      g_signal_connect(frames, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                         auto* marks = static_cast<Marks*>(data);
                         marks->painted = !marks->shown || marks->shown();
                       }),
                       &marks),
  };
  marks.at[0] = threadCpuMs();
  const auto start = std::chrono::steady_clock::now();
  change();
  auto context = Glib::MainContext::get_default();
  while (!marks.painted) context->iteration(true);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  for (gulong handler : handlers) g_signal_handler_disconnect(frames, handler);
  // A step the frame had no need of (no layout for a redraw alone) took no
  // time.
  for (int step = 1; step < 5; ++step) {
    if (marks.at[step] == 0) marks.at[step] = marks.at[step - 1];
  }
  if (steps) {
    *steps = {marks.at[1] - marks.at[0], marks.at[2] - marks.at[1], marks.at[3] - marks.at[2],
              marks.at[4] - marks.at[3]};
  }
  return ms;
}

}  // namespace FrameWatch
