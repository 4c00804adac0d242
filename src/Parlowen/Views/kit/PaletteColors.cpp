/*
 * Turns palette colours into opaque Gdk::RGBA values, resolving status colours for an appearance.
 * It also paints a project colour's swatch as a circle on a Cairo image surface and wraps those
 * pixels as a memory texture.
 */
#include "Views/kit/PaletteColors.h"

#include "Views/kit/Appearances.h"

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <gdkmm/memorytexture.h>
#include <glibmm/bytes.h>

#include <algorithm>
#include <cmath>

namespace {

// Side of the swatch in points; at scale factor 2 the image is 24 by 24 pixels.
constexpr int swatchPoints = 12;

}  // namespace

namespace PaletteColors {

Gdk::RGBA rgba(Palette::Rgb colour) {
  Gdk::RGBA result;
  result.set_rgba(colour.red(), colour.green(), colour.blue(), 1.0);
  return result;
}

Gdk::RGBA project(std::int64_t index) { return rgba(Palette::color(index)); }

Gdk::RGBA status(const Palette::StatusColor& colour) { return status(colour, Appearances::current()); }

Gdk::RGBA status(const Palette::StatusColor& colour, Palette::Appearance appearance) {
  return rgba(colour.resolve(appearance));
}

Glib::RefPtr<Gdk::Texture> swatch(std::int64_t index, int scaleFactor) {
  // A scale factor of zero or below counts as one, so the surface is never empty.
  const int side = swatchPoints * std::max(scaleFactor, 1);
  auto surface = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, side, side);
  {
    auto cairo = Cairo::Context::create(surface);
    const Palette::Rgb colour = Palette::color(index);
    cairo->set_source_rgb(colour.red(), colour.green(), colour.blue());
    // A centred circle with a radius of half the side touches each edge, and the corners stay
    // transparent.
    cairo->arc(side / 2.0, side / 2.0, side / 2.0, 0, 2 * M_PI);
    cairo->fill();
  }
  surface->flush();
  const int stride = surface->get_stride();
  // Takes stride times side bytes, row padding included; the stride given to the texture tells it
  // where each row starts.
  auto bytes = Glib::Bytes::create(surface->get_data(), static_cast<gsize>(stride) * side);
  // Cairo's ARGB32 is premultiplied and native-endian: BGRA on little-endian machines.
  const auto format = G_BYTE_ORDER == G_LITTLE_ENDIAN ? Gdk::MemoryTexture::Format::B8G8R8A8_PREMULTIPLIED
                                                      : Gdk::MemoryTexture::Format::A8R8G8B8_PREMULTIPLIED;
  return Gdk::MemoryTexture::create(side, side, format, bytes, stride);
}

}  // namespace PaletteColors
