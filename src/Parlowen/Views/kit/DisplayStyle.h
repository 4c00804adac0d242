#pragma once
// Style sheets that hold for every widget on the display, at application
// priority: what a widget class needs once, whichever instance is made first.
// Main thread only.

#include <string>

namespace DisplayStyle {

/// Adds `css` to the default display once; the same text again adds
/// nothing. Before a display exists it does nothing, so a later call can
/// still add it.
void addOnce(const std::string& css);

}  // namespace DisplayStyle
