#pragma once
// The X window that shows a widget, for xdotool.

#include <gtk/gtk.h>

#include <vector>

unsigned long x11WindowOf(GtkWidget* widget);

/// The 32-bit values of `window`'s property `name` (CARDINAL, as
/// _NET_WM_ICON); empty while the window has none.
std::vector<unsigned long> cardinalProperty(unsigned long window, const char* name);

/// The windows directly below the screen's root, bottom first: on a display
/// without a window manager, the stacking of every program's windows.
std::vector<unsigned long> stackedWindows();

/// The windows below the screen's root that are shown and that their
/// program places itself (override-redirect: menus, popovers), bottom first.
std::vector<unsigned long> shownPopupWindows();

/// X events of the default display that have arrived but that GDK has not
/// taken yet.
int unreadX11Events();

/// The whole screen of the default display as 32-bit BGRx rows (the X
/// server's order on a little-endian machine); empty when it cannot be read.
/// Shows other programs' windows too, which a widget snapshot cannot.
std::vector<unsigned char> screenPixels(int& width, int& height);

/// The part of the screen `width` by `height` at `x`, `y`, in the same form;
/// empty unless it lies within the screen. A watch on one place reads only
/// that: the X server the watched program draws through serves every read.
std::vector<unsigned char> screenArea(int x, int y, int width, int height);

/// A window of another program, as the user switches to another
/// application: a plain X window made through a connection of its own to
/// the display (not GTK's), shown until this object goes. The window manager
/// gives it the keyboard focus when it is activated.
class OtherProgramWindow {
 public:
  OtherProgramWindow();
  ~OtherProgramWindow();
  OtherProgramWindow(const OtherProgramWindow&) = delete;
  OtherProgramWindow& operator=(const OtherProgramWindow&) = delete;

  /// Its X window id.
  unsigned long id() const { return window_; }

 private:
  struct _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
};
