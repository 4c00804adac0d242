#pragma once
// Moving the keyboard between the main window's panes, as GNOME's own apps
// do: F6 goes to the next pane, Shift+F6 to the one before, round and
// round, skipping those not on screen. From the terminal, which keeps Tab
// and Shift+Tab for its programs, Ctrl+Tab and Ctrl+Shift+Tab do the same.
// Escape, when nothing nearer to the focus took it, puts the keys back in
// the terminal. The focus a pane key leaves stays where it is: the window's
// focus owner (TerminalFocus) takes it for a keyboard move.
//
// A pane is its root widget (null while it is not there) and, where its
// first control is not what should take the keys, its own way of taking
// them (the session list focuses its selected row).
//
// Owner: the main window's content, which attaches it to its window. Main
// thread only.

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/window.h>

#include <functional>
#include <vector>

class PaneCycle {
 public:
  struct Pane {
    std::function<Gtk::Widget*()> root;
    /// Puts the focus in the pane, true when it did; default: the root's
    /// first control that takes the focus.
    std::function<bool()> focus;
  };

  /// `panes` in the order F6 walks them; `terminal` is the terminal that
  /// Escape returns to, null while none is shown.
  PaneCycle(std::vector<Pane> panes, std::function<Gtk::Widget*()> terminal);
  ~PaneCycle();
  PaneCycle(const PaneCycle&) = delete;
  PaneCycle& operator=(const PaneCycle&) = delete;

  /// Takes the keys of `window` from now on (and no other's).
  void attach(Gtk::Window& window);
  void detach();

  /// Told before each move the keys make, as the keyboard focus owner
  /// must know.
  std::function<void()> beforeMove;

  /// Moves the focus to the next pane on screen (`forward`) or the one
  /// before; false when no pane could take it.
  bool move(bool forward);

 private:
  bool onKey(guint key, Gdk::ModifierType state);
  bool onEscape();
  /// The pane that holds the focus now, or -1.
  int focusedPane() const;
  bool enter(const Pane& pane);

  std::vector<Pane> panes_;
  std::function<Gtk::Widget*()> terminal_;
  Gtk::Window* window_ = nullptr;
  Glib::RefPtr<Gtk::EventControllerKey> keys_;
  Glib::RefPtr<Gtk::EventControllerKey> escape_;
};
