// Test label: base
// Work run on a pool's threads and its results brought back to the main
// context, on real GLib threads and the real default main loop.
#include "base/WorkerThreads.h"

#include "KeptWarnings.h"
#include "MainLoop.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

/// The owner the works report to: what came back, and on which thread.
struct Owner {
  // Filled only by result callbacks, in the order the main loop runs them; the first test compares
  // that order with the order of run() calls.
  std::vector<int> results;
  // One entry per result or failure callback, compared with the test thread's id to show that each
  // callback ran on the main thread.
  std::vector<std::thread::id> resultThreads;
  // The reasons passed to a failure callback; it stays empty while works return normally.
  std::vector<std::string> failures;
};

/// A gate works wait at until the test opens it.
class Gate {
 public:
  // A promise can be set only once, so each Gate is opened at most once in a test.
  void open() { opened_.set_value(); }
  void wait() const { opened_future_.wait(); }

 private:
  std::promise<void> opened_;
  // Shared so that wait() can be const and any number of threads can wait on one gate; it is
  // initialised from opened_, which is declared first and so already exists.
  std::shared_future<void> opened_future_ = opened_.get_future().share();
};

/// Runs the main loop until every result posted so far has run: a task
/// posted after them runs after them.
void deliverPosted() {
  // The marker goes to the same default context the pool posts results to, and posted tasks run in
  // order, so once reached is true every earlier result has run.
  bool reached = false;
  postTask(Glib::MainContext::get_default(), "WorkerThreadsTest marker", [&reached] { reached = true; });
  // An ASSERT failing here returns only from this helper, not from the calling test.
  ASSERT_TRUE(runMainLoopUntil([&] { return reached; }));
}

// The list of warnings KeptWarnings collects; the throwing test clears it before each case.
std::vector<std::string>& warnings() { return KeptWarnings::kept(); }

// Calls keep() once, during static initialisation and so before any test runs; the throwing test
// asserts on this flag, which ties that test to warnings being kept.
const bool keepingWarnings = [] {
  KeptWarnings::keep();
  return true;
}();

}  // namespace

TEST(WorkerThreadsTest, WorkRunsOffTheMainThreadAndItsResultsComeBackOnItInOrder) {
  const std::thread::id mainThread = std::this_thread::get_id();
  auto owner = std::make_shared<Owner>();
  // One thread, so works run one at a time in the order run() was called.
  WorkerThreads threads("ordered", 1);
  // Sized up front, and each work writes only its own slot, so the vector never grows while works
  // run.
  std::vector<std::thread::id> workThreads(20);
  for (int i = 0; i < 20; ++i) {
    threads.run(
        "a numbered work", std::weak_ptr<Owner>(owner),
        [i, &workThreads] {
          workThreads[static_cast<std::size_t>(i)] = std::this_thread::get_id();
          return i;
        },
        [](Owner& self, int result) {
          self.results.push_back(result);
          self.resultThreads.push_back(std::this_thread::get_id());
        });
  }
  // Results are appended only on the main loop, so the size reaches 20 only after all 20 result
  // callbacks have run there.
  ASSERT_TRUE(runMainLoopUntil([&] { return owner->results.size() == 20; }));
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(owner->results[static_cast<std::size_t>(i)], i);
    EXPECT_NE(workThreads[static_cast<std::size_t>(i)], mainThread) << "work " << i << " ran on the main thread";
    EXPECT_EQ(owner->resultThreads[static_cast<std::size_t>(i)], mainThread) << "result " << i;
  }
}

TEST(WorkerThreadsTest, AResultIsNeverHandedOverInline) {
  // Even when the work ends before run() returns, its result waits for the
  // main loop: the caller's state is not changed under it.
  auto owner = std::make_shared<Owner>();
  WorkerThreads threads("inline", 1);
  threads.run(
      "quick", std::weak_ptr<Owner>(owner), [] { return 7; },
      [](Owner& self, int result) { self.results.push_back(result); });
  // Waits only for the work itself; its result is posted but cannot run until the main loop turns.
  threads.drain();
  EXPECT_TRUE(owner->results.empty());
  deliverPosted();
  EXPECT_EQ(owner->results, std::vector<int>{7});
}

