// Terminal output through TerminalView against a bare VteTerminal, at
// 120x40, in one run (needs a display: run it under tests/support/gui-run):
//  1. 16 MiB of agent-like output (colours, cursor moves, box drawing, wide
//     lines) in 64 KiB pieces, one piece per frame, as host output arriving
//     faster than the window paints; timed to the answer of a query fed
//     last. The bare terminal gets the view's font, grid and scrollback,
//     both are shown in the same window, already painting, and the two
//     alternate in rounds (each first in turn); each round prints both
//     figures, the frames painted meanwhile and the ratio, and the figure is
//     the median of the rounds' ratios;
//  2. 20 terminals (one on screen) each given a 2 MiB replay at once, timed
//     to the last held-back answer, with the longest main-loop gap meanwhile;
//     TerminalView against bare VteTerminals, each case in a process of its
//     own, in rounds that alternate which goes first; the figure is the
//     median of the rounds' ratios.
//   tests/support/gui-run build/bench/terminal_feed [MiB [rounds [replay rounds]]]   (16 MiB, 4, 6)
//   tests/support/gui-run build/bench/terminal_feed replays [rounds]   (the replays alone)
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
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t pieceSize = 64 * 1024;
constexpr std::string_view query = "\x1b[c";
// TerminalView's font size, in pixels, given to both cases.
constexpr double fontSize = 13;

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

