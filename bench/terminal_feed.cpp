// Terminal output through TerminalView against a bare VteTerminal, at
// 120x40, in one run (needs a display: run it under tests/support/gui-run):
//  1. 64 MiB of agent-like output (colours, cursor moves, box drawing, wide
//     lines) in 64 KiB pieces, one piece per main-loop turn, as host output
//     arrives; timed to the answer of a query fed last;
//  2. 20 terminals (one on screen) each given a 2 MiB replay at once, timed
//     to the last held-back answer, with the longest main-loop gap meanwhile.
//   tests/support/gui-run build/bench/terminal_feed [MiB [rounds]]
#include "BenchSupport.h"
#include "Views/terminal/TerminalView.h"

#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>
#include <vte/vte.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t pieceSize = 64 * 1024;
constexpr std::string_view query = "\x1b[c";

// Output shaped like the agent's interface: styled text, a spinner line
// redrawn in place, boxes, and long wrapped lines.
std::string agentLikeOutput(std::size_t size) {
  const std::vector<std::string> lines{
      "\x1b[38;5;174m⏺\x1b[0m I'll look at the failing test first, then fix the parser.\r\n",
      "\x1b[2m  ⎿  Read src/parser.cpp (212 lines)\x1b[0m\r\n",
      "\x1b[1;32m+\x1b[0m    if (state_ == State::escape && byte == '[') return startSequence();\r\n",
      "\x1b[1;31m-\x1b[0m    if (byte == '[') startSequence();\r\n",
      "╭────────────────────────────────────────────────────────────────────────╮\r\n",
      "│ \x1b[1m>\x1b[0m add a test for the split sequence                                    │\r\n",
      "╰────────────────────────────────────────────────────────────────────────╯\r\n",
      "\x1b[2K\r\x1b[38;5;209m✻ Thinking…\x1b[0m \x1b[2m(12s · ↓ 1.2k tokens · esc to interrupt)\x1b[0m",
      "\x1b[2K\r\x1b[3A\x1b[2K\x1b[1B\x1b[2K\x1b[1B\x1b[2K\x1b[1B",
      std::string(230, 'x') + " a long line that wraps twice at 120 columns\r\n",
  };
  std::string text;
  text.reserve(size + 512);
  for (std::size_t i = 0; text.size() < size; ++i) text += lines[i % lines.size()];
  text.resize(size);
  return text;
}

// Runs the default main loop until `done()`, noting the longest gap between
// turns of a 1 ms timer.
struct LoopWatch {
  double longestGapMs = 0;
  void run(const std::function<bool()>& done) {
    auto context = Glib::MainContext::get_default();
    Clock::time_point last = Clock::now();
    auto tick = Glib::signal_timeout().connect(
        [&] {
          const Clock::time_point now = Clock::now();
          longestGapMs = std::max(longestGapMs, std::chrono::duration<double, std::milli>(now - last).count());
          last = now;
          return true;
        },
        1);
    while (!done()) context->iteration(true);
    tick.disconnect();
  }
};

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct BareTerminal {
  BareTerminal() : terminal(VTE_TERMINAL(vte_terminal_new())) {
    g_object_ref_sink(terminal);
    vte_terminal_set_size(terminal, 120, 40);
    vte_terminal_set_scrollback_lines(terminal, 1000);
    g_signal_connect(terminal, "commit", G_CALLBACK(+[](VteTerminal*, const char*, guint, gpointer answered) {
                       ++*static_cast<int*>(answered);
                     }),
                     &answers);
  }
  ~BareTerminal() { g_object_unref(terminal); }
  void feed(std::string_view bytes) { vte_terminal_feed(terminal, bytes.data(), static_cast<gssize>(bytes.size())); }
  Gtk::Widget& widget() { return *Glib::wrap(GTK_WIDGET(terminal)); }

  VteTerminal* terminal;
  int answers = 0;
};

// Feeds `output` piece by piece, one piece per main-loop turn, then the query.
double streamThrough(const std::function<void(std::string_view)>& feed, const std::function<bool()>& answered,
                     const std::string& output) {
  std::size_t at = 0;
  const Clock::time_point start = Clock::now();
  auto pump = Glib::signal_idle().connect([&] {
    const std::size_t size = std::min(pieceSize, output.size() - at);
    feed(std::string_view(output).substr(at, size));
    at += size;
    if (at < output.size()) return true;
    feed(query);
    return false;
  });
  LoopWatch().run(answered);
  return seconds(start);
}

