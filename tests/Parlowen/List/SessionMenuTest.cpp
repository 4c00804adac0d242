// Test label: list
#include "ListFixture.h"
#include "StoreProbe.h"

#include "List/SessionMenu.h"

namespace {

// The only repo the fixture loads; its sessions give no root of their own.
const Repo app{"/r/app", "app", 0};

/// The entries' titles, "---" for dividers, "[x] " before a toggle that is
/// on, "[ ] " before one that is off, "(off) " after a disabled entry's.
std::vector<std::string> titles(const std::vector<MenuEntry>& menu) {
  // A toggle titled "Sort" that is on but disabled comes out as "[x] Sort (off)"; dividers and
  // submenus never get the " (off)" mark, whatever their enabled flag says.
  std::vector<std::string> out;
  for (const MenuEntry& entry : menu) {
    std::string text;
    switch (entry.kind) {
      case MenuEntry::Kind::divider:
        text = "---";
        break;
      case MenuEntry::Kind::toggle:
        text = (entry.on ? "[x] " : "[ ] ") + entry.title;
        break;
      default:
        text = entry.title;
    }
    if (!entry.enabled && entry.kind != MenuEntry::Kind::divider && entry.kind != MenuEntry::Kind::submenu) {
      text += " (off)";
    }
    out.push_back(text);
  }
  return out;
}

// Searches only the given level, not inside submenus, and returns the first entry with that exact
// title; on a miss it records a non-fatal failure and returns a default-constructed entry so the
// test can go on to its later checks.
const MenuEntry& entryTitled(const std::vector<MenuEntry>& menu, const std::string& title) {
  for (const MenuEntry& entry : menu) {
    if (entry.title == title) return entry;
  }
  // Static so the returned reference stays valid after the function returns.
  static const MenuEntry none;
  ADD_FAILURE() << "no entry " << title;
  return none;
}

using Titles = std::vector<std::string>;

}  // namespace

class SessionMenuTest : public ListTest {
 protected:
  void SetUp() override {
    load({app}, {{.name = "plain", .minutesAgo = 1},
                 {.name = "other", .minutesAgo = 2},
                 {.name = "busy", .state = SessionState::working},
                 {.name = "g1", .group = "G"},
                 {.name = "g2", .group = "G"},
                 {.name = "h1", .group = "H"},
                 {.name = "dead", .state = SessionState::exited},
                 {.name = "dead2", .state = SessionState::exited},
                 {.name = "arch", .archived = true},
                 {.name = "arch2", .archived = true}});
    // Set after loading so the sections are by state (Working, Idle, Exited) followed by the
    // groups G and H, the layout the tests below count on.
    StoreProbe::write(store->groupMode).set(GroupMode::status);
  }

  // Names are looked up through the fixture's ids, so only the names loaded in SetUp can be used.
  std::vector<MenuEntry> menu(const std::vector<std::string>& names) { return SessionMenu::build(*list, idSet(names)); }
};

// An empty pick and a pick of an id the store does not hold both give an empty menu.
TEST_F(SessionMenuTest, NothingPickedGivesNoMenu) {
  EXPECT_TRUE(menu({}).empty());
  EXPECT_TRUE(SessionMenu::build(*list, {Uuid::random()}).empty());
}

// The layout checked here fixes the indices the other tests use: marks at 0 to 3, a divider at 4,
// the sort toggle at 5, "Move to Group" at 6.
TEST_F(SessionMenuTest, OneSessionGetsItsMarksTheSortToggleAndTheGroupMenu) {
  const std::vector<MenuEntry> entries = menu({"plain"});
  const Titles got = titles(entries);
  ASSERT_EQ(got.size(), 10u) << testing::PrintToString(got);
  EXPECT_EQ(got[0], "Mark to Return To");
  EXPECT_EQ(got[1], "Mark as Done");
  EXPECT_EQ(got[2], "Rename\u2026");
  EXPECT_EQ(got[3], "Mute Notifications");
  // The same as checking got[4]; index 4 holds the divider while the session has no removed links.
  EXPECT_EQ(Titles(got.begin() + 4, got.end()).front(), "---");
  EXPECT_EQ(got[5], "[ ] Sort \u201CIdle\u201D by Hand");
  EXPECT_EQ(got[6], "Move to Group");
  EXPECT_EQ(got[7], "---");
  EXPECT_EQ(got[8], "Disconnect");
  EXPECT_EQ(got[9], "Archive");

  // The marks run on the store.
  entries[0].action(true);
  EXPECT_TRUE(store->record(ids["plain"])->isFlagged());
  entries[3].action(true);
  EXPECT_TRUE(store->record(ids["plain"])->muted);

  // "Move to Group": every group, a divider, "New Group…".
  EXPECT_EQ(titles(entryTitled(entries, "Move to Group").entries), (Titles{"G", "H", "---", "New Group\u2026"}));
}

