// Test label: base
#include "base/PostTask.h"
#include "base/StallDetector.h"

#include "KeptWarnings.h"
#include "MainLoop.h"
#include "ProcessorWork.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A span in which the loop runs a few turns of its own: the turn before
// ends as the next begins.
constexpr auto aFewTurns = 20ms;
// Longer than a turn may take untold (defaultLimit), by a margin no timer's
// slack closes.
constexpr auto pastTheLimit = StallDetector::defaultLimit + 150ms;
// Work that holds its turn past the told limit, in whole hundreds of
// milliseconds: a warning tells each piece's length, which runs a little past
// the work's own, so its first digits are the work's hundreds (toldAs).
constexpr auto slowWork = 400ms;
constexpr auto lessSlowWork = 300ms;
// A new window's own limit in the test that sets one: between the two.
constexpr auto newWindowLimit = lessSlowWork;
// Under the told limit on the processor, yet past it on the clock while
// three spinning threads share the processor with it.
constexpr auto sharedWork = 150ms;

// How a warning's list of what ran begins to tell `work`'s length: " (4"
// for 400 ms, which it tells as 400 to 499.
std::string toldAs(std::chrono::milliseconds work) { return " (" + std::to_string(work.count() / 100); }

// The length a warning's list of what ran tells for `what`, in
// milliseconds; none when the list does not name it.
std::optional<long> toldLength(const std::string& warning, const std::string& what) {
  const std::size_t at = warning.find(what + " (");
  if (at == std::string::npos) return std::nullopt;
  return std::strtol(warning.c_str() + at + what.size() + 2, nullptr, 10);
}

std::vector<std::string>& warnings() { return KeptWarnings::kept(); }

const bool watching = [] {
  KeptWarnings::keep();
  StallDetector::install();
  return true;
}();

// Posts the tasks as one batch (ready together, so run in one turn) and
// runs the loop until they all ran and the turn after has begun.
void runInOneTurn(const std::vector<std::pair<const char*, std::function<void()>>>& tasks) {
  std::size_t ran = 0;
  for (const auto& [name, task] : tasks) {
    postTask(Glib::MainContext::get_default(), name, [&ran, task = task] {
      task();
      ++ran;
    });
  }
  ASSERT_TRUE(runMainLoopUntil([&] { return ran == tasks.size(); }));
  runMainLoopFor(aFewTurns);
}

using ProcessorWork::compute;

// Blocks in read() on a pipe that another thread writes to after `duration`.
void blockInRead(std::chrono::milliseconds duration) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::thread writer([&] {
    std::this_thread::sleep_for(duration);
    EXPECT_EQ(::write(ends[1], "x", 1), 1);
  });
  char byte = 0;
  EXPECT_EQ(::read(ends[0], &byte, 1), 1);
  writer.join();
  ::close(ends[0]);
  ::close(ends[1]);
}

