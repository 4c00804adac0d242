#include "Views/terminal/TerminalUnavailable.h"

#include "Views/kit/TextScale.h"

namespace {

constexpr int widestText = 60;  // characters, before the text wraps

void wrapping(Gtk::Label& label) {
  label.set_wrap(true);
  label.set_max_width_chars(widestText);
  label.set_justify(Gtk::Justification::CENTER);
}

}  // namespace

TerminalUnavailable::TerminalUnavailable(const std::string& why) : Gtk::Box(Gtk::Orientation::VERTICAL, 12) {
  add_css_class("terminal-unavailable");
  set_valign(Gtk::Align::CENTER);
  set_halign(Gtk::Align::CENTER);
  set_hexpand(true);
  set_vexpand(true);
  title_.set_text(std::string(title));
  scaledFont(title_, 17, Pango::Weight::BOLD);
  wrapping(title_);
  append(title_);
  explanation_.set_text(std::string(explanation));
  wrapping(explanation_);
  append(explanation_);
  // The loader's words, to look up or to pass on in a report.
  reason_.set_text(why);
  reason_.set_selectable(true);
  reason_.add_css_class("dim-label");
  wrapping(reason_);
  append(reason_);
}
