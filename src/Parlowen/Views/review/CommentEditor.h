#pragma once
// The one comment editor of a review view: a text field bound to the
// model's editor text, a hint and Cancel and Save. Ctrl+Return saves (no
// line break) and Esc cancels, caught before the text field sees them. The
// view owns it and lends it to whichever row shows the open draft or edit,
// so its text and focus survive rows being rebuilt or scrolled away.
// Main thread only.

#include "Reviewing/ReviewModel.h"
#include "base/ScopedConnection.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <functional>

class CommentEditor : public Gtk::Box {
 public:
  explicit CommentEditor(ReviewModel& model);

  Gtk::TextView& textView() { return text_; }
  Gtk::Button& saveButton() { return save_; }
  Gtk::Button& cancelButton() { return cancel_; }

  /// Takes the editor out of whatever row holds it.
  void detach();
  /// Puts the focus in the text now, or once it is on screen.
  void focusText();

  /// Runs when a key (Ctrl+Return, Esc) is about to close the editor while
  /// its text has the focus: the focus must go somewhere that stays.
  std::function<void()> beforeClosingByKey;

 private:
  void syncFromModel();
  void syncToModel();
  bool onKey(guint key, Gdk::ModifierType state);
  void takeFocusIfWanted();

  ReviewModel& model_;
  Gtk::ScrolledWindow frame_;
  Gtk::TextView text_;
  Gtk::Box buttons_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Label hint_;
  Gtk::Button cancel_{"Cancel"};
  Gtk::Button save_{"Save"};
  bool syncing_ = false;
  ScopedConnection textChanged_;
  ScopedConnection focusTask_;
};
