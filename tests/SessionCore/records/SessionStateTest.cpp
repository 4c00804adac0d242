// Test label: records
#include "records/SessionState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using enum SessionState;
constexpr SessionState all[] = {needsYou, working, background, finished, idle, exited, unknown};
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The JSON form of each state is exactly its enumerator name in quotes, and reading that text
// gives back the same state.
TEST(SessionState, IsStoredByCaseName) {
  const char* const texts[] = {"needsYou", "working", "background", "finished", "idle", "exited", "unknown"};
  for (size_t i = 0; i < std::size(all); ++i) {
    SCOPED_TRACE(texts[i]);
    EXPECT_EQ(Json::write(Json::toValue(all[i])), std::string("\"") + texts[i] + "\"");
    EXPECT_EQ(Json::read<SessionState>(Json::parse(std::string("\"") + texts[i] + "\"")), all[i]);
  }
}

TEST(SessionState, UnknownTextFailsTheRead) {
  // Wrong case, trailing space, empty text, spaced words, a number, null and an object each throw
  // ReadError instead of turning into unknown.
  for (const char* text : {R"("NeedsYou")", R"("idle ")", R"("")", R"("needs you")", "0", "null", "{}"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Json::read<SessionState>(Json::parse(text)), Json::ReadError);
  }
}

// One input row for nextState; secondsWithoutStatus may be NaN to test the grace check.
struct StateRow {
  SessionState previous;
  std::optional<std::string_view> status;
  bool running;
  bool viewed;
  double secondsWithoutStatus;
  SessionState expected;
};

TEST(SessionState, NextStateTable) {
  // The groups give the order of precedence: not running wins first, then a missing status, then
  // the exact status word, and only "idle" looks at viewed and at the previous state. The grace
  // period ends at 10 s: 9.99 keeps working, and 10.0 or NaN gives unknown.
  const StateRow rows[] = {
      // A process that is not running has exited, whatever it reported.
      {working, "busy", false, true, 0, exited},
      {idle, std::nullopt, false, false, 100, exited},
      {exited, "waiting", false, false, 0, exited},
      // No status: the previous state holds for the grace period only.
      {working, std::nullopt, true, false, 9.99, working},
      {finished, std::nullopt, true, true, 0, finished},
      {working, std::nullopt, true, false, 10.0, unknown},
      {working, std::nullopt, true, false, nan, unknown},
      // Status words, exact and case-sensitive; time plays no part.
      {idle, "waiting", true, true, nan, needsYou},
      {needsYou, "busy", true, false, 500, working},
      {working, "shell", true, false, 0, background},
      {working, "Idle", true, false, 0, unknown},
      {working, "idle ", true, false, 0, unknown},
      {working, "", true, false, 0, unknown},
      {idle, "compacting", true, false, 0, unknown},
      // Idle and viewed: idle, whatever came before.
      {finished, "idle", true, true, 0, idle},
      {working, "idle", true, true, 0, idle},
      {exited, "idle", true, true, 0, idle},
      // Idle and not viewed: finished after activity, and it stays finished.
      {needsYou, "idle", true, false, 0, finished},
      {working, "idle", true, false, 0, finished},
      {background, "idle", true, false, 0, finished},
      {finished, "idle", true, false, 0, finished},
      {idle, "idle", true, false, 0, idle},
      {unknown, "idle", true, false, 0, idle},
      {exited, "idle", true, false, 0, idle},
  };
  for (const StateRow& row : rows) {
    // Rows carry no label, so the trace spells out every input of the failing row.
    SCOPED_TRACE(std::string(name(row.previous)) + " " + std::string(row.status.value_or("(none)")) +
                 (row.running ? " running" : " stopped") + (row.viewed ? " viewed " : " unviewed ") +
                 std::to_string(row.secondsWithoutStatus));
    EXPECT_EQ(nextState(row.previous, row.status, row.running, row.viewed, row.secondsWithoutStatus), row.expected);
  }
}

struct NotificationRow {
  SessionState from, to;
  bool muted, viewed;
  std::optional<NotificationKind> expected;
};

// The rows show a notification only when the state changes into finished or needsYou on a session
// that is neither muted nor viewed. The kind always matches the new state, and moving into idle,
// exited, background or unknown never notifies.
TEST(SessionState, NotificationTable) {
  const NotificationRow rows[] = {
      {working, finished, false, false, NotificationKind::finished},
      {working, finished, false, true, std::nullopt},
      {working, finished, true, false, std::nullopt},
      {finished, finished, false, false, std::nullopt},
      {needsYou, needsYou, false, false, std::nullopt},
      {needsYou, working, false, false, std::nullopt},
      {unknown, needsYou, false, false, NotificationKind::needsYou},
      {working, needsYou, true, false, std::nullopt},
      {working, needsYou, false, true, std::nullopt},
      {working, idle, false, false, std::nullopt},
      {working, exited, false, false, std::nullopt},
      {idle, background, false, false, std::nullopt},
      {working, unknown, false, false, std::nullopt},
  };
  for (const NotificationRow& row : rows) {
    SCOPED_TRACE(std::string(name(row.from)) + " -> " + std::string(name(row.to)) + (row.muted ? " muted" : "") +
                 (row.viewed ? " viewed" : ""));
    EXPECT_EQ(notificationFor(row.from, row.to, row.muted, row.viewed), row.expected);
  }
}

TEST(ReviewMessage, CanSendUnlessArchivedWaitingForTheUserOrExited) {
  // Second item: whether a message can be sent when not archived; needsYou and exited are the only
  // states that refuse.
  const std::pair<SessionState, bool> rows[] = {
      {SessionState::needsYou, false}, {SessionState::working, true}, {SessionState::background, true},
      {SessionState::finished, true},  {SessionState::idle, true},    {SessionState::exited, false},
      {SessionState::unknown, true},
  };
  for (const auto& [state, expected] : rows) {
    SCOPED_TRACE(std::string(name(state)));
    EXPECT_EQ(ReviewMessage::canSend(state, false), expected);
    // Archived refuses in every state.
    EXPECT_FALSE(ReviewMessage::canSend(state, true));
  }
}

}  // namespace
