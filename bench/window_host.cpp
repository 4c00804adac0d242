// What the host's sessions cost the window's main loop: the store with the
// sessions' real terminals, the window's content (tabs, session list,
// header, detail) on screen, and the real parlowen-host. Two cases, each on
// a scratch folder of its own:
//  adopt N (300 and 1,000 unless told): a host keeps N running shells, and a
//     store starts and links to it, once with the N records saved (the app
//     started again) and once with none (each adopted as a new record).
//     From the link: the main loop's longest turn (the main thread's
//     processor time in one dispatch) until every record is in line with
//     the host and every replay is in its terminal, the turns over a frame
//     (16.7 ms), and the time until the hello's records were all in line
//     and until all was adopted;
//  exits R S (10,000 and 300 unless told): R saved records and S running
//     shells in another project; the shells end at once (`exit` typed into
//     each in one turn). The longest turn until every record shows its exit
//     and the list has shown it, the list's updates, the frames drawn
//     meanwhile and the main thread's processor time in all.
// With WINDOW_HOST_TURNS=ms, the stall detector tells of each turn over
// that many milliseconds and what ran in it. Needs a display:
//   tests/support/gui-run build/bench/window_host [adopt N...] [exits R S]

#include "BenchSupport.h"
#include "FrameWatch.h"
#include "StoreBenchSupport.h"

#include "Views/kit/GtkStallNotes.h"
#include "Views/terminal/TerminalViewFactory.h"
#include "Views/window/ContentView.h"
#include "base/StallDetector.h"
#include "records/PersistedState.h"

#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace StoreBench;

constexpr double frameMs = 1000.0 / 60;

/// Starts a host on the scratch folder and `count` login shells in it, each
/// in a folder of its own project; returns their ids once each has shown
/// its prompt. The client lets go of the host, which keeps them running.
std::vector<Uuid> fillHost(const fs::path& scratch, int count) {
  const std::string socket = (scratch / "s" / "host.sock").string();
  auto client = HostClient::create(socket, fs::path(PARLOWEN_BIN_DIR) / "parlowen-host");
  std::set<Uuid> shown;
  bool hello = false;
  client->onMessage = [&](const HostMessage& message) {
    hello = hello || std::holds_alternative<HostMessage::Hello>(message.value);
    if (auto* chunk = std::get_if<HostMessage::Output>(&message.value)) shown.insert(chunk->id);
  };
  client->connect();
  if (!runUntil([&] { return hello; })) {
    std::fprintf(stderr, "the host did not say hello\n");
    std::exit(1);
  }
  std::vector<Uuid> ids;
  for (int index = 0; index < count; ++index) {
    const fs::path folder = scratch / "work" / ("project-" + std::to_string(index % 10));
    fs::create_directories(folder);
    ids.push_back(Uuid::random());
    client->send(ClientMessage::Create{ids.back(), folder.string(), {}, {}, true, 120, 40});
  }
  if (!runUntil([&] { return shown.size() == ids.size(); }, std::chrono::seconds(180))) {
    std::fprintf(stderr, "%zu of %d shells showed their prompt\n", shown.size(), count);
    std::exit(1);
  }
  client->close();
  return ids;
}

void endHost(const fs::path& scratch) {
  auto last = HostClient::create((scratch / "s" / "host.sock").string(), std::nullopt);
  bool ended = false;
  last->onDisconnect = [&] { ended = true; };
  last->onConnectFailed = [&](std::exception_ptr) { ended = true; };
  last->connect();
  last->send(ClientMessage::Shutdown{});
  runUntil([&] { return ended; }, std::chrono::seconds(20));
}

std::shared_ptr<SessionStore> makeWindowStore(const fs::path& scratch) {
  return makeStore(scratch, std::make_shared<TerminalViewFactory>());
}

/// The window's content around `store`, on screen and settled.
struct Window {
  Gtk::Window window;
  ContentView content;
  explicit Window(const std::shared_ptr<SessionStore>& store) : content(store, nullptr) {
    window.set_default_size(1200, 800);
    window.set_child(content);
    window.present();
    FrameWatch::iterate(std::chrono::milliseconds(1500));
  }
  ~Window() { window.unset_child(); }
  SessionList& list() { return content.sessionList(); }
};

