// Test label: records
#include "records/SessionRecord.h"

#include <gtest/gtest.h>

namespace {

using Links = std::vector<std::string>;
using OptionalLinks = std::optional<Links>;

// The id is fixed, and only the name and terminal flag vary; every other field is the same for
// every call.
SessionRecord record(std::optional<std::string> name = std::nullopt, std::optional<bool> terminal = std::nullopt) {
  return SessionRecord(*Uuid::parse("6F1C2A40-0C3B-4D8E-9A51-2B7D0E4F8C11"), "/work/app", "/work/app", "main", name, "",
                       false, SessionState::idle, std::nullopt, terminal);
}

// Both ends are included: ("L", 1, 3) gives L1, L2, L3.
Links numbered(const std::string& prefix, int from, int to) {
  Links out;
  for (int i = from; i <= to; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// In order of precedence, the rows show the title as the custom name (even an empty one), then the
// name, then "Terminal" when the flag is true, then "New session". isTerminal is true only for an
// explicit true; an absent flag reads as false.
TEST(SessionRecord, TitleAndFlags) {
  struct Row {
    std::optional<std::string> customName;
    std::optional<std::string> name;
    std::optional<bool> terminal;
    std::string title;
  };
  const Row rows[] = {
      {"Mine", "Auto", true, "Mine"},
      {"", "Auto", std::nullopt, ""},
      {std::nullopt, "Auto", true, "Auto"},
      {std::nullopt, std::nullopt, true, "Terminal"},
      {std::nullopt, std::nullopt, false, "New session"},
      {std::nullopt, std::nullopt, std::nullopt, "New session"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    SessionRecord r = record(row.name, row.terminal);
    r.customName = row.customName;
    EXPECT_EQ(r.title(), row.title);
    EXPECT_EQ(r.isTerminal(), row.terminal == true);
  }
  // A fresh record has all three flags off, and each getter reads only its own field.
  SessionRecord r = record();
  EXPECT_FALSE(r.isFlagged() || r.isDone() || r.isArchived());
  r.flagged = true;
  r.done = false;
  r.archived = true;
  EXPECT_TRUE(r.isFlagged());
  EXPECT_FALSE(r.isDone());
  EXPECT_TRUE(r.isArchived());
}

TEST(SessionRecord, MergeRequestLinkEdits) {
  // add and replace both call addMergeRequests; the bool picks whether the given links replace the
  // list.
  enum class Edit { add, replace, remove, restore };
  struct Row {
    const char* what;
    OptionalLinks list;
    OptionalLinks removed;
    Edit edit;
    Links links;  // the argument of add, replace or remove (first entry)
    OptionalLinks expectedList;
    OptionalLinks expectedRemoved;
  };
  // Worked rules from the rows: adding moves links already present to the end (Y,Z plus X,Y gives
  // Z,X,Y); removed links are never added; the list keeps its newest 20 entries; an absent list
  // and an empty one are different results.
  const Row rows[] = {
      {"adding moves known links to the end",
       Links{"Y", "Z"},
       std::nullopt,
       Edit::add,
       {"X", "Y"},
       Links{"Z", "X", "Y"},
       std::nullopt},
      {"a removed link is not added", std::nullopt, Links{"X"}, Edit::add, {"X"}, std::nullopt, Links{"X"}},
      {"a removed link is not added when replacing",
       Links{"Y"},
       Links{"X"},
       Edit::replace,
       {"X", "Z"},
       Links{"Z"},
       Links{"X"}},
      {"replacing with nothing leaves an empty list",
       std::nullopt,
       std::nullopt,
       Edit::replace,
       {},
       Links{},
       std::nullopt},
      {"adding nothing changes nothing", std::nullopt, std::nullopt, Edit::add, {}, std::nullopt, std::nullopt},
      {"a repeated new link lands at its last place",
       Links{"A"},
       std::nullopt,
       Edit::add,
       {"X", "B", "X"},
       Links{"A", "B", "X"},
       std::nullopt},
      {"replacing keeps repeats as given",
       Links{"A"},
       std::nullopt,
       Edit::replace,
       {"X", "X"},
       Links{"X", "X"},
       std::nullopt},
      {"a 21st link drops the oldest",
       numbered("L", 1, 20),
       std::nullopt,
       Edit::add,
       {"N"},
       [] {
         // L1 to L20 plus N makes 21 entries, so L1 goes and L2 to L20 are followed by N.
         Links l = numbered("L", 2, 20);
         l.push_back("N");
         return l;
       }(),
       std::nullopt},
      {"25 new links keep the last 20", Links{"A"}, std::nullopt, Edit::add, numbered("N", 1, 25), numbered("N", 6, 25),
       std::nullopt},
      {"removing takes every copy out and remembers the link last",
       Links{"X", "Y", "X"},
       Links{"X", "Z"},
       Edit::remove,
       {"X"},
       Links{"Y"},
       Links{"Z", "X"}},
      {"removing from an absent list keeps it absent",
       std::nullopt,
       std::nullopt,
       Edit::remove,
       {"X"},
       std::nullopt,
       Links{"X"}},
      {"restoring appends the removed links",
       Links{"A", "X"},
       Links{"X", "B"},
       Edit::restore,
       {},
       Links{"A", "X", "B"},
       std::nullopt},
      {"restoring nothing leaves an empty list", std::nullopt, std::nullopt, Edit::restore, {}, Links{}, std::nullopt},
      {"restoring keeps the newest 20",
       numbered("L", 1, 19),
       Links{"R1", "R2"},
       Edit::restore,
       {},
       [] {
         // 19 links plus the 2 restored make 21, so L1 is dropped and the restored links go last.
         Links l = numbered("L", 2, 19);
         l.push_back("R1");
         l.push_back("R2");
         return l;
       }(),
       std::nullopt},
      {"links match up to canonical equivalence",
       Links{"https://h/caf\xC3\xA9"},
       std::nullopt,
       Edit::add,
       {"https://h/cafe\xCC\x81", "Y"},
       Links{"https://h/cafe\xCC\x81", "Y"},
       std::nullopt},
      {"links do not match across letter case",
       Links{"https://h/A"},
       std::nullopt,
       Edit::add,
       {"https://h/a"},
       Links{"https://h/A", "https://h/a"},
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SessionRecord r = record();
    r.mergeRequests = row.list;
    r.removedMergeRequests = row.removed;
    // Each row makes exactly one edit on a record whose two lists are set straight from the row,
    // so lists that start absent are tested too.
    switch (row.edit) {
      case Edit::add:
        r.addMergeRequests(row.links, false);
        break;
      case Edit::replace:
        r.addMergeRequests(row.links, true);
        break;
      case Edit::remove:
        r.removeMergeRequest(row.links.front());
        break;
      case Edit::restore:
        r.restoreRemovedMergeRequests();
        break;
    }
    // The expectations compare optionals, so a list left absent and a list that became empty count
    // as different outcomes.
    EXPECT_EQ(r.mergeRequests, row.expectedList);
    EXPECT_EQ(r.removedMergeRequests, row.expectedRemoved);
  }
}

// Trace: after X,Y is added and X removed, the list is Y and X is in the removed list. Adding X
// again does nothing. Replacing with X,Z keeps only Z. Restoring appends X and clears the removed
// list back to absent.
TEST(SessionRecord, RemovedLinksStayOutUntilRestored) {
  SessionRecord r = record();
  r.addMergeRequests({"X", "Y"}, false);
  r.removeMergeRequest("X");
  r.addMergeRequests({"X"}, false);
  r.addMergeRequests({"X", "Z"}, true);
  EXPECT_EQ(r.mergeRequests, (Links{"Z"}));
  r.restoreRemovedMergeRequests();
  EXPECT_EQ(r.mergeRequests, (Links{"Z", "X"}));
  EXPECT_EQ(r.removedMergeRequests, std::nullopt);
}

// The limit is 3600 s. The rows show a record is picked only when it is idle, not terminal, not
// shown, has a known activity time and has been idle at least the limit: exactly 3600 is picked,
// 3599.999 is not.
TEST(SessionRecord, PicksIdleSessionsToDisconnect) {
  const Date now = Dates::fromReferenceSeconds(1'000'000);
  struct Row {
    const char* what;
    SessionState state;
    std::optional<bool> terminal;
    std::optional<double> idleSeconds;
    bool shown;
    bool picked;
  };
  const Row rows[] = {
      {"idle exactly the limit", SessionState::idle, std::nullopt, 3600, false, true},
      {"idle longer", SessionState::idle, false, 7200, false, true},
      {"idle a second too short", SessionState::idle, std::nullopt, 3599, false, false},
      {"idle a moment too short", SessionState::idle, std::nullopt, 3599.999, false, false},
      {"shown", SessionState::idle, std::nullopt, 7200, true, false},
      {"terminal", SessionState::idle, true, 7200, false, false},
      {"no activity known", SessionState::idle, std::nullopt, std::nullopt, false, false},
      {"activity in the future", SessionState::idle, std::nullopt, -10, false, false},
      {"finished", SessionState::finished, std::nullopt, 7200, false, false},
      {"needs you", SessionState::needsYou, std::nullopt, 7200, false, false},
      {"working", SessionState::working, std::nullopt, 7200, false, false},
      {"exited", SessionState::exited, std::nullopt, 7200, false, false},
      {"unknown", SessionState::unknown, std::nullopt, 7200, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SessionRecord r = record(std::nullopt, row.terminal);
    r.state = row.state;
    // Rows without seconds leave lastActivity as record() built it; a negative count puts the
    // activity after now.
    if (row.idleSeconds) r.lastActivity = now - Seconds(*row.idleSeconds);
    // other is never picked because it has no activity time. It gives shown a value that is not r
    // in the rows where r is not shown.
    const SessionRecord other(Uuid::random(), "/x", "/x", "main", std::nullopt, "", false, SessionState::idle,
                              std::nullopt, std::nullopt);
    std::optional<Uuid> shown = row.shown ? std::optional(r.id) : std::optional(other.id);
    std::set<Uuid> expected;
    if (row.picked) expected.insert(r.id);
    EXPECT_EQ(idleToDisconnect({r, other}, 3600, shown, now), expected);
  }
}

TEST(SessionRecord, ANonNumberPicksNothing) {
  const Date now = Dates::fromReferenceSeconds(1'000'000);
  SessionRecord r = record();
  r.lastActivity = now - Seconds(7200);
  // A NaN limit picks nothing, and neither does a NaN activity time; the last check shows the same
  // record is picked once both numbers are real.
  EXPECT_EQ(idleToDisconnect({r}, std::nan(""), std::nullopt, now), std::set<Uuid>{});
  r.lastActivity = Dates::fromReferenceSeconds(std::nan(""));
  EXPECT_EQ(idleToDisconnect({r}, 3600, std::nullopt, now), std::set<Uuid>{});
  r.lastActivity = now - Seconds(7200);
  EXPECT_EQ(idleToDisconnect({r}, 3600, std::nullopt, now), std::set<Uuid>{r.id});
}

}  // namespace
