// Test label: ui
#include "Views/kit/CairoShapes.h"

#include <cairomm/surface.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Origin, size and corner radius, passed as they are to roundedRectangle.
struct Shape {
  double x, y, width, height, radius;
};

/// The coverage (0 to 255) of each pixel after filling `shape` on a clear
/// 24 by 24 mask.
Cairo::RefPtr<Cairo::ImageSurface> filled(const Shape& shape) {
  // A8 stores one coverage byte per pixel, and a new surface starts fully clear.
  auto surface = Cairo::ImageSurface::create(Cairo::Surface::Format::A8, 24, 24);
  auto cairo = Cairo::Context::create(surface);
  CairoShapes::roundedRectangle(cairo, shape.x, shape.y, shape.width, shape.height, shape.radius);
  cairo->fill();
  // Flushed so that the drawing is in the pixel data before it is read.
  surface->flush();
  return surface;
}

int coverage(const Cairo::RefPtr<Cairo::ImageSurface>& surface, int x, int y) {
  // Rows are `stride` bytes apart, and the stride can exceed the width, so the index is computed
  // from the stride.
  return surface->get_data()[y * surface->get_stride() + x];
}

}  // namespace

TEST(CairoShapes, ARoundedRectangleCoversItsBodyAndLeavesItsCornersClear) {
  struct Case {
    std::string name;
    Shape shape;
    std::vector<std::pair<int, int>> inside;
    std::vector<std::pair<int, int>> outside;
  };
  // The thresholds of 200 and 30 allow for antialiasing. For radius 5, pixel (0,0) has its centre
  // at (0.5,0.5), about 6.4 from the arc centre (5,5), which is outside the radius, so it stays
  // clear.
  const std::vector<Case> cases = {
      {"rounded square",
       {0, 0, 20, 20, 5},
       {{10, 10}, {10, 0}, {0, 10}, {19, 10}},
       {{0, 0}, {19, 0}, {0, 19}, {19, 19}}},
      {"a radius over half the short side makes round ends",
       {0, 0, 20, 10, 50},
       {{10, 5}, {0, 5}, {19, 4}, {10, 0}},
       {{0, 0}, {19, 9}, {20, 5}, {10, 10}}},
      {"no radius keeps sharp corners, at any origin",
       {4, 6, 8, 8, 0},
       {{4, 6}, {11, 6}, {4, 13}, {11, 13}},
       {{3, 6}, {4, 5}, {12, 13}, {11, 14}}},
      {"a negative radius is no radius", {4, 6, 8, 8, -3}, {{4, 6}, {11, 13}}, {{3, 6}, {12, 13}}},
  };
  for (const Case& c : cases) {
    const auto surface = filled(c.shape);
    for (const auto& [x, y] : c.inside) EXPECT_GT(coverage(surface, x, y), 200) << c.name << " at " << x << "," << y;
    for (const auto& [x, y] : c.outside) EXPECT_LT(coverage(surface, x, y), 30) << c.name << " at " << x << "," << y;
  }
}
