// Times how long the session header's prompt label takes to lay out and draw
// a pasted 1 MB prompt, cut as the header cuts it (2,000 characters), against
// an uncut 64 KB one for scale (a whole megabyte uncut takes minutes). Run
// under tests/support/gui-run (it needs a display):
//   tests/support/gui-run build/bench/header_prompt [megabytes]
#include "Views/window/SessionHeader.h"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/init.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Steady = std::chrono::steady_clock;

// Shows `text` in a label set up as the header's and returns the time until
// the frame that shows it has been drawn.
double layoutMilliseconds(Gtk::Window& window, Gtk::Label& label, const std::string& text) {
  // The second frame tick after the change comes once the frame that laid
  // out and drew it has ended.
  int ticks = 0;
  const auto start = Steady::now();
  label.set_text(text);
  label.set_tooltip_text(text);
  const guint tick = label.add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
    ++ticks;
    return true;
  });
  window.queue_draw();
  auto context = Glib::MainContext::get_default();
  while (ticks < 2) context->iteration(true);
  label.remove_tick_callback(tick);
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

constexpr std::size_t uncutBytes = 64 * 1024;

std::string pastedText(std::size_t bytes) {
  std::string text;
  for (int line = 0; text.size() < bytes; ++line) {
    text += "Please look at line " + std::to_string(line) + " of the log and tell me what went wrong there.\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 1.0;
  gtk_init();
  Gtk::init_gtkmm_internals();
  const std::string prompt = pastedText(static_cast<std::size_t>(megabytes * 1024 * 1024));
  const std::string uncut = pastedText(uncutBytes);
  Gtk::Window window;
  window.set_default_size(900, 200);
  Gtk::Label label;
  label.set_wrap(true);
  label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  label.set_lines(4);
  label.set_ellipsize(Pango::EllipsizeMode::END);
  label.set_selectable(true);
  window.set_child(label);
  window.present();
  layoutMilliseconds(window, label, "warm up");

  const auto cutStart = Steady::now();
  const std::string cut = SessionHeader::clipped(prompt, SessionHeader::promptLimit);
  const double cutting = std::chrono::duration<double, std::milli>(Steady::now() - cutStart).count();
  const double clipped = layoutMilliseconds(window, label, cut);
  layoutMilliseconds(window, label, "between");
  const double whole = layoutMilliseconds(window, label, uncut);
  std::printf("prompt of %.2f MB (%zu bytes)\n", megabytes, prompt.size());
  std::printf("cutting to %zu characters: %.2f ms\n", SessionHeader::promptLimit, cutting);
  std::printf("header label, cut prompt: %.1f ms to the drawn frame\n", clipped);
  std::printf("same label, uncut %zu KB prompt: %.1f ms to the drawn frame\n", uncut.size() / 1024, whole);
  return 0;
}