/// Counts the frames the window paints while it lives.
class FrameCount {
 public:
  explicit FrameCount(Gtk::Window& window) : clock_(gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()))) {
    handler_ =
        g_signal_connect(clock_, "after-paint",
                         G_CALLBACK(+[](GdkFrameClock*, gpointer count) { ++*static_cast<int*>(count); }), &count_);
  }
  ~FrameCount() { g_signal_handler_disconnect(clock_, handler_); }
  FrameCount(const FrameCount&) = delete;
  FrameCount& operator=(const FrameCount&) = delete;
  int count() const { return count_; }

 private:
  GdkFrameClock* clock_;
  gulong handler_ = 0;
  int count_ = 0;
};

struct Turns {
  double longestMs = 0;
  int overFrame = 0;
  double cpuMs = 0;
  bool done = false;
};

/// Runs `action`, then the main loop until `done()` and nothing is left
/// pending, timing each dispatch by the main thread's processor time;
/// `each` runs after every dispatch.
Turns runTimed(
    const std::function<void()>& action, const std::function<bool()>& done, const std::function<void()>& each = [] {}) {
  Turns turns;
  const double start = cpuMs(RUSAGE_THREAD);
  auto account = [&](double before) {
    const double spent = cpuMs(RUSAGE_THREAD) - before;
    turns.longestMs = std::max(turns.longestMs, spent);
    turns.overFrame += spent > frameMs ? 1 : 0;
  };
  double before = cpuMs(RUSAGE_THREAD);
  action();
  account(before);
  const auto deadline = Timer::now() + std::chrono::minutes(5);
  ScopedConnection wake = MainLoopSources::timeout(
      "bench wait", [] { return true; }, 100);
  while (!done() && Timer::now() < deadline) {
    before = cpuMs(RUSAGE_THREAD);
    g_main_context_iteration(nullptr, TRUE);
    StallDetector::iterationEnded();
    account(before);
    each();
  }
  turns.done = done();
  while (g_main_context_pending(nullptr)) {
    before = cpuMs(RUSAGE_THREAD);
    g_main_context_iteration(nullptr, FALSE);
    StallDetector::iterationEnded();
    account(before);
  }
  turns.cpuMs = cpuMs(RUSAGE_THREAD) - start;
  return turns;
}

