// Kept apart: the X11 headers define macros (None, Bool, Status) that clash
// with GoogleTest.
#include "X11Window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <gdk/x11/gdkx.h>

#include <cstring>
#include <optional>

// Reads the X id of the surface of the widget's native, so the widget must be in a realized native
// on an X11 display.
unsigned long x11WindowOf(GtkWidget* widget) {
  return gdk_x11_surface_get_xid(gtk_native_get_surface(gtk_widget_get_native(widget)));
}

int unreadX11Events() {
  GdkDisplay* display = gdk_display_get_default();
  // A missing display or one that is not X11 gives 0, the same answer as nothing pending.
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return 0;
  // Only what is already read from the server: the caller syncs first.
  return XEventsQueued(gdk_x11_display_get_xdisplay(display), QueuedAlready);
}

namespace {

// Only 32-bit-per-pixel images are copied; any other depth gives an empty vector. Rows are copied
// one at a time because bytes_per_line can be larger than width times 4.
std::vector<unsigned char> readRectangle(Display* x, Window root, int left, int top, int width, int height) {
  XImage* image =
      XGetImage(x, root, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  std::vector<unsigned char> pixels;
  if (image->bits_per_pixel == 32) {
    // For example, 1024 by 768 gives 3,145,728 bytes.
    pixels.resize(static_cast<std::size_t>(width) * height * 4);
    for (int row = 0; row < height; ++row) {
      std::memcpy(&pixels[static_cast<std::size_t>(row) * width * 4], image->data + row * image->bytes_per_line,
                  static_cast<std::size_t>(width) * 4);
    }
  }
  XDestroyImage(image);
  return pixels;
}

}  // namespace

namespace {

/// The X screen the harness's display shows, and its size.
struct RootWindow {
  Display* x = nullptr;
  Window root = 0;
  int width = 0;
  int height = 0;
};

std::optional<RootWindow> rootWindow() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  Display* x = gdk_x11_display_get_xdisplay(display);
  const Window root = DefaultRootWindow(x);
  XWindowAttributes attributes{};
  // A zero return from XGetWindowAttributes means failure and is treated as no screen.
  if (XGetWindowAttributes(x, root, &attributes) == 0) return std::nullopt;
  return RootWindow{x, root, attributes.width, attributes.height};
}

}  // namespace

std::vector<unsigned char> screenPixels(int& width, int& height) {
  const std::optional<RootWindow> screen = rootWindow();
  if (!screen) return {};
  std::vector<unsigned char> pixels = readRectangle(screen->x, screen->root, 0, 0, screen->width, screen->height);
  // width and height are written only when pixels were read; otherwise the caller's values stay as
  // they were.
  if (!pixels.empty()) {
    width = screen->width;
    height = screen->height;
  }
  return pixels;
}

std::vector<unsigned char> screenArea(int left, int top, int width, int height) {
  const std::optional<RootWindow> screen = rootWindow();
  if (!screen) return {};
  // A rectangle reaching past the screen is an X error, not a smaller image.
  if (left < 0 || top < 0 || width <= 0 || height <= 0 || left + width > screen->width ||
      top + height > screen->height) {
    return {};
  }
  return readRectangle(screen->x, screen->root, left, top, width, height);
}

std::vector<unsigned long> cardinalProperty(unsigned long window, const char* name) {
  const std::optional<RootWindow> screen = rootWindow();
  if (!screen) return {};
  const Atom property = XInternAtom(screen->x, name, False);
  std::vector<unsigned long> values;
  // offset counts 32-bit units, which is how XGetWindowProperty takes its offset, and for format
  // 32 count is a number of items, so adding count moves exactly past what was read.
  for (long offset = 0;;) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    // In parts of 64 K values: a large icon is more than one request gives.
    if (XGetWindowProperty(screen->x, window, property, offset, 65536, False, XA_CARDINAL, &type, &format, &count,
                           &left, &data) != Success) {
      return {};
    }
    // Xlib hands 32-bit values over as longs.
    if (type == XA_CARDINAL && format == 32) {
      const auto* longs = reinterpret_cast<const unsigned long*>(data);
      values.insert(values.end(), longs, longs + count);
    }
    if (data != nullptr) XFree(data);
    // Stops on a missing property (type None), on a type or format other than 32-bit CARDINAL, or
    // when nothing is left to read.
    if (type != XA_CARDINAL || format != 32 || left == 0) break;
    offset += static_cast<long>(count);
  }
  return values;
}

std::vector<unsigned long> stackedWindows() {
  const std::optional<RootWindow> screen = rootWindow();
  if (!screen) return {};
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  // XQueryTree lists the children in stacking order, bottom first.
  if (XQueryTree(screen->x, screen->root, &root, &parent, &children, &count) == 0) return {};
  std::vector<unsigned long> windows(children, children + count);
  // The list is allocated by Xlib and freed here after it has been copied.
  if (children != nullptr) XFree(children);
  return windows;
}

std::vector<unsigned long> shownPopupWindows() {
  std::vector<unsigned long> shown;
  const std::optional<RootWindow> screen = rootWindow();
  if (!screen) return shown;
  for (unsigned long window : stackedWindows()) {
    XWindowAttributes attributes{};
    // override_redirect marks windows the window manager does not manage; IsViewable also requires
    // every ancestor to be mapped.
    if (XGetWindowAttributes(screen->x, window, &attributes) != 0 && attributes.override_redirect &&
        attributes.map_state == IsViewable) {
      shown.push_back(window);
    }
  }
  return shown;
}

OtherProgramWindow::OtherProgramWindow() {
  const char* name = DisplayString(gdk_x11_display_get_xdisplay(gdk_display_get_default()));
  // A second connection to the same display, so the window belongs to a client other than GDK.
  display_ = XOpenDisplay(name);
  // If the connection fails, window_ stays 0 and the destructor does nothing.
  if (display_ == nullptr) return;
  const int screen = DefaultScreen(display_);
  // A 320 by 200 window at 40, 40 with a white background and no border.
  window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 40, 40, 320, 200, 0,
                                BlackPixel(display_, screen), WhitePixel(display_, screen));
  XStoreName(display_, window_, "Another program");
  // It takes the keyboard when the window manager gives it the focus.
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(display_, window_, &hints);
  XMapWindow(display_, window_);
  // XSync returns once the server has processed the create and map requests, before the
  // constructor returns.
  XSync(display_, False);
}

OtherProgramWindow::~OtherProgramWindow() {
  if (display_ == nullptr) return;
  XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
}
