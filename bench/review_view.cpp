// The review view on a large diff, measured on screen: run it under
// tests/support/gui-run. Two repositories made under /tmp: the review_diff
// benchmark's branch (2,000 files, 200,000 changed lines) and one file of
// 200,000 changed lines, its Show button pressed. At 1000x800 and 600x800
// it prints, from one run:
//   - git's commands alone, ReviewDiff::load, show() to the first frame with
//     rows, and that as a ratio to git;
//   - frame work (a frame's update phase to after its paint), median and
//     worst, scrolling top to bottom in 2,000 steps and in 600 frames of
//     40 px;
//   - the frame in which a changed diff lands mid-scroll with 20 comments on
//     the big file; an unchanged poll's main-thread time; resident memory
//     after 5 and 30 polls.
//
//   tests/support/gui-run build/bench/review_view [many|one [1000|600 [first]]]
//
// "shortlines" measures 20 files of about 1 MB of short lines (10 M lines in
// all), once committed on the branch and once untracked, each shown in a
// review view in a process of its own: resident memory the load added (and
// that over the files' bytes, against the aim of at most 10x for the
// untracked files), and the processor time (all threads) over the next 10
// unchanged polls, side by side.
//
// "first" stops each case after its first frame, for repeated runs of that
// figure alone.

#include "BenchSupport.h"
#include "GitBenchSupport.h"
#include "Store/MainLoopClock.h"
#include "StoreBenchSupport.h"
#include "StoreProbe.h"
#include "Views/review/ReviewView.h"

#include <gtkmm/application.h>
#include <gtkmm/window.h>

#include <glibmm/main.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void git(const fs::path& dir, const std::string& arguments) {
  const std::string command = "/usr/bin/git -C '" + dir.string() + "' " + arguments + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("git " + arguments);
}

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// The review_diff benchmark's repository: 2,000 files of 100 lines, every
// other line changed on the branch.
void manyFiles(const fs::path& repo, bool changed) {
  for (int file = 0; file < 2000; ++file) {
    std::string text;
    for (int line = 0; line < 100; ++line) {
      text += "file " + std::to_string(file) + " line " + std::to_string(line) +
              (changed && line % 2 == 1 ? " changed" : "") + "\n";
    }
    writeFile(repo / ("dir" + std::to_string(file % 40)) / ("file" + std::to_string(file) + ".txt"), text);
  }
}

// One file whose every other line of 200,000 changes: 100,000 removed and
// 100,000 added lines.
void bigFile(const fs::path& repo, bool changed, const std::string& extra = "") {
  std::string text;
  text.reserve(200000 * 24);
  for (int line = 0; line < 200000; ++line) {
    text += "big line " + std::to_string(line) + (changed && line % 2 == 1 ? " changed" : "") + "\n";
    if (line == 100000) text += extra;
  }
  writeFile(repo / "big.txt", text);
}

void makeRepository(const fs::path& repo, const std::function<void(bool)>& write) {
  git(repo.parent_path(), "init -q -b main '" + repo.string() + "'");
  write(false);
  git(repo, "add -A");
  git(repo, "commit -q -m base");
  git(repo, "checkout -q -b work");
  write(true);
  git(repo, "add -A");
  git(repo, "commit -q -m work");
}

// The loader's git commands alone, as the review_diff benchmark runs them:
// started directly, their output read and dropped.
double gitAlone(const fs::path& repo) {
  const std::string mergeBase = GitBench::mergeBase(repo.string(), "main");
  const auto start = Clock::now();
  GitBench::loadersCommands(repo.string(), mergeBase);
  return msSince(start);
}

