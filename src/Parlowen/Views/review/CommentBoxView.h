#pragma once
// A saved comment in its box (its text with Edit and Delete, or the editor
// while it is being edited), optionally above the lines it is about; or the
// open draft's box in a "Line changed" block: its lines, then the editor.
// Built when its row is bound, dropped when it is unbound. Main thread only.

#include "Views/review/ReviewRowContext.h"
#include "Views/review/ReviewRowList.h"

#include <gtkmm/box.h>

class ReviewRowWidget;

class CommentBoxView : public Gtk::Box {
 public:
  CommentBoxView(ReviewRowContext& context, const ReviewRowItem& item);
  ~CommentBoxView() override;

 private:
  /// The lines under a comment, below its location (`path` and where in it).
  void addLines(const std::string& path, const std::string& location, const RowExtra& extra,
                const std::vector<DiffLine>& lines);
  void addText(const ReviewComment& comment);
  void lendEditor();

  ReviewRowContext& context_;
  std::vector<ReviewRowWidget*> lines_;
};
