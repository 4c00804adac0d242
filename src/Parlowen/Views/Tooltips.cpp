#include "Views/Tooltips.h"

namespace Tooltips {

void setText(Gtk::Widget& widget, const Glib::ustring& text) {
  if (widget.get_mapped() || !widget.get_visible()) {
    widget.set_tooltip_text(text);
    return;
  }
  // GTK looks the pointer up only for a visible widget; an unmapped one is
  // hidden for the moment the text changes.
  widget.set_visible(false);
  widget.set_tooltip_text(text);
  widget.set_visible(true);
}

}  // namespace Tooltips