// A VteTerminal set up as TerminalView sets up its own: the same font and
// size, grid and scrollback, so the two draw the same cells.
struct BareTerminal {
  BareTerminal() : terminal(VTE_TERMINAL(vte_terminal_new())) {
    g_object_ref_sink(terminal);
    vte_terminal_set_scrollback_lines(terminal, 1000);
    PangoFontDescription* font = pango_font_description_from_string("Monospace");
    pango_font_description_set_absolute_size(font, fontSize * PANGO_SCALE);
    vte_terminal_set_font(terminal, font);
    pango_font_description_free(font);
    vte_terminal_set_size(terminal, 120, 40);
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

// One timed feed: its time, the frames the window painted meanwhile and the
// terminal's size on screen, which show that both cases were drawn alike.
struct FeedRun {
  double seconds = 0;
  int frames = 0;
  int width = 0;
  int height = 0;
};

// Feeds `output` one piece per frame of `widget`'s clock, then the query.
// Tied to the frames, both cases get the same number of pieces per paint
// and paint the same number of frames: fed once per main-loop turn instead,
// VTE either painted between most pieces or, once it fell behind, parsed a
// long backlog without painting at all, and which of the two a run fell into
// changed its speed tenfold between runs.
double streamThrough(Gtk::Widget& widget, const std::function<void(std::string_view)>& feed,
                     const std::function<bool()>& answered, const std::string& output) {
  struct Pump {
    std::function<void(std::string_view)> feed;
    std::string_view rest;
    // Feeds the next piece; false once the last was fed, with the query.
    bool step() {
      const std::string_view piece = rest.substr(0, pieceSize);
      rest.remove_prefix(piece.size());
      feed(piece);
      if (!rest.empty()) return true;
      feed(query);
      return false;
    }
  } pump{feed, output};
  const Clock::time_point start = Clock::now();
  gtk_widget_add_tick_callback(
      widget.gobj(),
      +[](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
        return static_cast<Pump*>(data)->step() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      &pump, nullptr);
  LoopWatch().run(answered);
  return seconds(start);
}

void showIn(Gtk::Window& window, Gtk::Widget& widget) {
  window.set_child(widget);
  window.present();
  while (!window.get_mapped()) Glib::MainContext::get_default()->iteration(true);
}

// Shows `widget` alone in `window` (one window for every run, so every run
// has the same frame clock, already painting) and streams `output` through
// `feed`, counting the frames painted until `answered`.
FeedRun runIn(Gtk::Window& window, Gtk::Widget& widget, const std::function<void(std::string_view)>& feed,
              const std::function<bool()>& answered, const std::string& output) {
  showIn(window, widget);
  FeedRun run;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
  const gulong painted =
      g_signal_connect(clock, "after-paint",
                       G_CALLBACK(+[](GdkFrameClock*, gpointer frames) { ++*static_cast<int*>(frames); }), &run.frames);
  // Fed only once the widget has been painted, so both cases start drawn.
  widget.queue_draw();
  while (run.frames == 0) Glib::MainContext::get_default()->iteration(true);
  run.frames = 0;
  run.seconds = streamThrough(widget, feed, answered, output);
  g_signal_handler_disconnect(clock, painted);
  run.width = widget.get_width();
  run.height = widget.get_height();
  window.unset_child();
  return run;
}

FeedRun viewRun(Gtk::Window& window, const std::string& output) {
  TerminalView view({120, 40}, fontSize);
  std::size_t sent = 0;
  view.onSend = [&](std::string_view bytes) { sent += bytes.size(); };
  return runIn(
      window, view, [&](std::string_view bytes) { view.feed(bytes); }, [&] { return sent > 0; }, output);
}

FeedRun bareRun(Gtk::Window& window, const std::string& output) {
  BareTerminal bare;
  return runIn(
      window, bare.widget(), [&](std::string_view bytes) { bare.feed(bytes); }, [&] { return bare.answers > 0; },
      output);
}

// Runs a round's bare and view cases, bare first in even rounds and the view
// first in odd ones; gives their results, bare first.
template <class Bare, class View>
auto inTurn(int round, const Bare& bare, const View& view) {
  if (round % 2 == 0) {
    auto first = bare();
    return std::pair(std::move(first), view());
  }
  auto first = view();
  return std::pair(bare(), std::move(first));
}

// Rounds of one bare run and one view run, in turn first, so neither side
// always pays for warming the caches or always follows the other; each
// round's ratio sets the two against the same moment's load.
void throughput(std::size_t mebibytes, int rounds) {
  const std::string output = agentLikeOutput(mebibytes * 1024 * 1024);
  Gtk::Window window;
  bareRun(window, agentLikeOutput(1024 * 1024));
  viewRun(window, agentLikeOutput(1024 * 1024));
  const double mib = static_cast<double>(mebibytes);
  std::printf("%zu MiB of agent-like output at 120x40, 64 KiB per frame, %d rounds; load average %s\n", mebibytes,
              rounds, BenchSupport::loadAverage().c_str());
  std::vector<double> bare, view, ratios;
  for (int round = 0; round < rounds; ++round) {
    const auto [bareFeed, viewFeed] = inTurn(
        round, [&] { return bareRun(window, output); }, [&] { return viewRun(window, output); });
    bare.push_back(bareFeed.seconds);
    view.push_back(viewFeed.seconds);
    ratios.push_back(bareFeed.seconds / viewFeed.seconds);
    std::printf(
        "  round %d: bare %5.1f MiB/s (%d frames, %dx%d px), view %5.1f MiB/s (%d frames, %dx%d px), view / bare "
        "%.2f [load average %s]\n",
        round + 1, mib / bareFeed.seconds, bareFeed.frames, bareFeed.width, bareFeed.height, mib / viewFeed.seconds,
        viewFeed.frames, viewFeed.width, viewFeed.height, ratios.back(), BenchSupport::loadAverage().c_str());
  }
  const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf("  bare VteTerminal %6.1f MiB/s, TerminalView %6.1f MiB/s (medians of %d)\n",
              mib / BenchSupport::median(bare), mib / BenchSupport::median(view), rounds);
  std::printf(
      "  view / bare throughput: median %.2f of the rounds' ratios (lowest %.2f, highest %.2f; aim: at least "
      "0.9)\n",
      BenchSupport::median(ratios), *lowest, *highest);
}

// One replay case, timed in a process of its own: the 20 terminals (one on
// screen) each given a 2 MiB replay at once, to the last held-back answer.
struct ReplayRun {
  double seconds = 0;
  double longestGapMs = 0;
};

ReplayRun viewReplays(const std::string& replay, int count) {
  Gtk::Window window;
  std::vector<std::unique_ptr<TerminalView>> views;
  for (int i = 0; i < count; ++i) views.push_back(std::make_unique<TerminalView>(TerminalSize{120, 40}, fontSize));
  showIn(window, *views.front());
  const Clock::time_point start = Clock::now();
  for (auto& view : views) view->feedReplay(replay);
  LoopWatch watch;
  watch.run(
      [&] { return std::none_of(views.begin(), views.end(), [](const auto& view) { return view->replaying(); }); });
  ReplayRun run{seconds(start), watch.longestGapMs};
  window.unset_child();
  return run;
}

ReplayRun bareReplays(const std::string& replay, int count) {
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
  ReplayRun run{seconds(start), watch.longestGapMs};
  window.unset_child();
  return run;
}

constexpr int replayCount = 20;

std::string replayText() { return agentLikeOutput(2 * 1024 * 1024) + "\x1b[c\x1b[6n"; }

// The child's side: runs one case and prints its figures on one line.
int replayChild(std::string_view which) {
  const std::string replay = replayText();
  const ReplayRun run = which == "view" ? viewReplays(replay, replayCount) : bareReplays(replay, replayCount);
  std::printf("%.6f %.3f\n", run.seconds, run.longestGapMs);
  return 0;
}

// Runs one case in a fresh process of this program: each starts with cold
// caches and a fresh heap, and neither case runs after the other in one
// process (which made the later one faster or slower by what the first left).
ReplayRun replayInChild(const char* which) {
  const std::string command = std::filesystem::read_symlink("/proc/self/exe").string() + " replay " + which;
  FILE* child = ::popen(command.c_str(), "r");
  if (child == nullptr) throw std::runtime_error("cannot run " + command);
  ReplayRun run;
  const int read = std::fscanf(child, "%lf %lf", &run.seconds, &run.longestGapMs);
  if (::pclose(child) != 0 || read != 2) throw std::runtime_error(command + " failed");
  return run;
}

// Rounds of one bare and one view case, each first in turn, each in its own
// process; the figure is the median of the rounds' ratios, each round's
// ratio setting the two against the same moment's load.
void replays(int rounds) {
  std::printf("%d terminals given a 2 MiB replay at once (one on screen), %d rounds; load average %s\n", replayCount,
              rounds, BenchSupport::loadAverage().c_str());
  std::vector<double> bare, view, ratios;
  for (int round = 0; round < rounds; ++round) {
    const auto [bareRun, viewRun] = inTurn(
        round, [] { return replayInChild("bare"); }, [] { return replayInChild("view"); });
    bare.push_back(bareRun.seconds);
    view.push_back(viewRun.seconds);
    ratios.push_back(viewRun.seconds / bareRun.seconds);
    std::printf(
        "  round %d: bare VteTerminal %5.2f s (longest main-loop gap %4.0f ms), TerminalView %5.2f s (gap %4.0f ms), "
        "view / bare %.2f [load average %s]\n",
        round + 1, bareRun.seconds, bareRun.longestGapMs, viewRun.seconds, viewRun.longestGapMs, ratios.back(),
        BenchSupport::loadAverage().c_str());
  }
  const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf("  last answer: bare VteTerminal %.2f s, TerminalView %.2f s (medians of %d)\n",
              BenchSupport::median(bare), BenchSupport::median(view), rounds);
  std::printf(
      "  view / bare time: median %.2f of the rounds' ratios (lowest %.2f, highest %.2f; aim: at most 1.15); load "
      "average %s\n",
      BenchSupport::median(ratios), *lowest, *highest, BenchSupport::loadAverage().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init();
  Gtk::init_gtkmm_internals();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 2 && arguments[0] == "replay") return replayChild(arguments[1]);
  if (!arguments.empty() && arguments[0] == "replays") {
    replays(arguments.size() > 1 ? std::stoi(arguments[1]) : 6);
    return 0;
  }
  const std::size_t mebibytes = !arguments.empty() ? std::stoul(arguments[0]) : 16;
  const int rounds = arguments.size() > 1 ? std::stoi(arguments[1]) : 4;
  throughput(mebibytes, rounds);
  replays(arguments.size() > 2 ? std::stoi(arguments[2]) : 6);
  return 0;
}
