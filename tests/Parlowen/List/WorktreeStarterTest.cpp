// Test label: tabs
// The worktree prompt's decisions: which typed names start a session, with
// what, and that one prompt starts at most one.
#include "List/WorktreeStarter.h"

#include "GitRepo.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// One recorded callback. Defaulted equality lets whole lists of calls be compared in one
// expectation.
struct Call {
  std::string branch;
  bool terminal;
  bool operator==(const Call&) const = default;
};

class WorktreeStarterTest : public testing::Test {
 protected:
  // Every start the starter makes is recorded with its branch and its terminal flag. Tests can
  // then check both what was passed and how many times.
  WorktreeStarter starter{[this](const std::string& branch, bool terminal) { calls.push_back({branch, terminal}); }};
  std::vector<Call> calls;
};

TEST_F(WorktreeStarterTest, TypedNamesAreTrimmedOfSpacesAndTabsOnly) {
  // Only spaces and tabs are trimmed from the ends. Inner spaces and line feeds stay, and a name
  // can start only if something is left after trimming.
  const std::pair<std::string, std::string> rows[] = {
      {" feature/login ", "feature/login"},
      {"\tfix\t", "fix"},
      {"a b", "a b"},
      {"  \t ", ""},
      {"", ""},
      {"\nx\n", "\nx\n"},
  };
  for (const auto& [typed, expected] : rows) {
    SCOPED_TRACE("[" + typed + "]");
    EXPECT_EQ(WorktreeStarter::trimmed(typed), expected);
    EXPECT_EQ(WorktreeStarter::canStart(typed), !expected.empty());
  }
}

TEST_F(WorktreeStarterTest, BlankAndRefusedNamesStartNothing) {
  // Blank input is refused, and so are names with .., a leading dash (even after trimming), a
  // .lock ending, @{ or an inner space. Each name is tried through both start and submit.
  const std::pair<std::string, WorktreeStarter::Outcome> rows[] = {
      {"", WorktreeStarter::Outcome::blank},          {" \t ", WorktreeStarter::Outcome::blank},
      {"../../x", WorktreeStarter::Outcome::invalid}, {"../escape", WorktreeStarter::Outcome::invalid},
      {"-x", WorktreeStarter::Outcome::invalid},      {" -x ", WorktreeStarter::Outcome::invalid},
      {"a..b", WorktreeStarter::Outcome::invalid},    {"x.lock", WorktreeStarter::Outcome::invalid},
      {"@{-1}", WorktreeStarter::Outcome::invalid},   {"a b", WorktreeStarter::Outcome::invalid},
  };
  for (const auto& [typed, outcome] : rows) {
    SCOPED_TRACE("[" + typed + "]");
    EXPECT_EQ(starter.start(typed, true), outcome);
    EXPECT_EQ(starter.submit(typed), outcome);
  }
  EXPECT_TRUE(calls.empty());
  // Refusals leave the starter unstarted, so a valid name afterwards still starts and reaches the
  // callback once.
  EXPECT_FALSE(starter.started()) << "a refused name leaves the prompt ready for another";
  EXPECT_EQ(starter.start("fine", true), WorktreeStarter::Outcome::started);
  EXPECT_EQ(calls, (std::vector<Call>{{"fine", true}}));
}

TEST_F(WorktreeStarterTest, ButtonsAndReturnPassTheirKindAndOnlyTheFirstStartCounts) {
  // start passes the trimmed name with its terminal flag. After one start, every later start or
  // submit reports alreadyStarted and makes no call.
  EXPECT_EQ(starter.start(" feature/login ", true), WorktreeStarter::Outcome::started);
  EXPECT_EQ(starter.submit("feature/login"), WorktreeStarter::Outcome::alreadyStarted);
  EXPECT_EQ(starter.start("other", false), WorktreeStarter::Outcome::alreadyStarted);
  EXPECT_EQ(calls, (std::vector<Call>{{"feature/login", true}}));

  std::vector<Call> returns;
  WorktreeStarter onReturn([&](const std::string& branch, bool terminal) { returns.push_back({branch, terminal}); });
  // The field's activation and the default button both fire on one Return.
  EXPECT_EQ(onReturn.submit("topic"), WorktreeStarter::Outcome::started);
  EXPECT_EQ(onReturn.start("topic", false), WorktreeStarter::Outcome::alreadyStarted);
  EXPECT_EQ(returns, (std::vector<Call>{{"topic", false}}));
}

}  // namespace
