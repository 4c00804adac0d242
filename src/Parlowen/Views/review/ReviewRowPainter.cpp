/*
 * Draws a review row's kinds into a GTK snapshot, from the texts held by ReviewRowText in the
 * colours of ReviewRowStyle. A line row paints its background, then its numbers and text either as
 * glyph runs from MonoGlyphs, when the text fits plainly on one line, or as Pango layouts. In both
 * cases the two gutter numbers end 4 px before their column's edge. A gap row gets a zigzag band
 * with a centred label. A header is laid out by headerPlaces, which sets counts and badge from the
 * right and gives the title what is left.
 */
#include "Views/review/ReviewRowPainter.h"

#include "Views/kit/SnapshotText.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Horizontal length of one zigzag tooth; each tooth peaks at half of it, 6 px in.
constexpr double zigzagStep = 12;

void fill(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const Gdk::RGBA& colour, double x, double y, double w,
          double h) {
  graphene_rect_t rect =
      GRAPHENE_RECT_INIT(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h));
  snapshot->append_color(colour, &rect);
}

Gdk::RGBA withAlpha(Gdk::RGBA colour, double alpha) {
  // Scales the colour's own alpha instead of replacing it: an accent at 0.8 alpha times 0.3 gives
  // 0.24.
  colour.set_alpha(colour.get_alpha() * alpha);
  return colour;
}

int pixelWidth(const Glib::RefPtr<Pango::Layout>& layout) {
  int w = 0;
  int h = 0;
  layout->get_pixel_size(w, h);
  return w;
}

/// Traces the gap's edge along `points` from its first.
void trace(const Cairo::RefPtr<Cairo::Context>& cairo, const std::vector<std::pair<double, double>>& points) {
  cairo->move_to(points.front().first, points.front().second);
  for (const auto& [x, y] : points) cairo->line_to(x, y);
}

}  // namespace

ReviewRowPainter::ReviewRowPainter(const ReviewRowStyle& style, ReviewRowText& text, double gutter, bool interactive)
    : style_(style), text_(text), gutter_(gutter), interactive_(interactive) {}

int ReviewRowPainter::pixelHeight(const Glib::RefPtr<Pango::Layout>& layout) {
  int w = 0;
  int h = 0;
  layout->get_pixel_size(w, h);
  return h;
}

int ReviewRowPainter::textLayoutWidth(int width, double gutter) {
  // The text wraps at what is left right of the gutters, at least 1 px, in Pango units: a 400 px
  // row with a 40 px gutter gives (400 − 86) × 1024 = 321536.
  return static_cast<int>(std::max(1.0, width - textX(gutter)) * PANGO_SCALE);
}

bool ReviewRowPainter::plainAt(int width) const { return text_.plainIn(textLayoutWidth(width, gutter_), style_); }

void ReviewRowPainter::drawLine(const Glib::RefPtr<Gtk::Snapshot>& snapshot, int width, int height,
                                const DiffLine& line, bool picked) {
  // A picked line shows the accent at 30% over the whole row in place of its added or removed
  // colour; an unpicked context line gets no background.
  if (interactive_ && picked) {
    fill(snapshot, withAlpha(style_.accent, 0.3), 0, 0, width, height);
  } else if (line.kind == DiffLine::Kind::added) {
    fill(snapshot, style_.addedBackground, 0, 0, width, height);
  } else if (line.kind == DiffLine::Kind::removed) {
    fill(snapshot, style_.removedBackground, 0, 0, width, height);
  }
  // The plain path draws glyph runs and skips the Pango layouts below.
  if (plainAt(width)) {
    drawPlainLine(snapshot, line);
    return;
  }
  // Numbers end 4 px before each gutter column's edge.
  const double g = gutter_;
  // Right-aligns each number: with a gutter of 40, a 20 px old number starts at 16 and a 20 px new
  // number at 56, ending 4 px before 80.
  SnapshotText::drawAt(snapshot, text_.oldSide(), style_.secondary, g - 4 - pixelWidth(text_.oldSide()), 0);
  SnapshotText::drawAt(snapshot, text_.newSide(), style_.secondary, 2 * g - 4 - pixelWidth(text_.newSide()), 0);
  SnapshotText::drawAt(snapshot, text_.main(), style_.text, textX(g), 0);
}

void ReviewRowPainter::drawPlainLine(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const DiffLine& line) {
  // Reached only from drawLine after plainAt said the line draws plain.
  const MonoGlyphs& glyphs = *style_.glyphs;
  const ReviewRowText::PlainRuns& runs = text_.plainRuns(glyphs, line);
  // Numbers end where drawLine ends them.
  const double g = gutter_;
  const auto width = [&](const MonoGlyphs::Glyphs& run) {
    // A run's width is its glyph count times the fixed advance, in pixels: 3 glyphs at an advance
    // of 8192 give 24 px.
    return static_cast<double>(run->num_glyphs) * glyphs.advance() / PANGO_SCALE;
  };
  glyphs.draw(snapshot, *runs.oldNumber, style_.secondary, g - 4 - width(runs.oldNumber), 0);
  glyphs.draw(snapshot, *runs.newNumber, style_.secondary, 2 * g - 4 - width(runs.newNumber), 0);
  glyphs.draw(snapshot, *runs.text, style_.text, textX(g), 0);
}

