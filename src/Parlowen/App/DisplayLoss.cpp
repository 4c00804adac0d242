#include "App/DisplayLoss.h"

#include "base/StallDetector.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/wayland/gdkwayland.h>
#include <wayland-client.h>
#endif

#include <glib-unix.h>

#include <utility>

namespace {

DisplayLoss* watching = nullptr;

#ifdef GDK_WINDOWING_X11
XIOErrorHandler gdkHandler = nullptr;

// Xlib calls this once the connection is broken, from whatever call found it.
int onXConnectionLost(Display* display) {
  if (watching != nullptr) watching->lost();
  return gdkHandler != nullptr ? gdkHandler(display) : 0;
}
#endif

}  // namespace

DisplayLoss::DisplayLoss(std::function<void()> beforeEnd) : beforeEnd_(std::move(beforeEnd)) {
  watching = this;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
#ifdef GDK_WINDOWING_X11
  // Set after GDK opened the display, so GDK's handler is the one chained to.
  if (GDK_IS_X11_DISPLAY(display)) {
    XIOErrorHandler previous = XSetIOErrorHandler(onXConnectionLost);
    if (previous != onXConnectionLost) gdkHandler = previous;
  }
#endif
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    const int fd = wl_display_get_fd(gdk_wayland_display_get_wl_display(display));
    // Above GDK's event source, so it runs first on the turn the hang-up shows.
    GSource* watch = g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_HUP | G_IO_ERR));
    g_source_set_priority(watch, G_PRIORITY_HIGH);
    g_source_set_callback(watch, G_SOURCE_FUNC(+[](int, GIOCondition, gpointer self) -> gboolean {
                            const StallDetector::Timed timed("DisplayLoss: compositor hang-up");
                            static_cast<DisplayLoss*>(self)->lost();
                            return G_SOURCE_REMOVE;
                          }),
                          this, nullptr);
    g_source_set_name(watch, "DisplayLoss: compositor hang-up");
    waylandWatch_ = g_source_attach(watch, nullptr);
    g_source_unref(watch);
  }
#endif
}

DisplayLoss::~DisplayLoss() {
  if (watching == this) watching = nullptr;
  if (waylandWatch_ != 0) g_source_remove(waylandWatch_);
}

void DisplayLoss::lost() {
  if (std::exchange(fired_, true) || !beforeEnd_) return;
  try {
    beforeEnd_();
  } catch (...) {
    // The process ends next either way.
  }
}
