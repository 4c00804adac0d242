#pragma once
// The system appearance the app's colours follow: light or dark, each in a
// high-contrast variant, from GTK's settings (the theme name and the dark
// preference). Main thread.

#include "Model/Palette.h"

#include <sigc++/signal.h>

namespace Appearances {

/// The appearance GTK's settings ask for now.
Palette::Appearance current();

/// Emitted when the theme or the dark preference changes.
sigc::signal<void()>& signalChanged();

}  // namespace Appearances
