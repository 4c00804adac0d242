// A project tab switch (what Alt+2 and Alt+1 do: the active project set)
// in the window's content (tabs, session list, header, detail) at 52 and at
// 10,000 sessions, against a click on a row (the selection set) in the same
// window: from the change to the end of the next frame painted. Medians and
// 90th percentiles of 40 switches. Needs a display: run it under tests/support/gui-run.
//   tests/support/gui-run build/bench/tab_switch [rounds]

#include "BenchSupport.h"
#include "FrameWatch.h"
#include "StoreBenchSupport.h"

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
#include <memory>

namespace {

using FrameWatch::iterate;
using FrameWatch::toNextFrame;

double percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

struct Figures {
  double tabMedian, tabP90, clickMedian, clickP90;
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
  store->repos.set(repos);
  std::vector<SessionRecord> records;
  for (int i = 0; i < sessions; ++i) records.push_back(StoreBench::sampleSession(i, projects));
  store->sessions.set(records);

  Gtk::Window window;
  window.set_default_size(1200, 800);
  ContentView content(store, nullptr);
  window.set_child(content);
  window.present();
  store->select(records.front().id);
  iterate(std::chrono::milliseconds(1500));

  std::vector<double> tabs, clicks;
  for (int round = 0; round < rounds; ++round) {
    // Alt+2 and Alt+1 in turn: project-0's tab and All.
    std::optional<std::string> root;
    if (round % 2 == 0) root = repos.front().root;
    tabs.push_back(toNextFrame(window, [&] { store->activeRepoRoot.set(root); }));
    iterate(std::chrono::milliseconds(30));
  }
  for (int round = 0; round < rounds; ++round) {
    // A row of project-0, which both tabs list.
    const Uuid& id = records[static_cast<std::size_t>((round % 2) * projects)].id;
    clicks.push_back(toNextFrame(window, [&] { store->select(id); }));
    iterate(std::chrono::milliseconds(30));
  }
  return {BenchSupport::median(tabs), percentile(tabs, 0.9), BenchSupport::median(clicks), percentile(clicks, 0.9)};
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init();
  Gtk::init_gtkmm_internals();
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 40;
  std::printf("to the next frame painted, median / 90th percentile of %d; aim: a tab switch within 16.7 ms\n", rounds);
  std::printf("%8s  %21s  %21s  %8s\n", "sessions", "tab switch", "row click", "ratio");
  for (int sessions : {52, 10'000}) {
    const Figures f = measure(sessions, rounds);
    std::printf("%8d  %7.2f / %7.2f ms  %7.2f / %7.2f ms  %8.2f\n", sessions, f.tabMedian, f.tabP90, f.clickMedian,
                f.clickP90, f.tabMedian / f.clickMedian);
  }
  return 0;
}
