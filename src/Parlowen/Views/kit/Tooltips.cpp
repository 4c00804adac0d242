#include "Views/kit/Tooltips.h"

#include <gtkmm/tooltip.h>
#include "Model/DisplayText.h"

namespace Tooltips {

namespace {
// A tooltip may hold a text of several lines (a prompt, a title above a link).
constexpr DisplayText::Options multiLine{.keepTab = false, .keepLineFeed = true};
}  // namespace

void setText(Gtk::Widget& widget, const Glib::ustring& text) {
  const std::string shown = DisplayText::shown(text.raw(), multiLine);
  if (widget.get_mapped() || !widget.get_visible()) {
    widget.set_tooltip_text(shown);
    return;
  }
  // GTK looks the pointer up only for a visible widget; an unmapped one is
  // hidden for the moment the text changes.
  widget.set_visible(false);
  widget.set_tooltip_text(shown);
  widget.set_visible(true);
}

void whenShown(Gtk::Widget& widget, std::function<std::string()> text, Holds holds) {
  whenShown(
      widget, [text = std::move(text)](int, bool) { return text(); }, holds);
}

void whenShown(Gtk::Widget& widget, std::function<std::string(int x, bool keyboard)> text, Holds holds) {
  widget.set_has_tooltip(true);
  DisplayText::Options options = multiLine;
  options.path = holds == Holds::path;
  widget.signal_query_tooltip().connect(
      [text = std::move(text), options](int x, int, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
        const std::string whole = text(x, keyboard);
        if (whole.empty()) return false;
        tooltip->set_text(DisplayText::shown(whole, options));
        return true;
      },
      false);
}

}  // namespace Tooltips
