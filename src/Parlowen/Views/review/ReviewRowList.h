#pragma once
// A review pane's rows as a list model for Gtk::ListView. It makes an item
// only when the list asks for one; each item is a copy of its row (the row,
// its extra, and the shared diff its line points into). Replacing the rows
// emits items-changed for each changed range alone, so the rows on screen
// keep their place and rows far from a change are not redone; the items the
// list keeps outside those ranges show the same as before, and are refreshed
// to their new position and diff, so a gesture on them names the right hunk
// and line. Main thread only.

#include "Reviewing/ReviewRows.h"

#include <giomm/listmodel.h>
#include <glibmm/object.h>

#include <set>

class ReviewRowList;

/// One row as the list holds it.
class ReviewRowItem : public Glib::Object {
 public:
  static Glib::RefPtr<ReviewRowItem> create(const ReviewRows& rows, std::size_t index);
  /// Line `index` of a comment box's comment (or of the draft), drawn
  /// inside the box with `digits` gutter digits.
  static Glib::RefPtr<ReviewRowItem> boxLine(const RowExtra& extra, std::size_t index, int digits);

  ReviewRow row;
  RowExtra extra;
  SharedDiff diff;
  /// The list moved this item onto a row that shows differently (a line's
  /// numbers): a widget bound to it lays it out again.
  sigc::signal<void()> refreshed;

  ~ReviewRowItem() override;

  const DiffFile* file() const { return row.file == ReviewRow::noFile || !diff ? nullptr : &diff->files[row.file]; }
  std::string path() const;

 protected:
  ReviewRowItem();

 private:
  friend class ReviewRowList;
  ReviewRowList* owner_ = nullptr;  // while the list tracks this item
  std::size_t index_ = 0;
};

// The interface comes first: it must be added before the class is set up.
class ReviewRowList : public Gio::ListModel, public Glib::Object {
 public:
  static Glib::RefPtr<ReviewRowList> create();
  ~ReviewRowList() override;

  const ReviewRows& rows() const { return rows_; }
  /// Takes `rows` and tells the list what changed. `all` replaces every
  /// row (another file, another font size).
  void replace(ReviewRows rows, bool all = false);

 protected:
  ReviewRowList();

  GType get_item_type_vfunc() override;
  guint get_n_items_vfunc() override;
  gpointer get_item_vfunc(guint position) override;

 private:
  friend class ReviewRowItem;
  void forget(ReviewRowItem* item) { live_.erase(item); }
  /// Items past `change` move with it; those inside it are the list's to drop.
  void move(const ReviewRows::Change& change);
  /// Kept items take their new rows.
  void refresh();

  ReviewRows rows_;
  // While a replace tells its ranges one at a time: the old rows, the count
  // of leading rows already new, and where in the old rows the rest begins.
  const ReviewRows* old_ = nullptr;
  std::size_t told_ = 0;
  std::size_t oldFrom_ = 0;
  std::set<ReviewRowItem*> live_;  // items the list holds now
};
