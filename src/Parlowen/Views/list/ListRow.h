#pragma once
// A row of the session list: a section header, a session or New Group's
// drop row. The list's window (a WindowedList) places and hides it. Main
// thread.

#include "Views/kit/WindowedList.h"

#include <string>

class ListRow : public WindowedRow {
 public:
  enum class Kind { header, session, newGroup };

  explicit ListRow(Kind kind) : kind_(kind) {
    // A session row takes the keyboard when it is moved into the list (F6);
    // a click leaves the keys with the terminal as before.
    set_focusable(kind == Kind::session);
    if (kind != Kind::session) {
      set_selectable(false);
      set_activatable(false);
    }
  }

  Kind kind() const { return kind_; }

  /// Whether the row shows itself picked. The list's model keeps the
  /// selection; GTK's own is not used, as it would hold only rows made.
  bool picked() const { return (get_state_flags() & Gtk::StateFlags::SELECTED) == Gtk::StateFlags::SELECTED; }

  /// Shows or drops the look the row has under the pointer, GTK's hover
  /// state with it. GTK tells a row the pointer came or went only when the
  /// pointer moves, not when the row moves under a still pointer: the list
  /// tells it then.
  void showPointerOver(bool over) {
    if (over) {
      set_state_flags(Gtk::StateFlags::PRELIGHT, false);
    } else {
      unset_state_flags(Gtk::StateFlags::PRELIGHT);
    }
    setPointerOver(over);
  }

  /// The id of the section the row is in now ("" outside sections).
  std::string sectionId;

 protected:
  /// The row's own look under the pointer (its hover button, say).
  virtual void setPointerOver(bool) {}

 private:
  Kind kind_;
};