long residentKb() {
  long pages = 0;
  long resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Time the main thread spends blocked in poll(): the rest of a span is
// work (or waiting for the CPU on a loaded machine).
double blockedMs = 0;

gint timedPoll(GPollFD* fds, guint count, gint timeout) {
  const auto start = Clock::now();
  const gint result = g_poll(fds, count, timeout);
  blockedMs += msSince(start);
  return result;
}

/// Frame work: the main thread's busy time from a change (a scroll, a new
/// diff) to the end of the paint that shows it. Waiting for the frame
/// clock's next tick is not work and is left out.
class FrameTimes {
 public:
  // Holds the clock: the window (and the clock with it) may go first.
  explicit FrameTimes(Gtk::Widget& widget)
      : clock_(GDK_FRAME_CLOCK(g_object_ref(gtk_widget_get_frame_clock(widget.gobj())))) {
    after_ = g_signal_connect(clock_, "after-paint", G_CALLBACK(+[](GdkFrameClock*, FrameTimes* self) {
                                ++self->frames;
                                if (!self->armed_) return;
                                self->armed_ = false;
                                self->times.push_back(msSince(self->start_) - (blockedMs - self->blockedAtStart_));
                              }),
                              this);
  }
  ~FrameTimes() {
    // A destroyed window's clock is disposed, which drops the handler.
    if (g_signal_handler_is_connected(clock_, after_)) g_signal_handler_disconnect(clock_, after_);
    g_object_unref(clock_);
  }
  FrameTimes(const FrameTimes&) = delete;
  FrameTimes& operator=(const FrameTimes&) = delete;

  /// The change is made now; the next paint ends its frame.
  void arm() {
    start_ = Clock::now();
    blockedAtStart_ = blockedMs;
    armed_ = true;
  }
  std::vector<double> times;
  int frames = 0;

 private:
  GdkFrameClock* clock_;
  gulong after_;
  Clock::time_point start_ = Clock::now();
  double blockedAtStart_ = 0;
  bool armed_ = false;
};

void iterateUntil(const std::function<bool()>& done, double timeoutMs = 60000) {
  // A blocking iteration waits for the next event; with the window gone and
  // no poll due, none may ever come, so a timer ends the wait at the deadline.
  bool expired = false;
  auto wake = Glib::signal_timeout().connect(
      [&expired] {
        expired = true;
        return false;
      },
      static_cast<unsigned>(timeoutMs));
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!expired) wake.disconnect();
}

void nextFrame(FrameTimes& frames, Gtk::Widget& widget) {
  const int before = frames.frames;
  widget.queue_draw();
  iterateUntil([&] { return frames.frames > before; }, 5000);
}

void printFrames(const char* what, std::vector<double> times) {
  if (times.empty()) return;
  const double worst = *std::max_element(times.begin(), times.end());
  std::printf("    %-34s median %6.2f ms  worst %6.2f ms  (%zu frames)\n", what, BenchSupport::median(times), worst,
              times.size());
}

bool showsRows(ReviewView& view) {
  view.flush();
  if (view.pane() == nullptr) return false;
  for (ReviewRowWidget* row : view.pane()->shownRows()) {
    if (row->item()->row.kind == ReviewRow::Kind::line) return true;
  }
  return false;
}

/// An idle agent session in `repo`.
SessionRecord idleAgentIn(const fs::path& repo) {
  return SessionRecord(Uuid::random(), repo.string(), repo.string(), "main", std::nullopt, "agent", false,
                       SessionState::idle, std::nullopt, std::nullopt);
}

/// A store of the scratch folder holding `record` alone.
std::shared_ptr<SessionStore> storeHolding(const fs::path& scratch, const std::string& defaultsName,
                                           const SessionRecord& record) {
  auto clock = std::make_shared<MainLoopClock>();
  auto defaults = Defaults::load(scratch / defaultsName, clock);
  auto store = SessionStore::create(
      StoreContext{defaults, std::make_shared<StoreBench::SilentUser>(), nullptr, clock, scratch / "state.json", {}});
  store->loadState();
  StoreProbe::write(store->sessions).set({record});
  return store;
}