TEST(WorkerThreadsTest, AGoneOwnersResultIsDroppedAndItsQueuedWorkNeverRuns) {
  auto owner = std::make_shared<Owner>();
  auto other = std::make_shared<Owner>();
  // With one thread, "under way" holds it, "queued" waits behind it and "another owner's" waits
  // behind both.
  WorkerThreads threads("cancelled", 1);
  Gate gate;
  std::atomic<bool> started = false;
  std::atomic<int> ran = 0;
  const auto report = [](Owner& self, int result) { self.results.push_back(result); };
  threads.run(
      "under way", std::weak_ptr<Owner>(owner),
      [&] {
        started = true;
        gate.wait();
        ++ran;
        return 1;
      },
      report);
  threads.run(
      "queued", std::weak_ptr<Owner>(owner),
      [&] {
        ++ran;
        return 2;
      },
      report);
  threads.run(
      "another owner's", std::weak_ptr<Owner>(other), [] { return 3; }, report);
  // Waiting for started makes sure the owner goes away while the first work is running, not before
  // it begins.
  ASSERT_TRUE(runMainLoopUntil([&] { return started.load(); }));
  std::weak_ptr<Owner> watched = owner;
  // This drops the only strong reference, so the pool's weak pointers to this owner are now
  // expired.
  owner.reset();
  ASSERT_TRUE(watched.expired());
  // The running work ends, its result finds no owner and is dropped, and the queued work of the
  // same owner is skipped.
  gate.open();
  threads.drain();
  deliverPosted();
  EXPECT_EQ(ran.load(), 1) << "the work under way ends; the queued one of the gone owner never starts";
  EXPECT_EQ(other->results, std::vector<int>{3}) << "another owner's work is not affected";
}

TEST(WorkerThreadsTest, AThrowIsLoggedAndHandedToFailedOnTheMainThread) {
  ASSERT_TRUE(keepingWarnings);
  struct Case {
    std::function<int()> work;
    std::string why;
  };
  // The second work throws something that is not a std::exception; the reason passed on for it is
  // the fixed text "an unknown exception".
  const std::vector<Case> cases = {
      {[]() -> int { throw std::runtime_error("the disk went away"); }, "the disk went away"},
      {[]() -> int { throw 42; }, "an unknown exception"},
  };
  const std::thread::id mainThread = std::this_thread::get_id();
  // Each case waits for its own failure before the next starts, so two threads never run two
  // failing works at once here.
  WorkerThreads threads("throwing", 2);
  for (const Case& thrown : cases) {
    warnings().clear();
    auto owner = std::make_shared<Owner>();
    threads.run(
        "a failing work", std::weak_ptr<Owner>(owner), thrown.work,
        [](Owner& self, int result) { self.results.push_back(result); },
        [](Owner& self, const std::string& why) {
          self.failures.push_back(why);
          self.resultThreads.push_back(std::this_thread::get_id());
        });
    ASSERT_TRUE(runMainLoopUntil([&] { return !owner->failures.empty(); })) << thrown.why;
    EXPECT_EQ(owner->failures, std::vector<std::string>{thrown.why});
    EXPECT_EQ(owner->resultThreads, std::vector<std::thread::id>{mainThread});
    EXPECT_TRUE(owner->results.empty());
    // The logged warning is the work's label, then " threw: ", then the same reason the failure
    // callback got.
    EXPECT_EQ(warnings(), std::vector<std::string>{"a failing work threw: " + thrown.why});
  }
  // The pool's threads live on.
  auto owner = std::make_shared<Owner>();
  // Two works have thrown on this pool, and it still runs a new work to its result.
  threads.run(
      "after the throws", std::weak_ptr<Owner>(owner), [] { return 5; },
      [](Owner& self, int result) { self.results.push_back(result); });
  ASSERT_TRUE(runMainLoopUntil([&] { return !owner->results.empty(); }));
  EXPECT_EQ(owner->results, std::vector<int>{5});
}