// Pins the calling thread to the processor it runs on and keeps `count`
// threads spinning there too, so the scheduler shares that processor among
// them: the calling thread waits for it most of the time, as it does on a
// machine busier than it has processors. Undone on destruction.
class ProcessorContention {
 public:
  explicit ProcessorContention(int count) {
    ::sched_getaffinity(0, sizeof saved_, &saved_);
    CPU_ZERO(&pinned_);
    CPU_SET(::sched_getcpu(), &pinned_);
    ::sched_setaffinity(0, sizeof pinned_, &pinned_);
    for (int i = 0; i < count; ++i) {
      spinners_.emplace_back([this] {
        ::pthread_setaffinity_np(::pthread_self(), sizeof pinned_, &pinned_);
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
    }
  }
  ~ProcessorContention() {
    stop_ = true;
    for (auto& spinner : spinners_) spinner.join();
    ::sched_setaffinity(0, sizeof saved_, &saved_);
  }
  ProcessorContention(const ProcessorContention&) = delete;
  ProcessorContention& operator=(const ProcessorContention&) = delete;

 private:
  cpu_set_t saved_{};
  cpu_set_t pinned_{};
  std::atomic<bool> stop_{false};
  std::vector<std::thread> spinners_;
};

}  // namespace

// Whatever holds the turn, running on the processor or waiting in a system
// call, counts: the window can answer in neither case. While a frame is
// drawn only the running counts: its waits are the display server's. A new
// window's first frames are judged on their own, and the rest of their turn
// as any other.
TEST(StallDetectorTest, ATurnOverTheLimitIsReportedWithWhatRanInIt) {
  ASSERT_TRUE(watching);
  const auto drawing = [](std::function<void()> work, StallDetector::Frame frame = StallDetector::Frame::again) {
    return [work, frame] {
      StallDetector::drawingBegan(frame);
      work();
      StallDetector::drawingEnded();
    };
  };
  const auto firstFrame = [drawing](std::chrono::milliseconds running) {
    return drawing([running] { compute(running); }, StallDetector::Frame::first);
  };
  const struct {
    const char* what;
    std::function<void()> hold;
    bool told;
  } cases[] = {
      {"blocked in a read", [] { blockInRead(slowWork); }, true},
      {"on the processor", [] { compute(slowWork); }, true},
      {"on the processor, drawing", drawing([] { compute(slowWork); }), true},
      {"blocked in a read, drawing", drawing([] { blockInRead(slowWork); }), false},
      {"blocked in a read after drawing",
       [drawing] {
         drawing([] {})();
         blockInRead(slowWork);
       },
       true},
      {"drawing a new window's first frame", firstFrame(slowWork), false},
      {"on the processor after a new window's first frame",
       [firstFrame] {
         firstFrame(slowWork)();
         compute(lessSlowWork);
       },
       true},
  };
  for (const auto& holding : cases) {
    SCOPED_TRACE(holding.what);
    warnings().clear();
    runInOneTurn({{"quick work", [] {}}, {"slow work", holding.hold}});
    if (!holding.told) {
      EXPECT_EQ(warnings(), std::vector<std::string>{});
      continue;
    }
    ASSERT_EQ(warnings().size(), 1u);
    const std::string& warning = warnings().front();
    EXPECT_TRUE(warning.starts_with("The main loop was held for ")) << warning;
    EXPECT_NE(warning.find("the rest blocked), running: quick work ("), std::string::npos) << warning;
    EXPECT_NE(warning.find(" ms), slow work ("), std::string::npos) << warning;
  }
}

// A frame left open (its end not told) is over once work of ours begins.
TEST(StallDetectorTest, WorkAfterAFrameLeftOpenCounts) {
  warnings().clear();
  runInOneTurn({{"a frame", [] { StallDetector::drawingBegan(); }}, {"slow work", [] { blockInRead(slowWork); }}});
  ASSERT_EQ(warnings().size(), 1u);
  // At least the work's length: the read waits for the writer, which on a
  // busy machine wakes later than asked, and that wait is the turn's too.
  const std::optional<long> told = toldLength(warnings().front(), "slow work");
  ASSERT_TRUE(told) << warnings().front();
  EXPECT_GE(*told, slowWork.count()) << warnings().front();
}

// A new window's first frames fail only over a limit of their own.
TEST(StallDetectorTest, ANewWindowsFirstFramesHaveALimitOfTheirOwn) {
  StallDetector::install({.newWindow = newWindowLimit});
  warnings().clear();
  runInOneTurn({{"a new window", [] {
                   StallDetector::drawingBegan(StallDetector::Frame::first);
                   compute(slowWork);
                   StallDetector::drawingEnded();
                 }}});
  StallDetector::install();
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_NE(warnings().front().find("ms of that drawing new windows' first frames"), std::string::npos)
      << warnings().front();
  EXPECT_NE(warnings().front().find("running: a new window's first frame" + toldAs(slowWork)), std::string::npos)
      << warnings().front();
}

// On a machine with more work than processors a turn takes longer on the
// clock than the work it does: the time the thread waited for a processor
// is the machine's, not the turn's.
TEST(StallDetectorTest, WaitingForAProcessorDoesNotCount) {
  warnings().clear();
  const auto start = std::chrono::steady_clock::now();
  {
    const ProcessorContention contention(3);
    runInOneTurn({{"shared work", [] { compute(sharedWork); }}});
  }
  // The turn did take longer than the limit, or this shows nothing.
  ASSERT_GT(std::chrono::steady_clock::now() - start, pastTheLimit);
  EXPECT_EQ(warnings(), std::vector<std::string>{});
}

// Time the program spends between its own iterations is no turn, and a
// nested loop ends the turn that runs it: neither holds the window up.
TEST(StallDetectorTest, WaitsOutsideTheLoopAndNestedLoopsAreNoStall) {
  warnings().clear();
  runMainLoopFor(aFewTurns);
  std::this_thread::sleep_for(pastTheLimit);
  runMainLoopFor(aFewTurns);
  runInOneTurn({{"a nested loop", [] { runMainLoopFor(pastTheLimit); }}});
  EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST(StallDetectorTest, NotesOutsideATurnOrFromOtherThreadsAreDropped) {
  warnings().clear();
  runMainLoopFor(aFewTurns);
  std::thread([] { StallDetector::note("another thread"); }).join();
  runInOneTurn({{"slow work", [] {
                   std::thread([] { StallDetector::note("another thread"); }).join();
                   StallDetector::note("a note");
                   std::this_thread::sleep_for(lessSlowWork);
                 }}});
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_NE(warnings().front().find("running: a note, slow work" + toldAs(lessSlowWork)), std::string::npos)
      << warnings().front();
  EXPECT_EQ(warnings().front().find("another thread"), std::string::npos) << warnings().front();
}
