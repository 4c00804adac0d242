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
#include "Views/review/ReviewRowList.h"
#include "base/ScopedConnection.h"

#include <gtkmm/gesturedrag.h>
#include <gtkmm/widget.h>
#include <pangomm/layout.h>

#include <array>
#include <functional>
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

  /// What a gap, header, note or heading row draws; for tests.
  std::string shownText() const;
  /// A line row's new number as drawn (empty for a removed line).
  std::string shownNewNumber() const { return new_->get_text(); }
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
  /// The bound item now shows other line numbers.
  void renumbered();

  using Kind = ReviewRow::Kind;

  Kind kind() const { return item_ ? item_->row.kind : Kind::spacer; }
  const DiffLine* line() const;
  double gutter() const;
  double textX() const { return 2 * gutter() + 6; }
  void makeLayouts();
  /// The drawn content's height at `width`, laid out at most once per
  /// width: the list measures every row it keeps on each frame.
  int heightFor(int width) const;
  int layoutHeight(int width) const;
  int acrossSize() const;
  int textLayoutWidth(int width) const;
  /// A line row whose text draws from glyphs on one line at `width`.
  bool plainAt(int width) const;
  void drawPlainLine(const Glib::RefPtr<Gtk::Snapshot>& snapshot);
  /// After showing other content: a new size if it needs one, else only a
  /// new allocation.
  void updateSize();
  /// Before asking for a new size: the sizes GTK held are gone with it.
  void forgetSizes();
  void makeChild();
  void dropChild();
  void reportFrame();

  void drawLine(const Glib::RefPtr<Gtk::Snapshot>& snapshot, int width, int height);
  void drawGap(const Glib::RefPtr<Gtk::Snapshot>& snapshot, int width, int height);
  void drawHeader(const Glib::RefPtr<Gtk::Snapshot>& snapshot, int width, int height);
  /// Where a header's parts go at `width`: its counts and its badge from
  /// the right, the title in what is left.
  struct HeaderPlaces {
    double counts = 0;
    double badge = 0;  // the badge's left; its right is `counts` - 6
    double title = 0;
    double titleRoom = 0;
  };
  HeaderPlaces headerPlaces(int width) const;
  /// The name a screen reader gives the row, by its kind.
  void updateAccessibleLabel();
  void onHeaderClicked();
  void drawText(const Glib::RefPtr<Gtk::Snapshot>& snapshot, int width);

  void onDragBegin(double x, double y);
  void onDragUpdate(double dx, double dy);
  void onDragEnd(double dx, double dy);
  bool onKey(guint key);
  void gutterEvent(GutterEvent event);

  /// What a screen reader says of a row that has no label of its own.
  std::string spokenText() const;

  ReviewRowContext& context_;
  bool interactive_;
  bool listed_ = false;
  Glib::RefPtr<ReviewRowItem> item_;
  Glib::RefPtr<Pango::Layout> main_;   // the line's text, the gap's label, the header's title, a note
  Glib::RefPtr<Pango::Layout> old_;    // line: old number; header: tag
  Glib::RefPtr<Pango::Layout> new_;    // line: new number; header: counts
  Glib::RefPtr<Pango::Layout> badge_;  // header: the comment badge, when it has comments
  // A line row's text in columns when the style's glyphs cover it, else -1;
  // its glyphs and its numbers' are made when first drawn.
  int plainColumns_ = -1;
  std::string plainText_;
  MonoGlyphs::Glyphs textGlyphs_;
  MonoGlyphs::Glyphs oldGlyphs_;
  MonoGlyphs::Glyphs newGlyphs_;
  // The sizes GTK was given since this row last asked for a new size: GTK
  // keeps them, so a row bound to other content of the same sizes (most
  // lines of a jump) needs no new size, and no new size for the window
  // around it. They also spare laying text out again for the same width.
  struct KnownHeight {
    int width = -1;
    int height = 0;
  };
  mutable std::array<KnownHeight, 4> knownHeights_;
  mutable std::size_t knownCount_ = 0;
  mutable std::optional<int> knownAcross_;
  mutable bool sizesUnknown_ = false;  // more widths than kept, or measured empty or through the child
  bool pointerCursor_ = false;
  Gtk::Widget* child_ = nullptr;  // Show button, box or the lent editor
  bool childIsEditor_ = false;
  Glib::RefPtr<Gtk::GestureDrag> drag_;
  bool dragging_ = false;
  double dragStartY_ = 0;
  bool shift_ = false;
  std::optional<RowRef> reported_;
  ScopedConnection refreshed_;
};
