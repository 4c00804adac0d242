#pragma once
// The two information sheets over the main window: What's New (the release
// notes, newest first, scrolling past 480 points; the versions past the
// first screenful follow, a change a frame) and Keyboard Shortcuts
// (the shortcut table). A modal window 480 points wide; OK, Return, Escape
// and the window's own close all dismiss it, and the dismissal is told once.
// The main window owns the sheet while it is shown. Main thread only.

#include "Model/ReleaseNotes.h"
#include "Store/InfoSheet.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <functional>
#include <vector>

class InfoSheetView : public Gtk::Window {
 public:
  /// The sheet over `parent` (none in tests); What's New shows `notes`.
  InfoSheetView(InfoSheet sheet, Gtk::Window* parent, const std::vector<ReleaseNote>& notes = ReleaseNotes::all());

  /// Told once, when the sheet is dismissed in any way.
  std::function<void()> onDismiss;

  InfoSheet sheet() const { return sheet_; }
  Gtk::Button& okButton() { return ok_; }
  /// The release notes' scrolling area; absent on the shortcuts sheet.
  Gtk::ScrolledWindow* notesArea() { return sheet_ == InfoSheet::whatsNew ? &notesScroller_ : nullptr; }
  /// How many rows the shortcuts sheet shows.
  int shortcutRows() const { return shortcutRows_; }

  void dismiss();

 private:
  Gtk::Widget& shortcutsContent();
  Gtk::Widget& notesContent(const std::vector<ReleaseNote>& notes);
  /// Appends the next headline or change of the notes; false when all are in.
  bool appendNextNote(Gtk::Box& versions);
  static int notesHeightAt(Gtk::Widget& notes, int width);
  void fitNotesHeight(int height);
  void installKeys();

  InfoSheet sheet_;
  bool dismissed_ = false;
  int shortcutRows_ = 0;
  int notesHeight_ = 0;  // the release notes' height at their width
  Gtk::Box layout_{Gtk::Orientation::VERTICAL, 16};
  Gtk::ScrolledWindow notesScroller_;
  Gtk::Button ok_{"OK"};
  // The notes, appended a headline or a change at a time: the first
  // screenful at once, the rest a frame each.
  std::vector<ReleaseNote> notes_;
  std::size_t nextVersion_ = 0;  // the next headline's version
  std::size_t nextChange_ = 0;   // the next change of the version open
  Gtk::Box* openVersion_ = nullptr;
};
