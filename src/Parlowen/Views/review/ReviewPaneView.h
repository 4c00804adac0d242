#pragma once
// One scrolling pane of rows (the wide layout's file, or the narrow
// layout's every file): a Gtk::ListView over the pane's ReviewRowList, with
// row widgets made for the rows on screen only. Keeps the frames of its line
// rows in content coordinates and can bring a file's header to the top.
// Owner: ReviewView. Main thread only.

#include "Views/review/ReviewRowContext.h"
#include "Views/review/ReviewRowList.h"
#include "Views/review/ReviewRowWidget.h"

#include <gtkmm/listview.h>
#include <gtkmm/scrolledwindow.h>

#include <vector>

class ReviewPaneView : public Gtk::ScrolledWindow {
 public:
  explicit ReviewPaneView(ReviewRowContext& context);
  ~ReviewPaneView() override;

  Gtk::ListView& list() { return list_; }
  const Glib::RefPtr<ReviewRowList>& rows() const { return rows_; }
  void setRows(ReviewRows rows, bool all);

  /// `widget`'s y as a position in the pane's content.
  double contentY(Gtk::Widget& widget, double y);
  /// The row widgets on screen now, top to bottom.
  std::vector<ReviewRowWidget*> shownRows();
  /// The path of the file whose section is under the top edge; none over
  /// the vanished files' block.
  std::optional<std::string> topFile();
  /// Scrolls so the header of `path` is at the top.
  void scrollToHeader(const std::string& path);
  void scrollToTop();
  void redrawLines();
  /// Lays every row out again after a font change.
  void restyle();

 private:
  bool placeHeader(const std::string& path, int attempt);
  void stopPendingScroll();

  ReviewRowContext& context_;
  Glib::RefPtr<ReviewRowList> rows_;
  Gtk::ListView list_;
  guint pendingScroll_ = 0;  // a tick callback of list_
};
