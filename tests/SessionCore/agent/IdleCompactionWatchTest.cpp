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

// Fault: a prompt sent to an idle agent never showed as working, once in a
// few tries (more often when the user clicked another session meanwhile):
// the poll reads the status file and then the transcript, so a read that
// fell between the agent's two writes paired "idle" with the new turn's
// count, and the whole turn was taken for the agent compacting by itself.
// The orders a prompt's writes and the poll's reads can come in:
TEST(IdleCompaction, APromptIsATurnWhicheverOrderItsWritesAreReadIn) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"status and transcript read after both writes",
       {{"idle", 3, 0, false}, {"busy", 4, 1, false}, {"busy", 4, 2, false}}},
      {"the transcript read after the prompt, the status before its busy",
       {{"idle", 3, 0, false}, {"idle", 4, 1, false}, {"busy", 4, 2, false}, {"busy", 4, 3, false}}},
      {"the busy read before the transcript shows the turn",
       {{"idle", 3, 0, false}, {"busy", 3, 1, true}, {"busy", 4, 2, false}}},
      {"a second prompt after the first turn's end was read",
       {{"idle", 3, 0, false},
        {"busy", 4, 1, false},
        {"idle", 4, 9, false},
        {"idle", 5, 10, false},
        {"busy", 5, 11, false}}},
      {"the agent compacting by itself, idle read twice",
       {{"idle", 3, 0, false}, {"idle", 3, 1, false}, {"busy", 3, 2, true}}},
      {"a count the idle spell began without",
       {{"idle", std::nullopt, 0, false}, {"idle", 3, 1, false}, {"busy", 3, 2, true}}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    runSequence(row.steps);
  }
}

}  // namespace
