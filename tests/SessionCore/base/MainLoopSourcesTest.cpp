// Test label: base
#include "base/MainLoopSources.h"
#include "base/StallDetector.h"

#include "KeptWarnings.h"
#include "MainLoop.h"
#include "Spans.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Hands back the shared list of kept warning lines by reference, so each case can clear it before
// adding its source and then count what the stall detector added.
std::vector<std::string>& warnings() { return KeptWarnings::kept(); }

// Evaluated during static initialisation, so keeping warnings and installing the stall detector
// both happen once, before any test body runs.
const bool watching = [] {
  KeptWarnings::keep();
  StallDetector::install();
  return true;
}();

// Owns both ends of one pipe and closes them at the end of the test, so the read end stays open
// for as long as the descriptor watch may poll it.
struct Pipe {
  Pipe() { EXPECT_EQ(::pipe(ends), 0); }
  ~Pipe() {
    ::close(ends[0]);
    ::close(ends[1]);
  }
  int ends[2] = {-1, -1};
};

}  // namespace

// Each kind of source runs its slot, and a turn it holds up is told by the
// source's name.
TEST(MainLoopSourcesTest, EachSourceRunsAndIsNamedInAStall) {
  // Reading the flag makes the test fail outright if the namespace-scope setup was never run.
  ASSERT_TRUE(watching);
  Pipe pipe;
  // One byte written up front makes the read end readable at once, so the IO_IN watch fires on the
  // next loop iteration.
  ASSERT_EQ(::write(pipe.ends[1], "x", 1), 1);
  // A child that exits straight away gives the child watch a process whose end it can report;
  // _exit in the child skips atexit handlers and gtest's own teardown.
  const GPid child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  bool ran = false;
  // Sleeping past the limit makes the turn that runs each source long enough for exactly one stall
  // warning; `ran` tells the loop when to stop.
  const auto slowly = [&ran] {
    // Past the limit of a turn told (StallDetector::defaultLimit).
    constexpr auto pastTheLimit = 300ms;
    std::this_thread::sleep_for(pastTheLimit);
    ran = true;
  };
  // Each case pairs the name given to the source with the code that adds it, so the same name can
  // then be looked for in the warning.
  const struct {
    const char* name;
    std::function<void()> add;
  } cases[] = {
      {"idle source", [&] { MainLoopSources::idleOnce("idle source", slowly); }},
      {"repeated idle source",
       [&] {
         // Returning false removes the repeating source after its first run, so it cannot hold up
         // a second turn and add a second warning.
         MainLoopSources::idle("repeated idle source", [&] {
           slowly();
           return false;
         });
       }},
      {"timer", [&] { MainLoopSources::timeoutOnce("timer", slowly, 5); }},
      {"repeated timer",
       [&] {
         MainLoopSources::timeout(
             "repeated timer",
             [&] {
               slowly();
               return false;
             },
             5);
       }},
      {"seconds timer",
       [&] {
         MainLoopSources::timeoutSeconds(
             "seconds timer",
             [&] {
               slowly();
               return false;
             },
             1);
       }},
      {"descriptor watch",
       [&] {
         MainLoopSources::io(
             "descriptor watch",
             [&](Glib::IOCondition) {
               // Returning false also matters here: the byte is never read, so a kept watch would
               // find the pipe readable on every turn.
               slowly();
               return false;
             },
             pipe.ends[0], Glib::IOCondition::IO_IN);
       }},
      {"child watch",
       [&] {
         MainLoopSources::childWatch(
             "child watch", [&](GPid, int) { slowly(); }, child);
       }},
  };
  for (const auto& source : cases) {
    SCOPED_TRACE(source.name);
    warnings().clear();
    ran = false;
    source.add();
    // Fails the case if the slot never runs, rather than hanging the test.
    ASSERT_TRUE(runMainLoopUntil([&] { return ran; }));
    // The loop keeps running after the slow slot, so the end of the held-up turn is reported and
    // any extra warning gets counted.
    runMainLoopFor(nothingMoreHappensSpan);
    ASSERT_EQ(warnings().size(), 1u);
    // The detector lists what ran as the name followed by " (", e.g. "running: timer (", so the
    // match proves the source's own name was passed through.
    EXPECT_NE(warnings().front().find(std::string("running: ") + source.name + " ("), std::string::npos)
        << warnings().front();
  }
}

TEST(MainLoopSourcesTest, ADisconnectedSourceDoesNotRun) {
  int runs = 0;
  // Returning true would keep both sources firing for as long as the loop runs, so any run at all
  // would show up in the count.
  const auto count = [&runs] {
    ++runs;
    return true;
  };
  sigc::connection idle = MainLoopSources::idle("never", count);
  sigc::connection timer = MainLoopSources::timeout("never", count, 1);
  // Both are disconnected before the loop runs even once, so neither has had a chance to fire.
  idle.disconnect();
  timer.disconnect();
  bool later = false;
  // A 20 ms one-shot keeps the loop running well past the 1 ms timer's due time before the count
  // is checked.
  MainLoopSources::timeoutOnce(
      "later", [&] { later = true; }, 20);
  ASSERT_TRUE(runMainLoopUntil([&] { return later; }));
  EXPECT_EQ(runs, 0);
}

// The tree adds its main-loop sources through MainLoopSources or names them
// itself: glibmm's signals and GLib's g_*_add shortcuts make sources without
// a name, which the stall detector could only call unnamed.
TEST(MainLoopSourcesTest, NoSourceInTheTreeIsUnnamed) {
  // The source tree is found relative to the fixtures folder, two levels up.
  const std::filesystem::path tree = std::filesystem::path(PARLOWEN_FIXTURES_DIR) / ".." / ".." / "src";
  // Matches glibmm's signal_*() getters and every g_*_add variant, each of which makes a source
  // that has no name.
  const std::regex unnamed(
      R"(Glib::signal_(idle|timeout|io|child_watch)\(\)|\bg_(idle|timeout|timeout_seconds|child_watch|io|unix_fd|unix_signal)_add(_full|_seconds|_seconds_full|_once)?\s*\()");
  const std::regex attached(R"(\bg_source_attach\s*\(|\bSource::create\s*\()");
  const std::regex named(R"(\bg_source_set_name\s*\()");
  std::vector<std::string> faults;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree)) {
    const auto extension = entry.path().extension();
    if (extension != ".cpp" && extension != ".h") continue;
    // The wrapper files are skipped, since they are where those calls are meant to be made and
    // then named.
    if (entry.path().filename().string().starts_with("MainLoopSources.")) continue;
    ++files;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string code = text.str();
    const std::string where = std::filesystem::relative(entry.path(), tree).string();
    for (auto match = std::sregex_iterator(code.begin(), code.end(), unnamed); match != std::sregex_iterator();
         ++match) {
      faults.push_back(where + ": " + match->str());
    }
    const auto count = [&](const std::regex& pattern) {
      return std::distance(std::sregex_iterator(code.begin(), code.end(), pattern), std::sregex_iterator());
    };
    // A per-file count only: attach and create calls cannot be paired with their set_name calls,
    // so more attaches than names counts as one unnamed source.
    if (count(attached) > count(named)) faults.push_back(where + ": a source attached without g_source_set_name");
  }
  // Guards against a wrong path that finds no files and so passes with no faults.
  EXPECT_GT(files, 100u) << tree;
  // Comparing with an empty vector makes a failure print every offending file together with its
  // match.
  EXPECT_EQ(faults, std::vector<std::string>{});
}