void measure(const fs::path& scratch, const fs::path& repo, const char* name, int width, bool big, bool firstOnly) {
  const SessionRecord record = idleAgentIn(repo);
  auto store = storeHolding(scratch, "defaults-" + std::to_string(width) + ".json", record);
  const Uuid id = record.id;

  const double gitMs = gitAlone(repo);
  auto start = Clock::now();
  auto loaded = ReviewDiff::load(repo.string());
  const double loadMs = msSince(start);

  Gtk::Window window;
  window.set_default_size(width, 800);
  auto* view = Gtk::make_managed<ReviewView>(store, id);
  // The big file opens as if its Show button had been pressed before.
  if (big) view->model().showLarge("big.txt");
  window.set_child(*view);
  start = Clock::now();
  window.present();
  auto loader = store->reviewLoader(id);
  iterateUntil([&] { return showsRows(*view); }, 600000);
  FrameTimes frames(window);
  nextFrame(frames, window);
  const double firstMs = msSince(start);
  std::printf("  %s at %dx800: %s\n", name, width, view->mode() == ReviewView::Mode::wide ? "wide" : "narrow");
  std::printf(
      "    git commands alone %8.1f ms, ReviewDiff::load %8.1f ms, show() to first frame with rows %8.1f ms"
      " (ratio to git %.2f)\n",
      gitMs, loadMs, firstMs, firstMs / gitMs);

  if (firstOnly) {
    window.destroy();
    iterateUntil([] { return false; }, 100);
    return;
  }

  auto adjustment = view->pane()->get_vadjustment();
  const auto scroll = [&](int steps, double by) {
    adjustment->set_value(0);
    nextFrame(frames, window);
    frames.times.clear();
    for (int i = 1; i <= steps; ++i) {
      const double target = by > 0 ? i * by : (adjustment->get_upper() - adjustment->get_page_size()) * i / steps;
      frames.arm();
      adjustment->set_value(target);
      nextFrame(frames, window);
    }
    return frames.times;
  };
  printFrames("top to bottom in 2,000 steps", scroll(2000, 0));
  printFrames("600 frames of 40 px", scroll(600, 40));

  if (big) {
    // 20 comments on the big file, then a change that moves every line
    // below the middle while the view scrolls.
    const DiffFile& file = view->model().diff()->files.at(0);
    for (int i = 0; i < 20; ++i) {
      const DiffLine& line = file.hunks.at(0).at(static_cast<std::size_t>(i * 9000));
      store->addReviewComment(id, ReviewComment::create("big.txt", {line}, "note " + std::to_string(i)));
      // One at a time, as a user adds them.
      view->flush();
      nextFrame(frames, window);
    }
    adjustment->set_value(adjustment->get_upper() / 2);
    nextFrame(frames, window);
    // Each run inserts its own line: the repository is shared between widths.
    bigFile(repo, true, "inserted line at " + std::to_string(width) + "\n");
    const SharedDiff before = view->model().diff();
    // Scroll a little every frame until a frame shows the new diff: that
    // frame's work takes the diff in (comments relocated, rows rebuilt) and
    // draws it.
    std::vector<double> scrolling;
    double landing = -1;
    const auto waitStart = Clock::now();
    while (landing < 0 && msSince(waitStart) < 120000) {
      frames.times.clear();
      frames.arm();
      adjustment->set_value(adjustment->get_value() + 2);
      nextFrame(frames, window);
      if (frames.times.empty()) continue;
      if (!(view->model().diff() == before)) {
        landing = frames.times.back();
      } else {
        scrolling.push_back(frames.times.back());
      }
    }
    if (landing < 0) {
      std::printf("    changed diff landing mid-scroll, 20 comments: NOT SEEN within 120 s\n");
      throw std::runtime_error("the changed diff never reached the view");
    }
    std::printf("    changed diff landing mid-scroll, 20 comments: that frame %.1f ms", landing);
    if (!scrolling.empty()) {
      std::printf(" (frames before it: median %.2f ms)", BenchSupport::median(scrolling));
    }
    std::printf("\n");
  }

  // An unchanged poll: the main thread only takes the worker's verdict.
  const auto mainThreadOfPoll = [&] {
    iterateUntil([&] { return loader->loading(); }, 5000);
    double busy = 0;
    while (loader->loading()) {
      const auto t = Clock::now();
      const bool dispatched = g_main_context_iteration(nullptr, FALSE);
      if (dispatched) busy += msSince(t);
      if (!dispatched) g_usleep(200);
    }
    return busy;
  };
  std::vector<double> polls;
  long after5 = 0;
  for (int poll = 1; poll <= 30; ++poll) {
    polls.push_back(mainThreadOfPoll());
    if (poll == 5) after5 = residentKb();
  }
  std::printf("    unchanged poll, main thread: median %.3f ms, worst %.3f ms (frames drawn meanwhile included)\n",
              BenchSupport::median(polls), *std::max_element(polls.begin(), polls.end()));
  std::printf("    resident memory after 5 polls %ld kB, after 30 polls %ld kB\n", after5, residentKb());
  window.destroy();
  iterateUntil([] { return false; }, 100);
  (void)loaded;
}

