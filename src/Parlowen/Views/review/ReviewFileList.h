#pragma once
// The wide layout's file list: a folder row (not selectable) before each
// folder's files, and per file its name, comment badge, counts and read
// tick. The shown file is always the selected row; choosing a row shows
// that file. The list holds a row widget for each of a few hundred entries
// around the visible ones, and making one costs far more than filling it: a
// refresh that finds the same folders and files refills the rows it has
// instead of replacing the entries. Main thread only.

#include "Views/kit/LandingScroller.h"
#include "Views/review/ReviewFileRow.h"
#include "base/ScopedConnection.h"

#include <giomm/liststore.h>
#include <gtkmm/listitem.h>
#include <gtkmm/listview.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/singleselection.h>

#include <memory>
#include <set>

class ReviewFileEntry : public Glib::Object {
 public:
  static Glib::RefPtr<ReviewFileEntry> create(std::string folder, std::optional<std::size_t> file, std::string path);
  std::string folder;               // folder rows: the folder's name
  std::optional<std::size_t> file;  // file rows: index into the diff's files
  std::string path;                 // file rows: the file's path

 protected:
  ReviewFileEntry();
};

class ReviewFileList : public LandingScroller {
 public:
  explicit ReviewFileList(ReviewRowContext& context);

  void refresh();
  /// Its rows measured and drawn again in the list's font and the context's
  /// colours now.
  void restyle();
  Gtk::ListView& list() { return list_; }
  /// The position of the selected row.
  guint selectedPosition() const { return selection_->get_selected(); }

 private:
  void focusSelected();
  /// Puts the keyboard on the selected row; false when it has no widget.
  bool focusSelectedRow();
  void bindRow(const Glib::RefPtr<Gtk::ListItem>& item);
  void fill(Gtk::ListItem& item);
  void onSelected();
  /// Whether the entries are these folders and files, in this order.
  bool lists(const std::vector<ReviewFolder>& folders) const;

  ReviewRowContext& context_;
  ReviewModel& model_;
  Glib::RefPtr<Gio::ListStore<ReviewFileEntry>> entries_;
  Glib::RefPtr<Gtk::SingleSelection> selection_;
  std::unique_ptr<ReviewFileRowTexts> texts_;  // before the list: its rows hold it
  Gtk::ListView list_;
  std::set<Gtk::ListItem*> bound_;  // items with a row, between bind and unbind
  bool updating_ = false;
};