TEST_F(SessionMenuTest, MarksNameTheirCurrentStateAndRemovedLinksNeedOne) {
  // An empty list of removed links still leaves index 4 a divider; only a non-empty list turns it
  // into "Restore Removed Links", checked below.
  store->updateRecord(ids["plain"], [](SessionRecord& r) {
    r.flagged = true;
    r.done = true;
    r.muted = true;
    r.removedMergeRequests = std::vector<std::string>{};
  });
  Titles got = titles(menu({"plain"}));
  EXPECT_EQ(got[0], "Clear Return Mark");
  EXPECT_EQ(got[1], "Mark as Not Done");
  EXPECT_EQ(got[3], "Unmute Notifications");
  EXPECT_EQ(got[4], "---");
  store->updateRecord(ids["plain"], [](SessionRecord& r) {
    r.removedMergeRequests = std::vector<std::string>{"https://git.example/g/p/-/merge_requests/1"};
  });
  got = titles(menu({"plain"}));
  EXPECT_EQ(got[4], "Restore Removed Links");
  // The flagged session sits in "Return to".
  EXPECT_EQ(got[6], "[ ] Sort \u201CReturn to\u201D by Hand");
}

TEST_F(SessionMenuTest, SeveralSessionsGetTheSharedEntriesOnly) {
  // Two sessions from one section lose the marks and the other single-session entries but keep the
  // sort toggle.
  EXPECT_EQ(titles(menu({"plain", "other"})).front(), "[ ] Sort \u201CIdle\u201D by Hand");
  // Different sections: no sort toggle.
  EXPECT_EQ(titles(menu({"plain", "busy"})).front(), "Move to Group");
  // Archived mixed in: the session menu, no sort toggle.
  const Titles mixed = titles(menu({"plain", "arch"}));
  EXPECT_EQ(mixed.front(), "Move to Group");
  EXPECT_EQ(mixed.back().substr(0, 7), "Archive");
}

TEST_F(SessionMenuTest, OneSharedGroupOffersItsEntriesWithMovesByNeighbours) {
  // Sections: Working, Idle, Exited, G, H.
  Titles got = titles(menu({"g1", "plain"}));
  EXPECT_EQ(Titles(got.begin() + 1, got.begin() + 6),
            (Titles{"Remove from Group", "Rename Group \u201CG\u201D\u2026", "Ungroup \u201CG\u201D", "Move Group Up",
                    "Move Group Down"}));
  // H is the last section, so it cannot move down.
  got = titles(menu({"h1"}));
  EXPECT_NE(std::find(got.begin(), got.end(), "Move Group Down (off)"), got.end());

  // Two groups: "Remove from Group" without the group's entries.
  got = titles(menu({"g1", "h1"}));
  // Picks from two different groups keep "Remove from Group" but drop either group's own entries.
  EXPECT_EQ(Titles(got.begin(), got.begin() + 3), (Titles{"Move to Group", "Remove from Group", "---"}));

  // "Move Group Up" puts G before the section above it.
  list->moveGroup("G", "Working", false);
  got = titles(menu({"g1"}));
  EXPECT_NE(std::find(got.begin(), got.end(), "Move Group Up (off)"), got.end());
  const std::vector<MenuEntry> entries = menu({"g1"});
  entryTitled(entries, "Move Group Down").action(true);
  EXPECT_EQ(list->groups()[0].title, "Working");
  EXPECT_EQ(list->groups()[1].title, "G");

  // Alone in the list, the group can move neither way.
  StoreProbe::write(store->activeRepoRoot).set("/r/app");
  StoreProbe::write(store->sessions).update([&](auto& records) {
    std::erase_if(records, [](const SessionRecord& r) { return r.group != "G"; });
  });
  got = titles(menu({"g1"}));
  EXPECT_NE(std::find(got.begin(), got.end(), "Move Group Up (off)"), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), "Move Group Down (off)"), got.end());
}