// 20 files of 1,000,000 bytes, each 500,000 lines of one digit.
constexpr int shortLineFileCount = 20;
constexpr int shortLinesPerFile = 500'000;
constexpr double shortLineBytes = 2.0 * shortLinesPerFile * shortLineFileCount;
// Resident memory the untracked files' load may add, over their bytes.
constexpr double shortLineAim = 10;

void shortLineFiles(const fs::path& repo) {
  for (int file = 0; file < shortLineFileCount; ++file) {
    std::string text;
    text.reserve(2 * shortLinesPerFile);
    for (int line = 0; line < shortLinesPerFile; ++line) {
      text += static_cast<char>('0' + (file + line) % 10);
      text += '\n';
    }
    writeFile(repo / "short" / ("lines" + std::to_string(file) + ".txt"), text);
  }
}

double processorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One case of "shortlines", in this process: prints "memory <kB> cpu <s>
// wall <s> files <n>" for the parent to show.
void shortLinesCase(const fs::path& scratch, bool tracked) {
  const fs::path repo = scratch / (tracked ? "tracked" : "untracked");
  git(scratch, "init -q -b main '" + repo.string() + "'");
  writeFile(repo / "README", "hello\n");
  git(repo, "add -A");
  git(repo, "commit -q -m base");
  git(repo, "checkout -q -b work");
  shortLineFiles(repo);
  if (tracked) {
    git(repo, "add -A");
    git(repo, "commit -q -m work");
  }
  const SessionRecord record = idleAgentIn(repo);
  auto store = storeHolding(scratch, "defaults.json", record);
  Gtk::Window window;
  window.set_default_size(1000, 800);
  auto* view = Gtk::make_managed<ReviewView>(store, record.id);
  window.set_child(*view);
  iterateUntil([] { return false; }, 200);
  const long before = residentKb();
  window.present();
  auto loader = store->reviewLoader(record.id);
  iterateUntil([&] { return loader->loaded.get() && !loader->loading(); }, 600000);
  iterateUntil([] { return false; }, 200);
  const long afterLoad = residentKb();
  const std::size_t files = loader->diff.get() ? loader->diff.get()->files.size() : 0;
  const double cpuStart = processorSeconds();
  const auto wallStart = Clock::now();
  for (int poll = 1; poll <= 10; ++poll) {
    iterateUntil([&] { return loader->loading(); }, 600000);
    iterateUntil([&] { return !loader->loading(); }, 600000);
  }
  std::printf("memory %ld cpu %.3f wall %.3f files %zu\n", afterLoad - before, processorSeconds() - cpuStart,
              msSince(wallStart) / 1000, files);
  window.destroy();
  iterateUntil([] { return false; }, 100);
}

struct ShortLines {
  long memoryKb = 0;
  double cpu = 0;
  double wall = 0;
  std::size_t files = 0;
};

