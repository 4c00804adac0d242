#pragma once
// What the user types between asking for a new session and its terminal
// taking the keys. A start takes a while (the folder is looked at, the host
// may not be linked yet); meanwhile the keys would go to whatever had the
// focus: a Space or Return pressing the "+ Project" button, a line meant for
// the new shell running in the terminal shown before. So from the store's
// startAsked, by whatever road the start was asked, every key without Ctrl,
// Alt or Super is held here instead of reaching a control, and once the
// started session's terminal has the focus the text typed (printable text,
// Return, Tab, BackSpace) goes to it in order, ahead of anything typed after.
//
// The hold ends, its keys dropped, when the user moves the focus themselves
// (a click or touch in the window, a navigation key, Escape, a function or
// Menu key), when the window stops being the active one (a dialog of the
// start, a failed start's alert), when the started session has already
// ended as its terminal takes the focus, and `longest` after it began. Keys
// with Ctrl, Alt or Super pass as always (shortcuts, another start, Quit).
//
// Owner: the main window's content, which attaches it to its window. Main
// thread only.

#include "Store/SessionStore.h"
#include "base/ScopedConnection.h"
#include "base/Uuid.h"

#include <gtkmm/eventcontrollerlegacy.h>
#include <gtkmm/window.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class TerminalView;

class TypeAhead {
 public:
  /// How long keys are held for a start at most.
  static constexpr std::chrono::milliseconds longest{5000};

  /// `shownView`: the terminal view the detail shows, or null.
  TypeAhead(std::shared_ptr<SessionStore> store, std::function<TerminalView*()> shownView);
  ~TypeAhead();
  TypeAhead(const TypeAhead&) = delete;
  TypeAhead& operator=(const TypeAhead&) = delete;

  /// Holds keys in `window` from now on (and no other).
  void attach(Gtk::Window& window);
  void detach();

  /// Whether keys are held for a start now.
  bool holding() const { return holding_; }
  /// The text held so far, as the terminal will be sent it.
  const std::string& held() const { return held_; }

 private:
  void begin();
  void started(const Uuid& id);
  void end();
  bool onEvent(const Glib::RefPtr<const Gdk::Event>& event);
  bool onKey(const Gdk::Event& event);
  void activeChanged();
  /// Sends the held text once the started session's terminal has the keys.
  void deliverWhenFocused();

  std::shared_ptr<SessionStore> store_;
  std::function<TerminalView*()> shownView_;
  Gtk::Window* window_ = nullptr;
  Glib::RefPtr<Gtk::EventControllerLegacy> events_;
  ScopedConnection asked_;
  ScopedConnection started_;
  ScopedConnection focusChanged_;
  ScopedConnection activeChanged_;
  ScopedConnection timeLimit_;
  bool holding_ = false;
  std::string held_;
  /// The session the start made, once made.
  std::optional<Uuid> startedId_;
};
