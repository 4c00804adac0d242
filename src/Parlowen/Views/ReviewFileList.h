#pragma once
// The wide layout's file list: a folder row (not selectable) before each
// folder's files, and per file its name, comment badge, counts and read
// tick. The shown file is always the selected row; choosing a row shows
// that file. Rebuilt when the files, their facts, comments or read marks
// change. Main thread only.

#include "Review/ReviewModel.h"
#include "base/ScopedConnection.h"

#include <giomm/liststore.h>
#include <gtkmm/listitem.h>
#include <gtkmm/listview.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/singleselection.h>

class ReviewFileEntry : public Glib::Object {
 public:
  static Glib::RefPtr<ReviewFileEntry> create(std::string folder, std::optional<std::size_t> file);
  std::string folder;               // folder rows: the folder's name
  std::optional<std::size_t> file;  // file rows: index into the diff's files

 protected:
  ReviewFileEntry();
};

class ReviewFileList : public Gtk::ScrolledWindow {
 public:
  explicit ReviewFileList(ReviewModel& model);

  void refresh();
  Gtk::ListView& list() { return list_; }
  /// The position of the selected row.
  guint selectedPosition() const { return selection_->get_selected(); }

 private:
  void bindRow(const Glib::RefPtr<Gtk::ListItem>& item);
  void onSelected();

  ReviewModel& model_;
  Glib::RefPtr<Gio::ListStore<ReviewFileEntry>> entries_;
  Glib::RefPtr<Gtk::SingleSelection> selection_;
  Gtk::ListView list_;
  bool updating_ = false;
};
