#pragma once
// The palette's colours as GTK colours, for the current appearance, and the
// small colour swatch of a project colour. Main thread only.

#include "Model/Palette.h"

#include <gdkmm/rgba.h>
#include <gdkmm/texture.h>

namespace PaletteColors {

Gdk::RGBA rgba(Palette::Rgb colour);
/// A project colour; any index, taken modulo twelve (negative ones wrap).
Gdk::RGBA project(std::int64_t index);
/// A status colour in the system's appearance now.
Gdk::RGBA status(const Palette::StatusColor& colour);
Gdk::RGBA status(const Palette::StatusColor& colour, Palette::Appearance appearance);

/// A 12 by 12 point image of the project colour at `index`: a filled circle
/// on a clear ground, drawn at `scaleFactor` pixels per point. Usable as a
/// menu entry's icon.
Glib::RefPtr<Gdk::Texture> swatch(std::int64_t index, int scaleFactor = 1);

}  // namespace PaletteColors
