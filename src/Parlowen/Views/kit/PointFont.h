#pragma once
// Fonts of a size in points, where a point is the logical pixel that the
// app's style sheet sizes interface text in ("font-size: 13px"): text drawn
// by hand (the terminal, the review's rows) and text styled by CSS then
// come out the same size for the same number. Pango's own points are
// 1/72 inch, a third larger at 96 dpi, and are never used for a size.

#include <pangomm/fontdescription.h>

namespace PointFont {

/// The system's monospaced font of `points` points, regular weight.
Pango::FontDescription monospaced(double points);
/// The system's interface font (the family the widget's context gives)
/// of `points` points and `weight`.
Pango::FontDescription system(double points, Pango::Weight weight = Pango::Weight::NORMAL);

}  // namespace PointFont
