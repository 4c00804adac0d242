#pragma once
// The widget benchmarks' clock: the main loop run for a while, and the time
// from a change to the end of the next frame GTK paints.

#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include <chrono>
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

/// Milliseconds from `change` to the end of the next frame painted.
inline double toNextFrame(Gtk::Window& window, const std::function<void()>& change) {
  GdkFrameClock* frames = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
  bool painted = false;
  const gulong handler =
      g_signal_connect(frames, "after-paint",
                       G_CALLBACK(+[](GdkFrameClock*, gpointer done) { *static_cast<bool*>(done) = true; }), &painted);
  const auto start = std::chrono::steady_clock::now();
  change();
  auto context = Glib::MainContext::get_default();
  while (!painted) context->iteration(true);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  g_signal_handler_disconnect(frames, handler);
  return ms;
}

}  // namespace FrameWatch
