#pragma once
// One scrolling pane of rows (the wide layout's file, or the narrow
// layout's every file): a Gtk::ListView over the pane's ReviewRowList, with
// row widgets made for the rows on screen only. Keeps the frames of its line
// rows in content coordinates and can bring a file's header to the top.
// The lines are one stop for the keyboard: Tab and Shift+Tab come onto a
// line on screen and leave the lines at once; the arrows move among them.
// Owner: ReviewView. Main thread only.

#include "Views/review/ReviewRowContext.h"
#include "Views/review/ReviewRowList.h"
#include "Views/review/ReviewRowWidget.h"
#include "base/ScopedConnection.h"

#include <gtkmm/listview.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <vector>

class ReviewPaneView : public Gtk::ScrolledWindow {
 public:
  explicit ReviewPaneView(ReviewRowContext& context);
  ~ReviewPaneView() override;

  Gtk::ListView& list() { return list_; }
  const Glib::RefPtr<ReviewRowList>& rows() const { return rows_; }
  void setRows(ReviewRows rows, bool all);
  /// Shows `rows` from their top, as a file of its own.
  void startOver(ReviewRows rows);

  /// `widget`'s y as a position in the pane's content.
  double contentY(Gtk::Widget& widget, double y);
  /// The row widgets on screen now, top to bottom.
  std::vector<ReviewRowWidget*> shownRows();
  /// The path of the file whose section is under the top edge; none over
  /// the vanished files' block.
  std::optional<std::string> topFile();
  /// Scrolls so the header of `path` is at the top.
  void scrollToHeader(const std::string& path);
  /// Scrolls as little as it takes to show the comment editor's row whole
  /// (its top, when it is taller than the pane).
  void revealEditor();
  void scrollToTop();
  void redrawLines();
  /// Lays every row out again after a font change.
  void restyle();

 private:
  void keepLinesOneStop();
  bool leaveLines(guint key, Gdk::ModifierType state);
  void focusShownLine();
  /// Which shown row to move: its row and its file's path.
  using RowTest = std::function<bool(const ReviewRow&, const std::string&)>;
  enum class Place { top, inSight };
  /// Scrolls to the row at `index`, then, frame by frame until it holds,
  /// moves the row `isRow` finds to `place`.
  void bringIntoView(std::size_t index, RowTest isRow, Place place);
  bool placeRow(std::size_t index, const RowTest& isRow, Place place, int attempt);
  void scrollToItem(std::size_t index);
  void stopPendingScroll();

  ReviewRowContext& context_;
  Glib::RefPtr<ReviewRowList> rows_;
  Gtk::ListView list_;
  guint pendingScroll_ = 0;  // a tick callback of list_
  ScopedConnection ontoLine_;
};
