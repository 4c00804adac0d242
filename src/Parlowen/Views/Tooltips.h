#pragma once
// Tooltips set without asking the display where the pointer is. GTK looks
// the pointer up (a round trip to the X server) each time a shown widget's
// tooltip changes, in case the tooltip is open; the session list sets
// several per row, and with hundreds of rows those round trips took much of
// the time before the first frame. A widget that is not on screen cannot be
// under the pointer, so for it the look-up is skipped. Main thread only.

#include <gtkmm/widget.h>

namespace Tooltips {

/// Sets `widget`'s tooltip text ("" removes it), as set_tooltip_text does.
void setText(Gtk::Widget& widget, const Glib::ustring& text);

}  // namespace Tooltips