// Only a group that every picked session is already in is disabled; a pick of g1 and plain leaves
// G enabled.
TEST_F(SessionMenuTest, MoveToGroupDisablesOnlyTheGroupAllPickedShare) {
  const std::vector<MenuEntry> both = menu({"g1", "g2"});
  EXPECT_EQ(titles(entryTitled(both, "Move to Group").entries), (Titles{"G (off)", "H", "---", "New Group\u2026"}));
  const std::vector<MenuEntry> some = menu({"g1", "plain"});
  EXPECT_EQ(titles(entryTitled(some, "Move to Group").entries), (Titles{"G", "H", "---", "New Group\u2026"}));

  // The entries run: moving, and a new group by name.
  entryTitled(entryTitled(some, "Move to Group").entries, "H").action(true);
  EXPECT_EQ(store->record(ids["plain"])->group, "H");
  // The answer is queued before the action runs, because "New Group…" asks for the group's name.
  questions->textAnswers.push_back("Fresh");
  entryTitled(entryTitled(menu({"other"}), "Move to Group").entries, "New Group\u2026").action(true);
  EXPECT_EQ(store->record(ids["other"])->group, "Fresh");
  entryTitled(menu({"other"}), "Remove from Group").action(true);
  EXPECT_FALSE(store->record(ids["other"])->group);
}

// With no groups left the submenu has neither group entries nor a divider.
TEST_F(SessionMenuTest, WithoutGroupsMoveToGroupHoldsOnlyNewGroup) {
  StoreProbe::write(store->sessions).update([](auto& records) {
    for (SessionRecord& r : records) r.group.reset();
  });
  EXPECT_EQ(titles(entryTitled(menu({"plain"}), "Move to Group").entries), (Titles{"New Group\u2026"}));
}

TEST_F(SessionMenuTest, ExitedSessionsCannotDisconnectAndArchivedOnesGetTheirOwnMenu) {
  // Exited sessions get no "Disconnect", but "Archive" stays last.
  const Titles exited = titles(menu({"dead", "dead2"}));
  EXPECT_EQ(
      std::count_if(exited.begin(), exited.end(), [](const std::string& t) { return t.starts_with("Disconnect"); }), 0);
  EXPECT_TRUE(exited.back().starts_with("Archive"));

  // Archived picks get a menu of their own with exactly four entries.
  const Titles archived = titles(menu({"arch", "arch2"}));
  ASSERT_EQ(archived.size(), 4u);
  EXPECT_TRUE(archived[0].starts_with("Restore & Resume"));
  EXPECT_TRUE(archived[1].starts_with("Restore"));
  EXPECT_EQ(archived[2], "---");
  EXPECT_TRUE(archived[3].starts_with("Remove\u2026"));
}

// Index 5 relies on the single-session layout checked above.
TEST_F(SessionMenuTest, TheSortToggleSwitchesHandSortingOnAndOff) {
  const MenuEntry toggle = menu({"plain"})[5];
  ASSERT_EQ(toggle.kind, MenuEntry::Kind::toggle);
  toggle.action(true);
  EXPECT_TRUE(store->manualOrder->contains("Idle"));
  EXPECT_TRUE(menu({"plain"})[5].on);
  menu({"plain"})[5].action(false);
  EXPECT_FALSE(store->manualOrder->contains("Idle"));
  // Turning the toggle off is checked both in the store and in the defaults written to disk.
  EXPECT_FALSE(defaultsOnDisk()["manualOrder"].contains("Idle"));
}