TEST(WorkerThreadsTest, WorkThatReturnsNothingReportsThatItEnded) {
  auto owner = std::make_shared<Owner>();
  WorkerThreads threads("void", 1);
  std::atomic<bool> ran = false;
  threads.run(
      "void work", std::weak_ptr<Owner>(owner), [&ran] { ran = true; }, [](Owner& self) { self.results.push_back(1); });
  ASSERT_TRUE(runMainLoopUntil([&] { return !owner->results.empty(); }));
  EXPECT_TRUE(ran.load());
}

TEST(WorkerThreadsTest, DestroyingThePoolWaitsForNothingAndDropsWhatIsQueued) {
  auto owner = std::make_shared<Owner>();
  Gate gate;
  std::atomic<bool> started = false;
  std::atomic<bool> ended = false;
  std::atomic<bool> queuedRan = false;
  {
    WorkerThreads threads("destroyed", 1);
    threads.run(
        "stalled", std::weak_ptr<Owner>(owner),
        [&] {
          started = true;
          gate.wait();
          ended = true;
          return 1;
        },
        [](Owner& self, int result) { self.results.push_back(result); });
    // On the single thread this waits behind the stalled work, so it is still queued when the pool
    // is destroyed.
    threads.run(
        "queued behind", std::weak_ptr<Owner>(owner), [&] { queuedRan = true; }, [](Owner&) {});
    // The stalled work must be running, not queued, when the scope ends.
    ASSERT_TRUE(runMainLoopUntil([&] { return started.load(); }));
    // Leaving the scope would hang here, were the stalled work waited for.
  }
  // The destructor has returned while the stalled work is still blocked at the gate.
  EXPECT_FALSE(ended.load());
  // The pool is gone, yet the work that was running still ends and posts its result to the owner,
  // who still exists.
  gate.open();
  ASSERT_TRUE(runMainLoopUntil([&] { return !owner->results.empty(); }))
      << "the work under way ends on its own and its owner, still here, hears of it";
  EXPECT_EQ(owner->results, std::vector<int>{1});
  EXPECT_FALSE(queuedRan.load());
}

TEST(WorkerThreadsTest, DrainWaitsForEveryWorkWhileTheMainThreadIsBlocked) {
  auto owner = std::make_shared<Owner>();
  // Twelve works on three threads, so drain has to wait through several rounds of work.
  WorkerThreads threads("drained", 3);
  std::atomic<int> ended = 0;
  for (int i = 0; i < 12; ++i) {
    threads.run(
        "slow", std::weak_ptr<Owner>(owner),
        [&ended, i] {
          // Long enough that the drain finds work still running.
          constexpr auto aLittleWork = 5ms;
          std::this_thread::sleep_for(aLittleWork);
          ++ended;
          return i;
        },
        [](Owner& self, int result) { self.results.push_back(result); });
  }
  // Blocks the main thread, so results are posted during the wait but none of them runs.
  threads.drain();
  EXPECT_EQ(ended.load(), 12);
  EXPECT_EQ(threads.busy(), 0u);
  deliverPosted();
  // All twelve callbacks run in one pass, because each result was already posted by the time drain
  // returned.
  EXPECT_EQ(owner->results.size(), 12u) << "each result was posted before its work counted as ended";
}

TEST(WorkerThreadsTest, NoMoreThanTheLimitRunAtOnce) {
  auto owner = std::make_shared<Owner>();
  constexpr int limit = 2;
  WorkerThreads threads("bounded", limit);
  std::atomic<int> running = 0;
  std::atomic<int> most = 0;
  for (int i = 0; i < 8; ++i) {
    threads.run(
        "counted", std::weak_ptr<Owner>(owner),
        [&] {
          // running counts the works inside this lambda at this moment; most keeps the highest
          // count seen.
          const int now = ++running;
          int seen = most;
          // On failure, compare_exchange_weak reloads seen, so the loop ends once this thread
          // stores now or another thread has stored a count at least as high.
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
          // Long enough that an unbounded pool would have them overlap.
          constexpr auto overlapping = 20ms;
          std::this_thread::sleep_for(overlapping);
          --running;
        },
        [](Owner&) {});
  }
  threads.drain();
  // The lower bound shows the works really ran; the upper bound is the limit under test.
  EXPECT_GE(most.load(), 1);
  EXPECT_LE(most.load(), limit);
}
