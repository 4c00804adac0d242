#pragma once
// The app benchmarks' view of the screen: the root window of the display
// they run on (tests/support/gui-run's), read through the X server, to tell
// when the app's window has drawn its first frame and what it shows.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

class ScreenWatch {
 public:
  /// `width` x `height` at the top left is the app's window's area.
  ScreenWatch(int width, int height) : display_(XOpenDisplay(nullptr)), width_(width), height_(height) {
    if (display_ == nullptr) throw std::runtime_error("no display: run this under tests/support/gui-run");
    root_ = DefaultRootWindow(display_);
    // A colour no frame has: until a window is drawn its area shows this.
    XSetWindowBackground(display_, root_, 0xff00ff);
    XClearWindow(display_, root_);
    XSync(display_, False);
  }
  ~ScreenWatch() { XCloseDisplay(display_); }
  ScreenWatch(const ScreenWatch&) = delete;
  ScreenWatch& operator=(const ScreenWatch&) = delete;

  /// Counts the pixels of the area that `wanted` accepts (red, green, blue).
  int count(int x, int y, int width, int height, const std::function<bool(int, int, int)>& wanted) {
    XImage* image = XGetImage(display_, root_, x, y, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    int found = 0;
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) {
        const unsigned long pixel = XGetPixel(image, column, row);
        if (wanted((pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff)) ++found;
      }
    }
    XDestroyImage(image);
    return found;
  }

  /// The window's top strip is drawn: light (menu bar, terminal) and not the
  /// root's colour.
  bool framed() {
    constexpr int width = 200, height = 16;
    const int light = count(0, 0, width, height, [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; });
    return light > width * height * 8 / 10;
  }

  /// The session list shows rows: dark text below the tab strip and the
  /// list's header.
  bool listShown() {
    return count(10, 200, 220, 200, [](int r, int g, int b) { return r < 110 && g < 110 && b < 110; }) > 150;
  }

  /// From now on, notes windows made on the screen (GTK makes its window's
  /// X window as it realizes it, before its first frame).
  void watchWindows() {
    XSelectInput(display_, root_, SubstructureNotifyMask);
    XSync(display_, False);
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
    }
  }

  /// Whether a top-level window was made on the screen since the last
  /// ask: one the window manager would manage (GDK's own hidden helpers
  /// are override-redirect). GDK makes it 1 x 1 and sizes it before it
  /// maps it.
  bool windowMade() {
    bool made = false;
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == CreateNotify && !event.xcreatewindow.override_redirect) made = true;
    }
    return made;
  }

  /// Writes the window's area as a binary PPM, to see what a figure measured.
  void save(const std::string& path) {
    XImage* image = XGetImage(display_, root_, 0, 0, width_, height_, AllPlanes, ZPixmap);
    if (image == nullptr) return;
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width_ << " " << height_ << "\n255\n";
    for (int row = 0; row < height_; ++row) {
      for (int column = 0; column < width_; ++column) {
        const unsigned long pixel = XGetPixel(image, column, row);
        out.put(static_cast<char>((pixel >> 16) & 0xff)).put(static_cast<char>((pixel >> 8) & 0xff));
        out.put(static_cast<char>(pixel & 0xff));
      }
    }
    XDestroyImage(image);
  }

  /// No window covers the top strip any more.
  bool clear() {
    return count(0, 0, 200, 16, [](int r, int g, int b) { return r == 255 && g == 0 && b == 255; }) == 200 * 16;
  }

 private:
  Display* display_;
  Window root_;
  int width_;
  int height_;
};
