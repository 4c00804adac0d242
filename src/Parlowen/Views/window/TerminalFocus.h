#pragma once
// The one owner of where the main window's keyboard focus goes back to:
// whenever the detail shows a terminal and no popover or menu of the window
// is open, the keys go to that terminal. The focus may rest elsewhere only
// in a text field (an entry, a text view, selectable text), in the changes
// beside the terminal once the user clicked into them, or on a control that
// the keyboard moved to (Tab, the arrow keys, Home, End, the page keys, F6
// between the panes) or the app's own code chose.
// Everything else gives it back to the terminal: a click on anything but
// text, the window coming back to the front after a sheet, a dialog or
// another window, and the focus falling on a pane, a container or nothing
// (a focused button hidden under it). The close of a popover or menu gives
// the keys back to where they rested when it opened (the list row a
// keyboard user opened its menu from; the terminal a click came from), or
// to the terminal when that widget is gone or hidden.
//
// It watches the window it is attached to: the focus widget, whether the
// window is active, and every press, release and key (capture phase, never
// claiming them), plus every popover of the process being shown or hidden.
// Key releases it learns of where they arrive, at the window's surface: GTK
// drops a key event whose target, the focus widget, is off screen, as the
// terminal a shortcut just replaced is until the new one takes the keys.
// Checks run on an idle turn, once the input and what it changed are done.
//
// Owner: the main window's content, which attaches it to its window. Main
// thread only.

#include "Views/kit/PopoverWatch.h"
#include "base/ScopedConnection.h"

#include <gtkmm/eventcontrollerlegacy.h>
#include <gtkmm/window.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class TerminalFocus {
 public:
  struct Parts {
    /// The terminal widget that takes the keys, or null while none is shown.
    std::function<Gtk::Widget*()> terminal;
    /// The changes beside the terminal, or null while they are not shown.
    std::function<Gtk::Widget*()> changesBeside;
  };

  explicit TerminalFocus(Parts parts);
  ~TerminalFocus();
  TerminalFocus(const TerminalFocus&) = delete;
  TerminalFocus& operator=(const TerminalFocus&) = delete;

  /// Watches `window` from now on (and no other).
  void attach(Gtk::Window& window);
  void detach();

  /// A key the window took before its controls (F6) moves the focus as
  /// the keyboard's own moves do: where it goes, it stays.
  void keyboardMove();

  /// Whether the keyboard itself put the focus where it is now, on a
  /// control outside the terminal: a terminal coming on screen leaves it
  /// there (the arrows walking the session list).
  bool keyboardPlaced() const;

  /// Whether the focus stays where it is now; false: it goes to the terminal.
  bool focusMayStay() const;

 private:
  /// What the focus's last move came from.
  enum class Cause { code, navigationKey, otherKey, pointer };

  bool onEvent(const Glib::RefPtr<const Gdk::Event>& event);
  static gboolean onSurfaceEvent(GSignalInvocationHint* hint, guint count, const GValue* values, gpointer self);
  void beginInput(Cause cause);
  /// Whether `event` repeats a held key whose first press went to another
  /// widget than the one with the focus now.
  bool isStrayRepeat(const Gdk::Event& event);
  void focusMoved();
  void activeChanged();
  void popoverChanged(GtkWidget* popover, bool shown);
  void checkLater();
  void check();
  bool popoverOpen() const;
  bool inChanges(const Gtk::Widget& widget) const;
  /// Whether `focus`, outside any popover, is a place the keys may rest.
  bool mayHold(Gtk::Widget* focus) const;
  /// Notes where the keys rest now, while no popover or menu is open.
  void noteResting();
  /// The widget a closed menu gives the keys back to, while it is still
  /// in the window and shown.
  Gtk::Widget* restingBeforeMenu() const;

  Parts parts_;
  Gtk::Window* window_ = nullptr;
  Glib::RefPtr<Gtk::EventControllerLegacy> events_;
  PopoverWatch popovers_;
  gulong surfaceHook_ = 0;
  ScopedConnection focusChanged_;
  ScopedConnection activeChanged_;
  ScopedConnection inputDone_;
  ScopedConnection check_;
  /// The input being handled now, if any.
  std::optional<Cause> input_;
  Cause cause_ = Cause::code;
  /// A button is held: the click is not over yet.
  bool pointerDown_ = false;
  /// The keys held down (by key code), each with the widget that had the
  /// focus at its first press; compared, never used.
  std::map<guint, const Gtk::Widget*> keysDown_;
  /// Since a click ended, a popover closed or the window came back, and
  /// until the next press or key: where GTK put the focus meanwhile is not
  /// the user's choice, nor a control the app's code picked.
  bool afterClose_ = false;
  /// The user's last click was into the changes beside the terminal.
  bool inChanges_ = false;
  using WidgetRef = std::unique_ptr<GtkWidget, void (*)(gpointer)>;
  /// Where the keys last rested with no popover or menu open; null: the
  /// terminal.
  WidgetRef resting_{nullptr, g_object_unref};
  /// Since this window's last popover or menu closed, and until the next
  /// press or key with none open.
  bool menuClosed_ = false;
};