void writeSaved(const fs::path& file, const std::vector<Uuid>& ids, const fs::path& work) {
  PersistedState state;
  for (int p = 0; p < 10; ++p) {
    const std::string root = (work / ("project-" + std::to_string(p))).string();
    state.repos.push_back(Repo{root, "project-" + std::to_string(p), p});
  }
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::string folder = (work / ("project-" + std::to_string(i % 10))).string();
    state.sessions.emplace_back(ids[i], folder, folder, "main", "shell " + std::to_string(i), "", false,
                                SessionState::idle, Dates::fromUnixSeconds(1'765'000'000 + static_cast<long>(i)), true);
  }
  state.save(file);
}

void adopt(int count, bool saved) {
  BenchSupport::ScratchFolder scratch;
  useScratch(scratch.path());
  const std::vector<Uuid> ids = fillHost(scratch.path(), count);
  if (saved) writeSaved(scratch.path() / "s" / "state.json", ids, scratch.path() / "work");
  {
    auto store = makeWindowStore(scratch.path());
    Window window(store);
    // A terminal is made for each session as its replay comes.
    auto replayed = [&] { return StoreProbe::terminalCount(*store); };
    auto inLine = [&] {
      if (!store->hostLink().heardFromHost()) return false;
      return std::all_of(ids.begin(), ids.end(), [&](const Uuid& id) {
        const SessionRecord* record = store->record(id);
        return record != nullptr && record->state != SessionState::exited && store->runningInHost(id);
      });
    };
    std::optional<Timer::time_point> linedUp;
    const auto begin = Timer::now();
    const int updatesBefore = window.list().updateCount();
    FrameCount frames(window.window);
    const Turns turns = runTimed([&] { store->linkToHost(); }, [&] { return linedUp && replayed() == ids.size(); },
                                 [&] {
                                   if (!linedUp && inLine()) linedUp = Timer::now();
                                 });
    const double total = milliseconds(Timer::now() - begin);
    std::printf("  %5d %-6s %9.1f %6d %10.1f %10.1f %8d %7d%s\n", count, saved ? "saved" : "new", turns.longestMs,
                turns.overFrame, linedUp ? milliseconds(*linedUp - begin) : -1.0, total,
                window.list().updateCount() - updatesBefore, frames.count(), turns.done ? "" : "  (not done)");
    store->finishSaving();
  }
  endHost(scratch.path());
}

void exits(int recordCount, int shellCount) {
  BenchSupport::ScratchFolder scratch;
  useScratch(scratch.path());
  const std::string savedRoot = "/home/dev/src/project-0";
  {
    PersistedState state;
    state.repos.push_back(Repo{savedRoot, "project-0", 0});
    for (int i = 0; i < recordCount; ++i) {
      SessionRecord record = sampleSession(i, 1);
      record.state = SessionState::exited;
      state.sessions.push_back(std::move(record));
    }
    state.save(scratch.path() / "s" / "state.json");
  }
  const fs::path work = scratch.path() / "work";
  fs::create_directories(work);
  {
    auto store = makeWindowStore(scratch.path());
    store->linkToHost();
    if (!runUntil([&] { return store->hostLink().version().has_value(); })) {
      std::fprintf(stderr, "the host did not answer\n");
      std::exit(1);
    }
    Window window(store);
    for (int i = 0; i < shellCount; ++i) store->newSession(work.string(), std::nullopt, true);
    std::vector<Uuid> shells;
    runUntil(
        [&] {
          shells.clear();
          for (const SessionRecord& record : *store->sessions) {
            if (record.repoRoot != savedRoot) shells.push_back(record.id);
          }
          return shells.size() == static_cast<std::size_t>(shellCount) &&
                 std::all_of(shells.begin(), shells.end(), [&](const Uuid& id) { return store->runningInHost(id); });
        },
        std::chrono::seconds(180));
    FrameWatch::iterate(std::chrono::milliseconds(2000));
    auto allExited = [&] {
      return std::all_of(shells.begin(), shells.end(), [&](const Uuid& id) {
        const SessionRecord* record = store->record(id);
        return record != nullptr && record->state == SessionState::exited;
      });
    };
    const int updatesBefore = window.list().updateCount();
    FrameCount frames(window.window);
    const auto begin = Timer::now();
    const Turns turns = runTimed(
        [&] {
          const std::string exit = "exit\n";
          for (const Uuid& id : shells)
            StoreProbe::send(*store, ClientMessage::Input{id, Bytes(exit.begin(), exit.end())});
        },
        allExited);
    const double total = milliseconds(Timer::now() - begin);
    std::printf("  %6d %5d %9.1f %6d %10.1f %8d %7d %10.1f%s\n", recordCount, shellCount, turns.longestMs,
                turns.overFrame, total, window.list().updateCount() - updatesBefore, frames.count(), turns.cpuMs,
                turns.done ? "" : "  (not done)");
    store->finishSaving();
    StoreProbe::send(*store, ClientMessage::Shutdown{});
    runUntil([&] { return !store->hostLink().linked(); }, std::chrono::seconds(20));
  }
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init();
  Gtk::init_gtkmm_internals();
  if (const char* told = std::getenv("WINDOW_HOST_TURNS")) {
    StallDetector::install({.told = std::chrono::milliseconds(std::atoi(told)), .warned = std::chrono::hours(1)});
    GtkStallNotes::install();
  }
  std::vector<int> adoptCounts;
  std::vector<int> exitCounts;
  for (int i = 1; i < argc; ++i) {
    std::vector<int>& into = std::strcmp(argv[i], "exits") == 0 ? exitCounts : adoptCounts;
    if (std::strcmp(argv[i], "adopt") == 0 || std::strcmp(argv[i], "exits") == 0) {
      while (i + 1 < argc && std::atoi(argv[i + 1]) > 0) into.push_back(std::atoi(argv[++i]));
      if (&into == &exitCounts && into.empty()) into = {10'000, 300};
      if (&into == &adoptCounts && into.empty()) into = {300, 1'000};
    }
  }
  if (argc == 1) {
    adoptCounts = {300, 1'000};
    exitCounts = {10'000, 300};
  }
  std::printf("load %s; a turn: the main thread's processor time in one dispatch\n",
              BenchSupport::loadAverage().c_str());
  if (!adoptCounts.empty()) {
    std::printf("adopting running shells at start, from the link\n");
    std::printf("  %5s %-6s %9s %6s %10s %10s %8s %7s\n", "shells", "saved", "turn ms", ">frame", "in line ms",
                "all ms", "updates", "frames");
    for (int count : adoptCounts) {
      adopt(count, true);
      adopt(count, false);
    }
  }
  if (exitCounts.size() >= 2) {
    std::printf("shells ending at once among saved records\n");
    std::printf("  %6s %5s %9s %6s %10s %8s %7s %10s\n", "saved", "shells", "turn ms", ">frame", "all ms", "updates",
                "frames", "cpu ms");
    exits(exitCounts[0], exitCounts[1]);
  }
  return 0;
}
