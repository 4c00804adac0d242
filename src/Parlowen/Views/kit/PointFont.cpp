#include "Views/kit/PointFont.h"

#include <cmath>

namespace PointFont {
namespace {

void setPoints(Pango::FontDescription& font, double points) {
  font.set_absolute_size(std::round(points * PANGO_SCALE));
}

}  // namespace

Pango::FontDescription monospaced(double points) {
  // The fontconfig alias the desktop points at its monospaced font, as the
  // style sheet's "monospace" is.
  Pango::FontDescription font("Monospace");
  font.set_weight(Pango::Weight::NORMAL);
  setPoints(font, points);
  return font;
}

Pango::FontDescription system(double points, Pango::Weight weight) {
  Pango::FontDescription font;
  font.set_weight(weight);
  setPoints(font, points);
  return font;
}

}  // namespace PointFont
