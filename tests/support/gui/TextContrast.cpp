/*
 * Computes the contrast ratio from relative luminance: each channel is linearised, the channels
 * are weighted into one luminance, and the lighter luminance plus 0.05 is divided by the darker
 * plus 0.05. textContrast pairs the label's style colour with the commonest colour in the label's
 * rectangle of a screenshot.
 */
#include "TextContrast.h"

#include "GuiHarness.h"

#include <gtk/gtk.h>

#include <cmath>
#include <map>
#include <tuple>

namespace {

// Linearises one sRGB channel in 0..1; for example, 0.5 gives (0.555 / 1.055)^2.4, about 0.214.
double channel(double value) { return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4); }

double luminance(double red, double green, double blue) {
  return 0.2126 * channel(red) + 0.7152 * channel(green) + 0.0722 * channel(blue);
}

Rgba commonestIn(const Glib::RefPtr<Gdk::Texture>& shot, int left, int top, int width, int height) {
  std::map<std::tuple<int, int, int>, int> counts;
  // Both ranges are clamped to the screenshot, so a box partly outside counts only the pixels
  // inside; a box wholly outside counts nothing and yields black.
  for (int y = std::max(top, 0); y < std::min(top + height, shot->get_height()); ++y) {
    for (int x = std::max(left, 0); x < std::min(left + width, shot->get_width()); ++x) {
      const Rgba pixel = pixelAt(shot, x, y);
      ++counts[{pixel.red, pixel.green, pixel.blue}];
    }
  }
  std::tuple<int, int, int> best{};
  int most = -1;
  for (const auto& [colour, count] : counts) {
    // The strict comparison keeps the first colour in map order among ties, which is the smallest
    // (red, green, blue) tuple.
    if (count > most) {
      most = count;
      best = colour;
    }
  }
  return Rgba{static_cast<std::uint8_t>(std::get<0>(best)), static_cast<std::uint8_t>(std::get<1>(best)),
              static_cast<std::uint8_t>(std::get<2>(best)), 255};
}

}  // namespace

double contrastRatio(double red1, double green1, double blue1, double red2, double green2, double blue2) {
  const double one = luminance(red1, green1, blue1);
  const double two = luminance(red2, green2, blue2);
  // For example, white (luminance 1) on black (luminance 0) gives 1.05 / 0.05 = 21, and two equal
  // colours give 1.
  return (std::max(one, two) + 0.05) / (std::min(one, two) + 0.05);
}

double textContrast(Gtk::Label& label, Gtk::Widget& root, const Glib::RefPtr<Gdk::Texture>& shot) {
  GdkRGBA text{};
  gtk_style_context_get_color(gtk_widget_get_style_context(GTK_WIDGET(label.gobj())), &text);
  double x = 0;
  double y = 0;
  // The box is measured in root's coordinates, as the screenshot is of root; the fractional part
  // is dropped when cast to int.
  label.translate_coordinates(root, 0, 0, x, y);
  const Rgba ground =
      commonestIn(shot, static_cast<int>(x), static_cast<int>(y), label.get_width(), label.get_height());
  // The alpha of the text colour is not used.
  return contrastRatio(text.red, text.green, text.blue, ground.red / 255.0, ground.green / 255.0, ground.blue / 255.0);
}
