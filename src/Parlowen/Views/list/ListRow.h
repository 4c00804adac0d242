#pragma once
// A row of the session list's Gtk::ListBox: a section header, a session,
// New Group's drop row, or a spacer standing for the rows above or below
// those the list holds. The list orders rows by `position` with a sort
// function and hides them with a filter function, so a row widget is never
// rebuilt to move or hide it. Main thread.

#include <gtkmm/listboxrow.h>

#include <string>

class ListRow : public Gtk::ListBoxRow {
 public:
  enum class Kind { header, session, newGroup, spacer };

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

  /// The place in the list; the list's sort function reads it.
  int position = 0;
  /// Whether the list shows the row; the list's filter function reads it.
  bool shown = true;
  /// Whether the row is in the part of the list the scrolled window shows
  /// or nearly; one kept outside it (New Group's, or any while a drag holds
  /// the list) is not shown there, a spacer counts its height instead.
  bool inWindow = true;
  /// The id of the section the row is in now ("" outside sections).
  std::string sectionId;

 protected:
  /// The row's own look under the pointer (its hover button, say).
  virtual void setPointerOver(bool) {}

 private:
  Kind kind_;
};
