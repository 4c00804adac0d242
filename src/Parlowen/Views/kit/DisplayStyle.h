#pragma once
// Style sheets for every widget on the display made of values known only at
// run time: palette colours in the current appearance, the text size. Each
// has a name and one sheet on the default display, at application priority,
// rewritten when its values change; styles known in advance are in the
// app's style sheet (AppStyle). Main thread only.

#include <gdkmm/rgba.h>

#include <string>

namespace DisplayStyle {

/// Sets the display's sheet `name` to `css`, adding the sheet the first
/// time; the same text again restyles nothing. Before a display exists it
/// does nothing, so a later call can still add it.
void set(const std::string& name, const std::string& css);

/// `colour` as a CSS colour, at opacity `alpha`.
std::string colour(const Gdk::RGBA& colour, double alpha = 1);

}  // namespace DisplayStyle
