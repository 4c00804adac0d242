#pragma once
// Paths the views draw with cairo by hand, where no widget or CSS box fits
// (an icon's shape, a swatch in a tab). Stateless; any thread that owns the
// context.

#include <cairomm/context.h>

namespace CairoShapes {

/// Adds a closed rectangle with corners rounded at `radius` as a new
/// sub-path; the radius is held to half the shorter side, so a large one
/// makes the short ends round.
void roundedRectangle(const Cairo::RefPtr<Cairo::Context>& cairo, double x, double y, double width, double height,
                      double radius);

}  // namespace CairoShapes
