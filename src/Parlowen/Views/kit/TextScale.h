#pragma once
// The app-wide interface text scale and the fonts that follow it. Windows
// with the CSS class "scaled" (the main and review windows and the sheets)
// follow the scale live, through one CSS provider for the display;
// everywhere else it is 1. Main thread only.

#include <gtkmm/widget.h>
#include <pangomm/fontdescription.h>
#include <sigc++/signal.h>

namespace TextScale {

/// The interface text size in points that makes scale 1.
inline constexpr double normalSize = 13;

/// Sets the app-wide text size: `interfaceTextSize` points, within 11 to 20
/// (anything else, or not a number, as the nearest bound or 13). Windows
/// with the class "scaled" redraw at once.
void set(double interfaceTextSize);
/// The app-wide scale: the interface text size over 13.
double current();
/// The scale that applies to `widget`: current() inside a "scaled" window,
/// else 1.
double of(const Gtk::Widget& widget);
/// Emitted after the scale changed.
sigc::signal<void()>& signalChanged();

}  // namespace TextScale

enum class FontDesign { standard, monospaced };

/// Gives `widget` (and the text inside it) the system font at `size` points
/// times its window's text scale, with `weight` and `design`.
void scaledFont(Gtk::Widget& widget, double size, Pango::Weight weight = Pango::Weight::NORMAL,
                FontDesign design = FontDesign::standard);
/// Gives `widget` the system font at `size` points whatever its window's
/// text scale: a text style of the desktop's own (a sheet's title).
void fixedFont(Gtk::Widget& widget, double size, Pango::Weight weight = Pango::Weight::NORMAL,
               FontDesign design = FontDesign::standard);
