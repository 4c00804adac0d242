#pragma once
// The app's style sheet, AppStyle.css, built into the program as a resource:
// every style whose values are known before the app runs; and the app's own
// icons beside it, under resourceBase/icons in the hicolor theme's layout,
// which the display's icon theme searches. It is loaded once
// per display at start-up, by the app and by the widget tests alike, so
// both see the same look. Styles made of values known only at run time (a
// palette colour in the current appearance, the text size, a colour the
// user chose) are set through DisplayStyle and WidgetStyle. Main thread only.

namespace AppStyle {

/// Where the app's resources sit. The app makes it its resource base path,
/// so GTK adds its icons folder to the icon theme before the theme is read.
inline constexpr const char* resourceBase = "/parlowen";

/// Registers the resources with GIO; a second call does nothing.
void registerResources();

/// Adds the app's style sheet and icons to the default display; a second call, or one
/// before a display exists, does nothing.
void install();

}  // namespace AppStyle
