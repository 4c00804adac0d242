#pragma once
// One row of a review pane. Diff lines, hunk gaps, file headers, notes,
// headings and spacers draw themselves with Pango layouts in snapshot (a
// pane may hold 200,000 of them, so no labels or boxes per line); the Show
// button, comment boxes and the editor are widgets of their own that the row
// holds as its one child. A line row's gutter takes presses, drags and
// releases (and Enter) and reports its frame in pane content coordinates on
// every allocation. The same widget serves as the pinned header copy and the
// wide layout's header, unbound from any list. Main thread only.

#include "Views/review/ReviewRowContext.h"
#include "Views/review/ReviewRowGutter.h"
#include "Views/review/ReviewRowList.h"
#include "Views/review/ReviewRowPainter.h"
#include "Views/review/ReviewRowSizes.h"
#include "Views/review/ReviewRowText.h"
#include "base/ScopedConnection.h"

#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

class ReviewRowWidget : public Gtk::Widget {
 public:
  /// `interactive`: line rows pick lines and headers fold on click.
  ReviewRowWidget(ReviewRowContext& context, bool interactive);
  ~ReviewRowWidget() override;

  void bind(const Glib::RefPtr<ReviewRowItem>& item);
  void unbind();
  /// The row is a list view's row: it names the row widget that holds it.
  void setListed() { listed_ = true; }
  const Glib::RefPtr<ReviewRowItem>& item() const { return item_; }
  /// Drawn again (the pick changed).
  void redraw() { queue_draw(); }
  /// Laid out again in the context's new fonts.
  void restyle();

  /// Whether the row shows a diff line.
  bool showsLine() const { return item_ && kind() == Kind::line; }
  /// Whether the row shows a diff line and `x` lies in its gutter.
  bool inGutter(double x) const { return showsLine() && x < 2 * gutter(); }

  /// What a gap, header, note or heading row draws; for tests.
  std::string shownText() const;
  /// Where that text is laid out, as drawn; for tests.
  const Glib::RefPtr<Pango::Layout>& shownLayout() const { return text_.main(); }
  /// A line row's new number as drawn (empty for a removed line).
  std::string shownNewNumber() const { return text_.newSide()->get_text(); }
  /// The height a line row's text takes at its width now; for tests.
  int textHeight() const;
  /// The tooltip at `x`: a line's gutter help over its gutter; a header's
  /// comment count over its badge, else its path; "" elsewhere.
  std::string tooltipAt(double x, bool keyboard = false) const;
  /// Where a header draws its comment badge, from its left edge: empty
  /// without one. For tests.
  std::pair<double, double> badgeSpan() const;

  /// Runs after a click on a header folded or unfolded its file, with the
  /// file's path.
  std::function<void(const std::string&)> onFolded;

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  using Kind = ReviewRow::Kind;

  Kind kind() const { return item_ ? item_->row.kind : Kind::spacer; }
  const DiffLine* line() const;
  double gutter() const;
  double textX() const { return ReviewRowPainter::textX(gutter()); }
  ReviewRowPainter painter() const;
  std::int64_t comments() const { return item_->row.number.value_or(0); }

  /// The bound item now shows other line numbers.
  void renumbered();
  /// After showing other content: a new size if it needs one, else only a
  /// new allocation.
  void updateSize();
  /// The drawn content's height at `width`, laid out at most once per
  /// width: the list measures every row it keeps on each frame.
  int heightFor(int width) const;
  int layoutHeight(int width) const;
  int acrossSize() const;
  void makeChild();
  void dropChild();
  /// Whether the child is the row's now (the lent editor may have moved on).
  bool holdsChild() const { return child_ != nullptr && child_->get_parent() == this; }
  void reportFrame();
  /// The name a screen reader gives the row, by its kind.
  void updateAccessibleLabel();
  void onHeaderClicked();

  ReviewRowContext& context_;
  bool interactive_;
  bool listed_ = false;
  Glib::RefPtr<ReviewRowItem> item_;
  // Laid out at the widths GTK measures, in calls GTK makes const.
  mutable ReviewRowText text_;
  mutable ReviewRowSizes sizes_;
  bool pointerCursor_ = false;
  Gtk::Widget* child_ = nullptr;  // Show button, box or the lent editor
  bool childIsEditor_ = false;
  std::optional<ReviewRowGutter> gutterInput_;  // interactive rows only
  std::optional<RowRef> reported_;
  ScopedConnection refreshed_;
};
