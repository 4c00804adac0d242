/*
 * Traces the rectangle as four quarter arcs, clockwise on screen from the top right, which cairo
 * joins with straight sides before the path is closed.
 */
#include "Views/kit/CairoShapes.h"

#include <algorithm>
#include <cmath>

namespace CairoShapes {

void roundedRectangle(const Cairo::RefPtr<Cairo::Context>& cairo, double x, double y, double width, double height,
                      double radius) {
  // For a 40 by 10 box with radius 8, r is 5, so both short ends become semicircles.
  const double r = std::clamp(radius, 0.0, std::min(width, height) / 2);
  cairo->begin_new_sub_path();
  cairo->arc(x + width - r, y + r, r, -M_PI / 2, 0);
  cairo->arc(x + width - r, y + height - r, r, 0, M_PI / 2);
  cairo->arc(x + r, y + height - r, r, M_PI / 2, M_PI);
  cairo->arc(x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo->close_path();
}

}  // namespace CairoShapes