void ReviewRowPainter::drawGap(const Glib::RefPtr<Gtk::Snapshot>& snapshot, int width, int height) {
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  auto cairo = snapshot->append_cairo(&bounds);
  std::vector<std::pair<double, double>> top;
  std::vector<std::pair<double, double>> bottom;
  // Teeth run past the right edge so the band never stops short: a 30 px row gets teeth at x = 0,
  // 12, 24 and 36.
  for (double x = 0; x <= width + zigzagStep; x += zigzagStep) {
    // The top edge alternates between y 4 and y 0; the bottom mirrors it at height − 4 and height,
    // so the band fills between two sawtooth edges.
    top.emplace_back(x, 4);
    top.emplace_back(x + 6, 0);
    bottom.emplace_back(x, height - 4);
    bottom.emplace_back(x + 6, height);
  }
  if (!top.empty()) {
    trace(cairo, top);
    // The bottom edge is walked backwards so the closed path goes round the band once instead of
    // crossing itself.
    for (auto at = bottom.rbegin(); at != bottom.rend(); ++at) cairo->line_to(at->first, at->second);
    cairo->close_path();
    cairo->set_source_rgba(0.6, 0.6, 0.6, 0.10);
    cairo->fill();
    cairo->set_line_width(1);
    cairo->set_source_rgba(0.65, 0.65, 0.65, 0.30);
    // Each edge is stroked on its own, so no line is drawn down the band's ends.
    for (const auto* points : {&top, &bottom}) {
      trace(cairo, *points);
      cairo->stroke();
    }
  }
  const auto& label = text_.main();
  SnapshotText::drawAt(snapshot, label, style_.secondary, (width - pixelWidth(label)) / 2.0,
                       (height - pixelHeight(label)) / 2.0);
}

void ReviewRowPainter::drawChevron(const Glib::RefPtr<Gtk::Snapshot>& snapshot, int height, bool folded) {
  // Right when folded, down when open.
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(10, 0, 12, static_cast<float>(height));
  auto cairo = snapshot->append_cairo(&bounds);
  const double cy = height / 2.0;
  cairo->set_source_rgba(style_.secondary.get_red(), style_.secondary.get_green(), style_.secondary.get_blue(),
                         style_.secondary.get_alpha());
  cairo->set_line_width(1.5);
  // Folded: a right-pointing arrow 8 px tall; open: a down-pointing one 8 px wide.
  if (folded) {
    cairo->move_to(13, cy - 4);
    cairo->line_to(17, cy);
    cairo->line_to(13, cy + 4);
  } else {
    cairo->move_to(12, cy - 2);
    cairo->line_to(16, cy + 2);
    cairo->line_to(20, cy - 2);
  }
  cairo->stroke();
}

void ReviewRowPainter::drawHeader(const Glib::RefPtr<Gtk::Snapshot>& snapshot, int width, int height, bool folded,
                                  std::int64_t comments) {
  fill(snapshot, style_.headerBackground, 0, 0, width, height);
  fill(snapshot, style_.separator, 0, height - 1, width, 1);
  if (interactive_) drawChevron(snapshot, height, folded);
  const HeaderPlaces places = headerPlaces(width, comments);
  const auto middle = [height](const Glib::RefPtr<Pango::Layout>& layout) {
    return (height - pixelHeight(layout)) / 2.0;
  };
  SnapshotText::drawAt(snapshot, text_.newSide(), style_.text, places.counts, middle(text_.newSide()));
  // headerPlaces moves the badge left of the counts only when there are comments; otherwise the
  // two are equal and no badge is drawn.
  if (places.badge < places.counts) {
    SnapshotText::drawAt(snapshot, text_.badge(), style_.draft, places.badge, middle(text_.badge()));
  }
  const auto& title = text_.main();
  // The title's width is set on every draw, as its room changes with the row's width and the
  // widths of counts, badge and tag.
  title->set_width(static_cast<int>(places.titleRoom * PANGO_SCALE));
  SnapshotText::drawAt(snapshot, title, style_.text, places.title, middle(title));
  const auto& tag = text_.oldSide();
  if (pixelWidth(tag) > 0) {
    // The tag follows the title's drawn width with a 6 px gap.
    SnapshotText::drawAt(snapshot, tag, style_.secondary, places.title + pixelWidth(title) + 6, middle(tag));
  }
}

void ReviewRowPainter::drawAside(const Glib::RefPtr<Gtk::Snapshot>& snapshot, double inset) {
  SnapshotText::drawAt(snapshot, text_.main(), style_.secondary, inset, inset);
}

ReviewRowPainter::HeaderPlaces ReviewRowPainter::headerPlaces(int width, std::int64_t comments) const {
  HeaderPlaces places;
  // Interactive rows start the title after the chevron, at 28; others at 10.
  places.title = interactive_ ? 28 : 10;
  places.counts = width - 10 - pixelWidth(text_.newSide());
  places.badge = places.counts;
  // Example: width 500, counts 60 px wide → counts at 430; badge 20 px → badge at 404; tag 30 px,
  // interactive → titleRoom = 404 − 8 − 28 − 36 = 332.
  if (comments > 0) places.badge = places.counts - 6 - pixelWidth(text_.badge());
  const int tagWidth = pixelWidth(text_.oldSide());
  // The title keeps at least 20 px even when less room is left.
  places.titleRoom = std::max(20.0, places.badge - 8 - places.title - (tagWidth > 0 ? tagWidth + 6 : 0));
  return places;
}
