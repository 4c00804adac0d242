#pragma once
// How a review row draws what it shows into its snapshot: a diff line with
// its gutter numbers and background, a hunk gap's torn edges, a file
// header's chevron, title, tag, counts and badge, and a note or heading.
// Made for one drawing or one question about where a header's parts go;
// holds the row's texts and style by reference. Main thread only.

#include "Views/review/ReviewRowText.h"

#include <gtkmm/snapshot.h>

#include <cstdint>

class ReviewRowPainter {
 public:
  /// `gutter`: one gutter column's width. `interactive`: the row picks
  /// lines and folds its file, so it shows the pick and the chevron.
  ReviewRowPainter(const ReviewRowStyle& style, ReviewRowText& text, double gutter, bool interactive);

  /// Where a line's text starts, after its two gutter columns.
  static double textX(double gutter) { return 2 * gutter + 6; }
  /// The width a line's text wraps at in a row `width` wide, in Pango units.
  static int textLayoutWidth(int width, double gutter);

  /// `layout`'s height in pixels as laid out now.
  static int pixelHeight(const Glib::RefPtr<Pango::Layout>& layout);

  /// Whether the line's text draws from glyphs on one line at `width`.
  bool plainAt(int width) const;

  void drawLine(const Glib::RefPtr<Gtk::Snapshot>& snapshot, int width, int height, const DiffLine& line, bool picked);
  void drawGap(const Glib::RefPtr<Gtk::Snapshot>& snapshot, int width, int height);
  void drawHeader(const Glib::RefPtr<Gtk::Snapshot>& snapshot, int width, int height, bool folded,
                  std::int64_t comments);
  /// A note's or heading's text, `inset` from the top left corner.
  void drawAside(const Glib::RefPtr<Gtk::Snapshot>& snapshot, double inset);

  /// Where a header's parts go at `width`: its counts and its badge from
  /// the right, the title in what is left.
  struct HeaderPlaces {
    double counts = 0;
    double badge = 0;  // the badge's left; its right is `counts` - 6
    double title = 0;
    double titleRoom = 0;
  };
  HeaderPlaces headerPlaces(int width, std::int64_t comments) const;

 private:
  void drawPlainLine(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const DiffLine& line);
  void drawChevron(const Glib::RefPtr<Gtk::Snapshot>& snapshot, int height, bool folded);

  const ReviewRowStyle& style_;
  ReviewRowText& text_;
  double gutter_;
  bool interactive_;
};
