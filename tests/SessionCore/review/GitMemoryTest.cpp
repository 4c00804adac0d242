// Test label: review
#include "review/GitMemory.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The gits of every review together hold no more than the budget: a share
// that is not free waits for one given back, or fails at its deadline.
TEST(GitMemory, SharesTogetherNeverPassTheBudget) {
  GitMemory memory(std::size_t{1} << 30);
  std::optional<GitMemory::Share> diff = memory.take(true, Clock::now() + 1s);
  std::optional<GitMemory::Share> listing = memory.take(true, Clock::now() + 1s);
  ASSERT_TRUE(diff && listing);
  EXPECT_EQ(diff->bytes(), std::size_t{512} << 20);
  EXPECT_FALSE(memory.take(false, Clock::now() + 50ms)) << "nothing is left";
  auto waiting = std::async(std::launch::async, [&] { return memory.take(false, Clock::now() + 30s); });
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  diff.reset();
  const std::optional<GitMemory::Share> after = waiting.get();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->bytes(), std::size_t{256} << 20);
  EXPECT_TRUE(memory.take(false, Clock::now()));
  EXPECT_FALSE(memory.take(true, Clock::now())) << "512 + 256 taken of 1024";
}

TEST(GitMemory, BoundsAreNamedAsTheReviewTellsThem) {
  EXPECT_EQ(GitMemory::named(std::size_t{2} << 30), "2 GB");
  EXPECT_EQ(GitMemory::named(std::size_t{512} << 20), "512 MB");
}

}  // namespace
