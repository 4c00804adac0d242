#pragma once
// A line row's gutter as the place to pick lines: a press there, a drag from
// it and the release (Shift extending the pick), or Enter or Space on the
// focused row, become the model's gutter events for the row's line. Made by
// the row it serves, which outlives it; main thread only.

#include "Reviewing/ReviewCommenting.h"
#include "Views/review/ReviewRowContext.h"

#include <gtkmm/gesturedrag.h>

class ReviewRowWidget;

class ReviewRowGutter {
 public:
  /// Adds its gesture and key handler to `row`.
  ReviewRowGutter(ReviewRowWidget& row, ReviewRowContext& context);

  /// The row shows other content: a drag under way ends unheard.
  void cancel() { dragging_ = false; }

 private:
  void onDragBegin(double x, double y);
  void onDragUpdate(double dx, double dy);
  void onDragEnd();
  bool onKey(guint key);
  void send(GutterEvent event);

  ReviewRowWidget& row_;
  ReviewRowContext& context_;
  Glib::RefPtr<Gtk::GestureDrag> drag_;
  bool dragging_ = false;
  double dragStartY_ = 0;
  bool shift_ = false;
};
