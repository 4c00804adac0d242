// A project tab switch (what Alt+2 and Alt+1 do: the active project set)
// in the window's content (tabs, session list, header, detail) at 52 and at
// 10,000 sessions, against a click on a row (the selection set) in the same
// window: from the change to the end of the next frame painted (for a
// switch, the first painted once the session list took it in). Medians and
// 90th percentiles of 40 switches; switches at rest, and switches each a
// turn after an agent's state changed, which what is kept for the other tab
// must follow; and switches between two projects' tabs, the selection
// moving with each (the header and the terminal shown change too). Needs a
// display: run it under tests/support/gui-run.
// Each case also splits the main thread's processor time by the frame's
// steps: before the frame (the app's handlers of the change), the frame's
// update, layout (style and sizes) and paint (snapshot and render).
//   tests/support/gui-run build/bench/tab_switch [rounds] [sessions]
// With `sessions`, that count alone (as for a profile).

#include "BenchSupport.h"
#include "FrameWatch.h"
#include "StoreBenchSupport.h"
#include "StoreProbe.h"

#include "Store/MainLoopClock.h"
#include "Store/SessionStore.h"
#include "Views/terminal/TerminalViewFactory.h"
#include "Views/window/ContentView.h"

#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

using FrameWatch::iterate;
using FrameWatch::toNextFrame;

double percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

/// Times of one kind of change: to the painted frame, and the main
/// thread's processor time over the same span (what a busy machine changes
/// least).
struct Times {
  std::vector<double> frame, processor;
  std::vector<double> before, update, layout, paint;

  void add(Gtk::Window& window, const std::function<void()>& change, const std::function<bool()>& shown = {}) {
    const double start = StoreBench::cpuMs(RUSAGE_THREAD);
    FrameWatch::FrameSteps steps;
    frame.push_back(toNextFrame(window, change, &steps, shown));
    processor.push_back(StoreBench::cpuMs(RUSAGE_THREAD) - start);
    before.push_back(steps.before);
    update.push_back(steps.update);
    layout.push_back(steps.layout);
    paint.push_back(steps.paint);
  }
};

struct Figures {
  Times tab, changed, between, click;
};

Figures measure(int sessions, int rounds) {
  BenchSupport::ScratchFolder folder;
  auto clock = std::make_shared<MainLoopClock>();
  auto store = SessionStore::create(StoreContext{Defaults::load(folder.path() / "defaults.json", clock),
                                                 std::make_shared<StoreBench::SilentUser>(),
                                                 std::make_shared<TerminalViewFactory>(),
                                                 clock,
                                                 folder.path() / "state.json",
                                                 {}});
  constexpr int projects = 4;
  std::vector<Repo> repos;
  for (int p = 0; p < projects; ++p) {
    const std::string root = "/home/dev/src/project-" + std::to_string(p);
    repos.push_back({root, "project-" + std::to_string(p), p});
  }
  StoreProbe::write(store->repos).set(repos);
  std::vector<SessionRecord> records;
  for (int i = 0; i < sessions; ++i) records.push_back(StoreBench::sampleSession(i, projects));
  StoreProbe::write(store->sessions).set(records);

  Gtk::Window window;
  window.set_default_size(1200, 800);
  ContentView content(store, nullptr);
  window.set_child(content);
  window.present();
  store->select(records.front().id);
  iterate(std::chrono::milliseconds(1500));

  // A switch's frame is the first painted once the session list has taken
  // it in: the list updates at most once a frame, and one drawn before its
  // update does not show the switch.
  auto listUpdated = [&] {
    return [&list = content.sessionList(), before = content.sessionList().updateCount()] {
      return list.updateCount() != before;
    };
  };
  Figures figures;
  auto switchTabs = [&](Times& times, bool changeFirst) {
    for (int round = 0; round < rounds; ++round) {
      if (changeFirst) {
        // An agent's state changes a turn before: what is kept for the tab
        // switched to must follow it.
        const SessionState state = round % 4 < 2 ? SessionState::working : SessionState::idle;
        store->setState(state, records[static_cast<std::size_t>(round % 2)].id);
        iterate(std::chrono::milliseconds(30));
      }
      // Alt+2 and Alt+1 in turn: project-0's tab and All.
      std::optional<std::string> root;
      if (round % 2 == 0) root = repos.front().root;
      times.add(
          window, [&] { StoreProbe::write(store->activeRepoRoot).set(root); }, listUpdated());
      iterate(std::chrono::milliseconds(30));
    }
  };
  switchTabs(figures.tab, false);
  switchTabs(figures.changed, true);
  // Alt+2 and Alt+3 in turn, each project with a session selected in it
  // before: the selection moves with the tab, so the header and the
  // terminal shown change too.
  for (int project : {1, 0}) {
    StoreProbe::write(store->activeRepoRoot).set(repos[static_cast<std::size_t>(project)].root);
    store->select(records[static_cast<std::size_t>(project)].id);
    iterate(std::chrono::milliseconds(100));
  }
  for (int round = 0; round < rounds; ++round) {
    const std::string& root = repos[static_cast<std::size_t>(1 - round % 2)].root;
    figures.between.add(
        window, [&] { StoreProbe::write(store->activeRepoRoot).set(root); }, listUpdated());
    iterate(std::chrono::milliseconds(30));
  }
  for (int round = 0; round < rounds; ++round) {
    // A row of project-0, which both tabs list.
    const Uuid& id = records[static_cast<std::size_t>((round % 2) * projects)].id;
    figures.click.add(window, [&] { store->select(id); });
    iterate(std::chrono::milliseconds(30));
  }
  return figures;
}

void print(const char* what, int sessions, const Times& times) {
  using BenchSupport::median;
  std::printf("%8d  %-28s  %7.2f / %7.2f ms  %7.2f ms  %5.2f %5.2f %5.2f %5.2f ms\n", sessions, what,
              median(times.frame), percentile(times.frame, 0.9), median(times.processor), median(times.before),
              median(times.update), median(times.layout), median(times.paint));
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init();
  Gtk::init_gtkmm_internals();
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 40;
  std::printf(
      "to the next frame painted, median / 90th percentile of %d, and the main thread's processor time\n"
      "over it, median, then split by the frame's steps (medians each): before the frame, update, layout,\n"
      "paint; aim: a tab switch within 16.7 ms\n",
      rounds);
  std::printf("%8s  %-28s  %20s  %10s  %23s\n", "sessions", "change", "to the frame", "processor",
              "before upd. layout paint");
  std::vector<int> counts{52, 10'000};
  if (argc > 2) counts = {std::atoi(argv[2])};
  for (int sessions : counts) {
    const Figures f = measure(sessions, rounds);
    print("tab switch", sessions, f.tab);
    print("tab switch after a change", sessions, f.changed);
    print("tab switch moving selection", sessions, f.between);
    print("row click", sessions, f.click);
  }
  return 0;
}
