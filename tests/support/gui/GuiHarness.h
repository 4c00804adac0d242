#pragma once
// Support for tests of the widgets. Such a test program runs under
// tests/support/gui-run (its own Xvfb and D-Bus session). Linking this
// library initialises GTK once per program, before the first test, and makes
// every GLib warning or critical a test failure; so is every main-loop turn
// the stall detector finds too long (base/StallDetector.h).

#include <gdkmm/texture.h>
#include <gtest/gtest.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/settings.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 0;
  bool operator==(const Rgba&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgba& pixel);

/// Renders `widget` as it is on screen once pending frames are drawn, saves it as
/// build/test-screenshots/<name>.png and returns it for pixel checks.
Glib::RefPtr<Gdk::Texture> saveScreenshot(Gtk::Widget& widget, const std::string& name);

/// While alive, the theme's style transitions (a ring eased in, the colours
/// easing into another appearance over a third of a second) are held off
/// by a sheet above the app's: a picture then shows the state the user
/// sees once they end.
class HeldStyleTransitions {
 public:
  HeldStyleTransitions();
  ~HeldStyleTransitions();
  HeldStyleTransitions(const HeldStyleTransitions&) = delete;
  HeldStyleTransitions& operator=(const HeldStyleTransitions&) = delete;

 private:
  Glib::RefPtr<Gtk::CssProvider> sheet_;
};

/// The display's appearance (dark or light, and the theme) for as long as
/// the guard lives; it puts back what it found when it ends, also when an
/// ASSERT ends the test early: an appearance left behind would change every
/// later test of the program.
class HeldAppearance {
 public:
  /// Holds the light appearance, or the dark one when `dark`.
  explicit HeldAppearance(bool dark = false);
  ~HeldAppearance();
  HeldAppearance(const HeldAppearance&) = delete;
  HeldAppearance& operator=(const HeldAppearance&) = delete;

  void setDark(bool dark);
  /// A theme by name ("HighContrast", "HighContrastInverse", "Adwaita").
  void setTheme(const Glib::ustring& name);

 private:
  Glib::RefPtr<Gtk::Settings> settings_;
  bool dark_;
  Glib::ustring theme_;
  bool themeChanged_ = false;
};

/// Saves the whole screen, other programs' windows included, as
/// build/test-screenshots/<name>.png and returns it for pixel checks.
Glib::RefPtr<Gdk::Texture> saveScreenScreenshot(const std::string& name);

/// The pixel at `x`, `y` of `texture` (not premultiplied).
Rgba pixelAt(const Glib::RefPtr<Gdk::Texture>& texture, int x, int y);
/// Whether the two colours differ by at most `tolerance` in each channel.
bool near(const Rgba& a, const Rgba& b, int tolerance = 8);
/// How many pixels of `texture` are near `colour`.
int countPixels(const Glib::RefPtr<Gdk::Texture>& texture, const Rgba& colour, int tolerance = 8);

/// The size of the font `widget` draws its text in, in CSS pixels.
double fontPixels(Gtk::Widget& widget);

/// Whether `widget`'s accessible name, as a screen reader gets it from GTK's
/// accessibility tree, is the label `expected`; the failure says what it is.
::testing::AssertionResult hasAccessibleLabel(Gtk::Widget& widget, const std::string& expected);

/// Whether `widget` is mapped and lies wholly inside `view`'s area (a
/// scrolled window's, for a row of its list); the failure says how many
/// pixels of it are out of view above and below.
::testing::AssertionResult wholeInView(Gtk::Widget& widget, Gtk::Widget& view);

/// The GLib messages (level "message") logged so far, oldest first.
const std::vector<std::string>& loggedMessages();

/// Shows `window` and waits until it is mapped and has drawn.
void showAndWait(Gtk::Window& window);
/// Runs the main loop until `widget`'s window has drawn `frames` more frames
/// (layout and drawing of what changed before are done then).
void waitForFrames(Gtk::Widget& widget, int frames = 2);
/// Runs the main loop until a scrolled view's `adjustment` has stood at one
/// place for two frames of `window`: a scroll, a jump or a glide has ended.
void waitUntilScrolledStill(Gtk::Window& window, const Glib::RefPtr<Gtk::Adjustment>& adjustment);
/// Runs the main loop until `widget` is drawn where it stays: mapped, laid
/// out, on no page still sliding in (a submenu), and a frame drawn since.
void waitUntilOnScreen(Gtk::Widget& widget);
/// Runs the main loop until the events, frames and idle work queued so far
/// have run (later on a loaded machine, never earlier). Work on another
/// thread or in another process is not waited for: wait on its effect.
void waitUntilIdle();

/// Real input through the X server (xdotool, XTEST), aimed at `window`,
/// which gets the keyboard focus first; pointer input waits until its widget
/// is on screen. The main loop runs until GTK has handled the events and
/// what they left for an idle turn (waitUntilIdle); what takes longer (an
/// animation, a popover mapped, work off the main thread) the test waits for.
namespace Xdo {

/// Keys in xdotool's names: "ctrl+shift+c", "Return".
void key(Gtk::Window& window, const std::string& keys);
/// Presses `keys` and lets them go `held` later, as a typist does, while
/// the main loop runs: GTK answers the press before the release comes. Held
/// for no time, they go as one quick tap (press and release a few
/// microseconds apart).
void tap(Gtk::Window& window, const std::string& keys, std::chrono::milliseconds held);
/// Types `text` as key presses.
void type(Gtk::Window& window, const std::string& text);
/// Moves the pointer to `x`, `y` of `widget` and turns the wheel `notches`
/// times (up when `up`), with the given xdotool modifier keys held.
void wheel(Gtk::Widget& widget, double x, double y, bool up, int notches, const std::string& modifiers = "");
/// Clicks `button` (1 left, 2 middle, 3 right) at `x`, `y` of `widget`.
void click(Gtk::Widget& widget, double x, double y, int button, const std::string& modifiers = "");
/// Half a click: presses `button` at `x`, `y` of `widget` without moving
/// the pointer further, or lets it go where the pointer is; for what
/// happens between the two.
void buttonDown(Gtk::Widget& widget, double x, double y, int button = 1);
void buttonUp(int button = 1);
/// Moves the pointer to `x`, `y` of `widget`, pressing nothing.
void hover(Gtk::Widget& widget, double x, double y);
/// Asks the window manager to activate the X window `window` (raise it and
/// give it the keyboard focus), as a click on its title does, and waits until
/// it has, and until GTK knows when the window is one of this program's.
/// Needs a window manager (tests/support/gui-run).
void activate(unsigned long window);

/// Presses the left button at `fromX`, `fromY` of `widget`, moves to `toX`,
/// `toY` in steps and lets go there.
void drag(Gtk::Widget& widget, double fromX, double fromY, double toX, double toY);

}  // namespace Xdo

/// Pointer input that GTK must answer while it happens (a drag and drop):
/// each xdotool step runs as its own process while the test's main loop
/// keeps running.
namespace XdoDrag {

/// Presses button 1 at `x`, `y` of `widget` and moves a few points, enough
/// to start a drag.
void press(Gtk::Widget& widget, double x, double y);
/// Moves the held pointer to `x`, `y` of `widget` in `steps` steps.
void moveTo(Gtk::Widget& widget, double x, double y, int steps = 6);
/// Releases button 1 where the pointer is.
void release();
/// press, moveTo, then release.
void drag(Gtk::Widget& from, double x0, double y0, Gtk::Widget& to, double x1, double y1);

}  // namespace XdoDrag
