// Test label: agent
#include "agent/RateLimits.h"

#include "SpecialFiles.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Window = RateLimits::Window;

TEST(RateLimits, ReadTakesTheRateLimitsMember) {
  struct Case {
    const char* file;
    std::optional<RateLimits> expected;
  };
  // A wrongly typed member anywhere makes the whole read fail, a null window counts as absent, an
  // empty window object becomes a Window with neither field, unknown keys such as "other" are
  // ignored, and cut-off JSON fails.
  const Case cases[] = {
      {R"({"model":{"id":"x"},"rate_limits":{"five_hour":{"used_percentage":12.5,"resets_at":1765500000},)"
       R"("seven_day":{"used_percentage":40,"resets_at":1765900000.5}}})",
       RateLimits{Window{12.5, 1765500000.0}, Window{40.0, 1765900000.5}}},
      {R"({"rate_limits":{"five_hour":{"used_percentage":3}}})", RateLimits{Window{3.0, std::nullopt}, std::nullopt}},
      {R"({"rate_limits":{"five_hour":null,"seven_day":{},"other":1}})", RateLimits{std::nullopt, Window{}}},
      {R"({"rate_limits":{}})", RateLimits{}},
      {R"({"rate_limits":null})", std::nullopt},
      {R"({"session_id":"x"})", std::nullopt},
      {R"({"rate_limits":{"five_hour":{"used_percentage":"12"}}})", std::nullopt},
      {R"({"rate_limits":{"seven_day":[]}})", std::nullopt},
      {R"({"rate_limits":"full"})", std::nullopt},
      {R"([1])", std::nullopt},
      {R"({"rate_limits":)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Each case writes its own directory, so no file from an earlier case is read.
    TempDir dir;
    writeFile(dir / "rate-limits.json", c.file);
    EXPECT_EQ(RateLimits::read(dir / "rate-limits.json"), c.expected);
  }
  TempDir dir;
  EXPECT_EQ(RateLimits::read(dir / "missing.json"), std::nullopt);
}

TEST(RateLimits, KeepingNewerMergesEachWindowByItself) {
  struct Case {
    const char* what;
    std::optional<Window> held, fresh, expected;
  };
  // A later resets_at wins outright; with equal resets the higher used percentage wins; an absent
  // reset counts as 0, so 20 with none ties 10 at 0 and wins by percentage.
  const Case cases[] = {
      {"later reset wins", Window{80.0, 1000.0}, Window{5.0, 2000.0}, Window{5.0, 2000.0}},
      {"earlier reset loses", Window{5.0, 2000.0}, Window{80.0, 1000.0}, Window{5.0, 2000.0}},
      {"same reset, lower fresh", Window{40.0, 1000.0}, Window{30.0, 1000.0}, Window{40.0, 1000.0}},
      {"same reset, higher fresh", Window{30.0, 1000.0}, Window{40.0, 1000.0}, Window{40.0, 1000.0}},
      {"same reset, equal", Window{30.0, 1000.0}, Window{30.0, std::optional<double>(1000.0)}, Window{30.0, 1000.0}},
      {"absent reset counts as 0", Window{10.0, 0.0}, Window{20.0, std::nullopt}, Window{20.0, std::nullopt}},
      {"both absent", std::nullopt, std::nullopt, std::nullopt},
      {"held absent", std::nullopt, Window{1.0, 5.0}, Window{1.0, 5.0}},
      {"fresh absent", Window{1.0, 5.0}, std::nullopt, Window{1.0, 5.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // sevenDay stays fixed, and held's later reset of 9000 beats fresh's 100 in every case,
    // showing each window is merged apart from the other.
    RateLimits held{c.held, Window{50.0, 9000.0}};
    RateLimits fresh{c.fresh, Window{1.0, 100.0}};
    RateLimits merged = held.keepingNewer(fresh);
    EXPECT_EQ(merged.fiveHour, c.expected);
    EXPECT_EQ(merged.sevenDay, (Window{50.0, 9000.0}));
  }
}

TEST(RateLimits, ResetDateIsUnixSeconds) {
  EXPECT_EQ(Window{}.resetDate(), std::nullopt);
  EXPECT_DOUBLE_EQ(Dates::unixSeconds(*Window{std::nullopt, 1765500000.0}.resetDate()), 1765500000.0);
}

TEST(RateLimits, TimeUntilCountsDown) {
  struct Case {
    double seconds;
    const char* text;
  };
  // Under one second reads "now"; from one second up to 120 it reads "1m", then whole minutes
  // rounded down; from an hour, hours and minutes; from a day, days and hours; NaN and negative
  // infinity read "now", and very large or infinite spans show the same largest count.
  const Case cases[] = {
      {0.5, "now"},
      {-10, "now"},
      {0, "now"},
      {1, "1m"},
      {59, "1m"},
      {119.9, "1m"},
      {120, "2m"},
      {3599, "59m"},
      {3600, "1h0m"},
      {86399, "23h59m"},
      {86400, "1d0h"},
      {90061, "1d1h"},
      {6 * 86400 + 23 * 3600 + 59, "6d23h"},
      {std::nan(""), "now"},
      {-std::numeric_limits<double>::infinity(), "now"},
      {1e30, "106751991167300d15h"},
      {std::numeric_limits<double>::infinity(), "106751991167300d15h"},
  };
  // A fixed instant keeps every case independent of the clock.
  const Date now = Dates::fromUnixSeconds(1765500000.0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(timeUntil(now + Seconds(c.seconds), now), c.text);
  }
}

TEST(RateLimits, ReadSkipsFifosDevicesAndOversizedFilesAtOnce) {
  TempDir dir;
  makeFifo(dir / "fifo.json");
  std::filesystem::create_symlink("/dev/zero", dir / "zero.json");
  writeFile(dir / "large.json",
            R"({"rate_limits":{"five_hour":{"used_percentage":1}}})" + std::string(RateLimits::largestFile, ' '));
  for (const char* name : {"fifo.json", "zero.json", "large.json"}) {
    SCOPED_TRACE(name);
    // Starts as a non-empty value, so nullopt afterwards shows the read ran and returned nothing.
    std::optional<RateLimits> read = RateLimits{};
    EXPECT_TRUE(
        returnsWithin(std::chrono::seconds(5), {dir / "fifo.json"}, [&] { read = RateLimits::read(dir / name); }));
    EXPECT_EQ(read, std::nullopt);
  }
}

}  // namespace