void showIn(Gtk::Window& window, Gtk::Widget& widget) {
  window.set_child(widget);
  window.present();
  while (!window.get_mapped()) Glib::MainContext::get_default()->iteration(true);
}

double viewRun(const std::string& output) {
  Gtk::Window window;
  TerminalView view({120, 40}, 13);
  std::size_t sent = 0;
  view.onSend = [&](std::string_view bytes) { sent += bytes.size(); };
  showIn(window, view);
  const double time =
      streamThrough([&](std::string_view bytes) { view.feed(bytes); }, [&] { return sent > 0; }, output);
  window.unset_child();
  return time;
}

double bareRun(const std::string& output) {
  Gtk::Window window;
  BareTerminal bare;
  showIn(window, bare.widget());
  const double time =
      streamThrough([&](std::string_view bytes) { bare.feed(bytes); }, [&] { return bare.answers > 0; }, output);
  window.unset_child();
  return time;
}

// Alternating runs, so neither side alone pays for warming the font caches.
void throughput(std::size_t mebibytes, int rounds) {
  const std::string output = agentLikeOutput(mebibytes * 1024 * 1024);
  bareRun(agentLikeOutput(1024 * 1024));
  std::vector<double> bare, view;
  for (int round = 0; round < rounds; ++round) {
    bare.push_back(bareRun(output));
    view.push_back(viewRun(output));
  }
  const double bareSeconds = BenchSupport::median(bare);
  const double viewSeconds = BenchSupport::median(view);
  const double mib = static_cast<double>(mebibytes);
  std::printf("%zu MiB of agent-like output at 120x40, 64 KiB per main-loop turn (median of %d):\n", mebibytes, rounds);
  std::printf("  bare VteTerminal      %6.2f s  %6.1f MiB/s\n", bareSeconds, mib / bareSeconds);
  std::printf("  TerminalView    %6.2f s  %6.1f MiB/s\n", viewSeconds, mib / viewSeconds);
  std::printf("  view / bare throughput %.2f\n", bareSeconds / viewSeconds);
}

void replays() {
  constexpr int count = 20;
  const std::string replay = agentLikeOutput(2 * 1024 * 1024) + "\x1b[c\x1b[6n";
  double viewSeconds = 0, viewGap = 0, bareSeconds = 0, bareGap = 0;
  {
    Gtk::Window window;
    std::vector<std::unique_ptr<TerminalView>> views;
    for (int i = 0; i < count; ++i) views.push_back(std::make_unique<TerminalView>(TerminalSize{120, 40}, 13));
    showIn(window, *views.front());
    const Clock::time_point start = Clock::now();
    for (auto& view : views) view->feedReplay(replay);
    LoopWatch watch;
    watch.run(
        [&] { return std::none_of(views.begin(), views.end(), [](const auto& view) { return view->replaying(); }); });
    viewSeconds = seconds(start);
    viewGap = watch.longestGapMs;
    window.unset_child();
  }
  {
    Gtk::Window window;
    std::vector<std::unique_ptr<BareTerminal>> bares;
    for (int i = 0; i < count; ++i) bares.push_back(std::make_unique<BareTerminal>());
    showIn(window, bares.front()->widget());
    const Clock::time_point start = Clock::now();
    for (auto& bare : bares) bare->feed(replay);
    LoopWatch watch;
    watch.run([&] {
      // Two answers each: the device attributes and the cursor position.
      return std::all_of(bares.begin(), bares.end(), [](const auto& bare) { return bare->answers >= 2; });
    });
    bareSeconds = seconds(start);
    bareGap = watch.longestGapMs;
    window.unset_child();
  }
  std::printf("%d terminals given a 2 MiB replay at once (one on screen):\n", count);
  std::printf("  bare VteTerminal      last answer after %5.2f s, longest main-loop gap %4.0f ms\n", bareSeconds,
              bareGap);
  std::printf("  TerminalView    last answer after %5.2f s, longest main-loop gap %4.0f ms\n", viewSeconds, viewGap);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init();
  Gtk::init_gtkmm_internals();
  const std::size_t mebibytes = argc > 1 ? std::stoul(argv[1]) : 64;
  const int rounds = argc > 2 ? std::stoi(argv[2]) : 3;
  throughput(mebibytes, rounds);
  replays();
  return 0;
}
