// Test label: base
#include "base/PostTask.h"
#include "base/StallDetector.h"

#include "KeptWarnings.h"
#include "MainLoop.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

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
  runMainLoopFor(20ms);
}

}  // namespace

TEST(StallDetectorTest, ATurnOverTheLimitIsReportedWithWhatRanInIt) {
  ASSERT_TRUE(watching);
  warnings().clear();
  runInOneTurn({{"quick work", [] {}}, {"slow work", [] { std::this_thread::sleep_for(400ms); }}});
  ASSERT_EQ(warnings().size(), 1u);
  const std::string& warning = warnings().front();
  EXPECT_TRUE(warning.starts_with("The main loop was held for ")) << warning;
  EXPECT_NE(warning.find("ms of it waiting for a processor), running: quick work ("), std::string::npos) << warning;
  EXPECT_NE(warning.find(" ms), slow work (4"), std::string::npos) << warning;
}

// Time the program spends between its own iterations is no turn, and a
// nested loop ends the turn that runs it: neither holds the window up.
TEST(StallDetectorTest, WaitsOutsideTheLoopAndNestedLoopsAreNoStall) {
  warnings().clear();
  runMainLoopFor(20ms);
  std::this_thread::sleep_for(400ms);
  runMainLoopFor(20ms);
  runInOneTurn({{"a nested loop", [] { runMainLoopFor(600ms); }}});
  EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST(StallDetectorTest, NotesOutsideATurnOrFromOtherThreadsAreDropped) {
  warnings().clear();
  runMainLoopFor(20ms);
  std::thread([] { StallDetector::note("another thread"); }).join();
  runInOneTurn({{"slow work", [] {
                   std::thread([] { StallDetector::note("another thread"); }).join();
                   StallDetector::note("a note");
                   std::this_thread::sleep_for(300ms);
                 }}});
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_NE(warnings().front().find("running: a note, slow work (3"), std::string::npos) << warnings().front();
  EXPECT_EQ(warnings().front().find("another thread"), std::string::npos) << warnings().front();
}
