#pragma once
// Tooltips for widgets made in numbers, where GTK's own way is costly.
//
// setText: set without asking the display where the pointer is. GTK looks
// the pointer up (a round trip to the X server) each time a shown widget's
// tooltip changes, in case the tooltip is open; the session list sets
// several per row, and with hundreds of rows those round trips took much of
// the time before the first frame. A widget that is not on screen cannot be
// under the pointer, so for it the look-up is skipped.
//
// whenShown: nothing is set until the tooltip is about to show.
// Main thread only.

#include <gtkmm/widget.h>

#include <functional>
#include <string>

namespace Tooltips {

/// Sets `widget`'s tooltip text ("" removes it), as set_tooltip_text does.
void setText(Gtk::Widget& widget, const Glib::ustring& text);

/// What a tooltip holds: any text, or a path, shown in DisplayText's path
/// form so its parts keep their order.
enum class Holds { text, path };

/// `widget`'s tooltip is `text()`, worked out only when the tooltip is about
/// to show (none while it gives ""): for rows made by the hundred, where
/// setting one up front costs more than the rest of the row.
void whenShown(Gtk::Widget& widget, std::function<std::string()> text, Holds holds = Holds::text);
/// The same for a widget whose parts have tooltips of their own: `text` is
/// given the pointer's x in the widget, and whether the keyboard asked.
void whenShown(Gtk::Widget& widget, std::function<std::string(int x, bool keyboard)> text, Holds holds = Holds::text);

}  // namespace Tooltips
