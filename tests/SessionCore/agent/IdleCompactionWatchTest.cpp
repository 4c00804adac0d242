// Test label: agent
#include "agent/IdleCompactionWatch.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(IdleCompaction, LooksLikeIdleCompactionTable) {
  struct Row {
    std::optional<std::string_view> status;
    long long turnStarts;
    std::optional<long long> turnStartsWhenIdle;
    double busyFor;
    bool expected;
  };
  const Row rows[] = {
      {"busy", 3, 3, 149.9, true},     {"busy", 2, 3, 0, true},
      {"busy", 3, 3, 150.0, false},    {"busy", 3, 3, std::numeric_limits<double>::quiet_NaN(), false},
      {"busy", 4, 3, 10, false},       {"busy", 3, std::nullopt, 10, false},
      {"waiting", 3, 3, 10, false},    {"Busy", 3, 3, 10, false},
      {std::nullopt, 3, 3, 10, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.status.value_or("(none)")) + " " + std::to_string(row.turnStarts) + " " +
                 (row.turnStartsWhenIdle ? std::to_string(*row.turnStartsWhenIdle) : "(none)") + " " +
                 std::to_string(row.busyFor));
    EXPECT_EQ(looksLikeIdleCompaction(row.status, row.turnStarts, row.turnStartsWhenIdle, row.busyFor), row.expected);
  }
}

struct Step {
  std::optional<std::string_view> status;
  std::optional<long long> turnStarts;
  double at;  // seconds
  bool expected;
};

void runSequence(const std::vector<Step>& steps) {
  IdleCompactionWatch watch;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE("step " + std::to_string(i) + ": " + std::string(step.status.value_or("(none)")));
    EXPECT_EQ(watch.update(step.status, step.turnStarts, Dates::fromReferenceSeconds(step.at)), step.expected);
  }
}

TEST(IdleCompaction, BusySpellAfterIdleCountsUntilTheLimit) {
  runSequence({{"idle", 3, 1000, false},
               {"busy", 3, 1010, true},
               {"busy", 3, 1110, true},
               {"busy", 3, 1159.9, true},
               {"busy", 3, 1160, false},
               {"busy", 3, 1161, false},
               {"idle", 3, 1170, false},  // a new idle starts over
               {"busy", 3, 1171, true}});
}

TEST(IdleCompaction, ANewTurnEndsIt) {
  runSequence({{"idle", 3, 0, false}, {"busy", 3, 0, true}, {"busy", 4, 100, false}});
}

TEST(IdleCompaction, OtherStatusesClearTheRecordedCount) {
  runSequence({{"idle", 3, 0, false}, {"waiting", 3, 1, false}, {"busy", 3, 2, false}});
  runSequence({{"idle", 3, 0, false}, {std::nullopt, 3, 1, false}, {"busy", 3, 2, false}});
}

TEST(IdleCompaction, BusyWithoutRecordedIdleNeverCounts) {
  runSequence({{"busy", 0, 0, false}, {"busy", 0, 1, false}});
  runSequence({{"idle", std::nullopt, 0, false}, {"busy", 0, 1, false}});
}

TEST(IdleCompaction, AnAbsentCountWhileBusyIsTakenAsZero) {
  runSequence({{"idle", 2, 0, false}, {"busy", std::nullopt, 1, true}, {"busy", std::nullopt, 151, false}});
}

}  // namespace