ShortLines runShortLinesCase(const std::string& self, const char* which) {
  const std::string command = "'" + self + "' shortlines " + which;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  ShortLines out;
  char line[512];
  bool found = false;
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    found = found || std::sscanf(line, "memory %ld cpu %lf wall %lf files %zu", &out.memoryKb, &out.cpu, &out.wall,
                                 &out.files) == 4;
  }
  if (::pclose(pipe) != 0 || !found) throw std::runtime_error(command + " failed");
  return out;
}

void shortLines(const std::string& self) {
  std::printf("20 files of 1,000,000 bytes in lines of 2 bytes (10 M lines), shown at 1000x800:\n");
  std::printf("  %-44s %14s %14s\n", "", "committed", "untracked");
  const ShortLines tracked = runShortLinesCase(self, "tracked");
  const ShortLines untracked = runShortLinesCase(self, "untracked");
  std::printf("  %-44s %14zu %14zu\n", "files listed", tracked.files, untracked.files);
  std::printf("  %-44s %11ld kB %11ld kB\n", "resident memory added by the load", tracked.memoryKb, untracked.memoryKb);
  const auto timesTheFiles = [](long kb) { return 1024.0 * static_cast<double>(kb) / shortLineBytes; };
  std::printf("  %-44s %13.1fx %13.1fx\n", "that over the files' bytes", timesTheFiles(tracked.memoryKb),
              timesTheFiles(untracked.memoryKb));
  std::printf("  aim for the untracked files: at most %.0fx (%.0f kB): %s\n", shortLineAim,
              shortLineAim * shortLineBytes / 1024,
              timesTheFiles(untracked.memoryKb) <= shortLineAim ? "met" : "missed");
  std::printf("  %-44s %12.2f s %12.2f s\n", "processor time over 10 unchanged polls", tracked.cpu, untracked.cpu);
  std::printf("  %-44s %12.0f %% %12.0f %%\n", "of one core over those polls' time", 100 * tracked.cpu / tracked.wall,
              100 * untracked.cpu / untracked.wall);
}

}  // namespace

int main(int argc, char** argv) {
  // Optional: "many" or "one" measures only that repository; a width
  // (1000 or 600) after it, only that width; "first" after that, only the
  // first frame.
  const std::string only = argc > 1 ? argv[1] : "";
  const int onlyWidth = argc > 2 ? std::atoi(argv[2]) : 0;
  const bool firstOnly = argc > 3 && std::string(argv[3]) == "first";
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  for (const char* name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"}) setenv(name, "Bench", 1);
  for (const char* name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"}) setenv(name, "bench@example.com", 1);
  auto app = Gtk::Application::create("org.parlowen.bench.reviewview", Gio::Application::Flags::NON_UNIQUE);
  app->register_application();
  gtk_init();
  g_main_context_set_poll_func(nullptr, timedPoll);
  try {
    if (only == "shortlines") {
      const std::string which = argc > 2 ? argv[2] : "";
      if (which.empty()) {
        shortLines(fs::read_symlink("/proc/self/exe").string());
        return 0;
      }
      const BenchSupport::ScratchFolder scratch;
      shortLinesCase(scratch.path(), which == "tracked");
      return 0;
    }
    const BenchSupport::ScratchFolder scratch;
    const fs::path many = scratch.path() / "many";
    const fs::path one = scratch.path() / "one";
    if (only != "one") makeRepository(many, [&](bool changed) { manyFiles(many, changed); });
    if (only != "many") makeRepository(one, [&](bool changed) { bigFile(one, changed); });
    std::printf("review view: repositories made\n");
    for (int width : {1000, 600}) {
      if (onlyWidth != 0 && width != onlyWidth) continue;
      if (only != "one") measure(scratch.path(), many, "2,000 files, 200,000 changed lines", width, false, firstOnly);
      if (only != "many") measure(scratch.path(), one, "one file of 200,000 changed lines", width, true, firstOnly);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "review_view: %s\n", error.what());
    return 1;
  }
  return 0;
}
