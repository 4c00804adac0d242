#pragma once
// A section header of the session list: a status or worktree title, a
// custom group's title (a button that collapses the group and can be
// dragged), the archived section's title (a button that opens it), or New
// Group's. A header that folds takes the keys as a row of the list: Left
// folds it, Right opens it, Return or Space does either. Automatic and
// custom sections carry the hand-sort toggle, shown
// by the pointer, the section's size and whether it is sorted by hand.
// Main thread.

#include "Views/list/ListRow.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

class SectionHeaderRow : public ListRow {
 public:
  enum class Style { plain, group, archived, newGroup };

  explicit SectionHeaderRow(Style style);

  Style style() const { return style_; }

  /// The title; `expanded` turns a group's or the archive's chevron.
  void setTitle(const std::string& title, bool expanded);
  /// The sort toggle's state; hidden for the archive and New Group.
  void setSort(bool byHand, bool sortable);
  void setPointerOver(bool over) override;

  const std::string& title() const { return titleText_; }
  Gtk::Button& titleButton() { return titleButton_; }
  Gtk::Button& sortButton() { return sort_; }
  Gtk::Label& titleLabel() { return label_; }

  /// The title button (group or archive) was clicked.
  std::function<void()> onTitleClick;
  /// The sort toggle was clicked.
  std::function<void()> onSortClick;

 private:
  void showSort();
  bool onKey(guint key, Gdk::ModifierType state);

  Style style_;
  std::string titleText_;
  bool byHand_ = false;
  bool sortable_ = false;
  bool hovering_ = false;
  bool expanded_ = true;
  Gtk::Box box_{Gtk::Orientation::HORIZONTAL, 6};
  Gtk::Button titleButton_;
  Gtk::Box titleBox_{Gtk::Orientation::HORIZONTAL, 4};
  Gtk::Image chevron_;
  Gtk::Label label_;
  Gtk::Button sort_;
};
