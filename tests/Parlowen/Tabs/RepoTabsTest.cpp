// Test label: tabs
// The project tabs' counts, selection and swatch colours over a store loaded
// from a real state file.
#include "../List/ListFixture.h"

#include "Tabs/RepoTabs.h"

#include <fstream>
#include <limits>

namespace {

// Gets load, store, stateFile, loadedStore and questions from ListTest, so each test works on a
// store read from a state file rather than one built in memory.
class RepoTabsTest : public ListTest {};

// Four of the six sessions need the user: a1, a2, w1 and o1, so "All" is 4. "/r/app" is 2 because
// the archived a2 counts alongside a1, while the working a3 does not. "/r/quiet" is 0 because q1
// is finished.
TEST_F(RepoTabsTest, AllCountsEveryProjectAndArchivedSessionsAProjectOnlyItsOwn) {
  // Each repo is given as root, name and colour index, the same order Repo takes in the swatch
  // test below.
  load({{"/r/app", "app", 0}, {"/r/web", "web", 1}, {"/r/quiet", "quiet", 2}},
       {
           {.name = "a1", .state = SessionState::needsYou, .root = "/r/app"},
           {.name = "a2", .state = SessionState::needsYou, .root = "/r/app", .archived = true},
           {.name = "a3", .state = SessionState::working, .root = "/r/app"},
           {.name = "w1", .state = SessionState::needsYou, .root = "/r/web"},
           {.name = "q1", .state = SessionState::finished, .root = "/r/quiet"},
           // A session of a project that has no tab any more still counts under "All".
           {.name = "o1", .state = SessionState::needsYou, .root = "/r/gone"},
       });
  const auto& sessions = *store->sessions;
  EXPECT_EQ(RepoTabs::needsYou(sessions, std::nullopt), 4u);
  EXPECT_EQ(RepoTabs::needsYou(sessions, std::nullopt), store->needsYouCount()) << "the badge the dock shows";
  EXPECT_EQ(RepoTabs::needsYou(sessions, "/r/app"), 2u);
  EXPECT_EQ(RepoTabs::needsYou(sessions, "/r/web"), 1u);
  EXPECT_EQ(RepoTabs::needsYou(sessions, "/r/quiet"), 0u);
  // A prefix of "/r/app" counts nothing, so a session's root must equal the given root in full.
  EXPECT_EQ(RepoTabs::needsYou(sessions, "/r/ap"), 0u) << "roots match whole";
}

// selected is true only when both optionals are empty or both hold the same root; one empty and
// one set gives false whichever side is empty.
TEST(RepoTabsSelection, AtMostOneTabIsSelected) {
  const std::optional<std::string> none;
  EXPECT_TRUE(RepoTabs::selected(none, none));
  EXPECT_FALSE(RepoTabs::selected("/r/app", none));
  EXPECT_FALSE(RepoTabs::selected(none, "/r/app"));
  EXPECT_TRUE(RepoTabs::selected("/r/app", "/r/app"));
  EXPECT_FALSE(RepoTabs::selected("/r/web", "/r/app"));
}

// Indexes wrap modulo 12 into 0 to 11, with negatives wrapping upward. For example, 25 is 2·12+1,
// Orange; -25 is -3·12+11, Grey; -12 lands on 0, Blue. Palette::name must agree with the colour
// swatch picks for every case.
TEST(RepoTabsSwatch, EveryIndexWrapsOntoTheTwelveColours) {
  struct Case {
    std::int64_t index;
    std::uint32_t hex;
    std::string_view name;
  };
  const Case cases[] = {
      {0, 0x3D85F5, "Blue"},
      {2, 0x3BA83F, "Green"},
      {11, 0xA3A6AD, "Grey"},
      {12, 0x3D85F5, "Blue"},
      {25, 0xF07A1A, "Orange"},
      {-1, 0xA3A6AD, "Grey"},
      {-12, 0x3D85F5, "Blue"},
      {-25, 0xA3A6AD, "Grey"},
      // 2^63 - 1 = 12k + 7; -2^63 = 12k - 8, which wraps to 4.
      {std::numeric_limits<std::int64_t>::max(), 0xD93636, "Red"},
      {std::numeric_limits<std::int64_t>::min(), 0xF2C80F, "Yellow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(RepoTabs::swatch(Repo{"/r", "r", c.index}).hex, c.hex);
    EXPECT_EQ(Palette::name(c.index), c.name);
  }
}

// Both int64 extremes must come back exactly, which a pass through a double would not preserve,
// and must still give the same colours the wrap test expects for them.
TEST_F(RepoTabsTest, AStateFileWithTheLargestIndexesLoadsAndShowsColours) {
  std::filesystem::create_directories(stateFile().parent_path());
  std::ofstream(stateFile()) << R"({"repos":[)"
                                R"({"root":"/r/hi","name":"hi","colorIndex":9223372036854775807},)"
                                R"({"root":"/r/lo","name":"lo","colorIndex":-9223372036854775808}],)"
                                R"("sessions":[]})";
  store = loadedStore();
  ASSERT_EQ(store->repos->size(), 2u);
  EXPECT_EQ(store->repos->at(0).colorIndex, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(store->repos->at(1).colorIndex, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(RepoTabs::swatch(store->repos->at(0)).hex, 0xD93636u);
  EXPECT_EQ(RepoTabs::swatch(store->repos->at(1)).hex, 0xF2C80Fu);
  EXPECT_TRUE(questions->alerts.empty()) << "the file was read, not reported";
}

}  // namespace
