// Test label: model
#include "Model/RowSelection.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

/// Ten rows named r0 .. r9, in order.
class RowSelectionTest : public ::testing::Test {
 protected:
  // Names r0 to r9 map to fresh random ids. order holds them in list order, and every selection
  // call receives it as the visible row order.
  RowSelectionTest() {
    for (int i = 0; i < 10; ++i) {
      const std::string name = "r" + std::to_string(i);
      ids[name] = Uuid::random();
      order.push_back(ids[name]);
    }
  }

  // Turns row names into the set of their ids. ids.at throws on a name the fixture does not hold.
  std::set<Uuid> rows(std::initializer_list<const char*> names) {
    std::set<Uuid> out;
    for (const char* name : names) out.insert(ids.at(name));
    return out;
  }

  // Clicks the named row with the given keys, against the full ten-row order.
  RowSelection click(const RowSelection& now, const char* name, PickKeys keys = {}) {
    return RowSelecting::click(now, ids.at(name), keys, order);
  }

  std::map<std::string, Uuid> ids;
  std::vector<Uuid> order;
};

// Keys are given as Ctrl, then Shift.
constexpr PickKeys ctrl{true, false};
constexpr PickKeys shift{false, true};
constexpr PickKeys both{true, true};

}  // namespace

TEST_F(RowSelectionTest, ClicksPickAndAnchorAsGnomeListsDo) {
  struct Case {
    const char* title;
    RowSelection start;
    const char* row;
    PickKeys keys;
    std::set<Uuid> rows;
    const char* anchor;
  };
  // Starting selections, each with its picked rows, anchor and cursor. r2r5Toggled is what a
  // Ctrl-click on r5 after picking r2 leaves.
  const RowSelection r2Picked{rows({"r2"}), ids["r2"], ids["r2"]};
  const RowSelection r2r5Toggled{rows({"r2", "r5"}), ids["r5"], ids["r5"]};
  // A plain click replaces the selection. Ctrl toggles one row and anchors on it, even when
  // dropping it. Shift replaces the picks with the range from the anchor to the clicked row, in
  // either direction, and Ctrl+Shift adds that range instead. With no anchor, Shift acts as a
  // plain click. In every case the cursor ends on the clicked row.
  const std::vector<Case> cases{
      {"plain click picks its row alone", r2r5Toggled, "r7", {}, rows({"r7"}), "r7"},
      {"ctrl adds a row and anchors there", r2Picked, "r5", ctrl, rows({"r2", "r5"}), "r5"},
      {"ctrl on a picked row drops it", r2r5Toggled, "r2", ctrl, rows({"r5"}), "r2"},
      {"shift picks from the anchor down", r2Picked, "r4", shift, rows({"r2", "r3", "r4"}), "r2"},
      {"shift picks from the anchor up", r2Picked, "r0", shift, rows({"r0", "r1", "r2"}), "r2"},
      {"shift replaces what ctrl picked", r2r5Toggled, "r7", shift, rows({"r5", "r6", "r7"}), "r5"},
      {"ctrl-shift adds the range", r2r5Toggled, "r7", both, rows({"r2", "r5", "r6", "r7"}), "r5"},
      {"shift without an anchor is a plain click", RowSelection{}, "r3", shift, rows({"r3"}), "r3"},
  };
  for (const Case& item : cases) {
    const RowSelection after = click(item.start, item.row, item.keys);
    EXPECT_EQ(after.rows, item.rows) << item.title;
    EXPECT_EQ(after.anchor, ids.at(item.anchor)) << item.title;
    EXPECT_EQ(after.cursor, ids.at(item.row)) << item.title;
  }
}

TEST_F(RowSelectionTest, ARangeCoversRowsNoWidgetShowsAndCtrlShiftFromAnUnpickedAnchorDropsIt) {
  // A range of the whole list from its first row: every row, not only some.
  RowSelection picked = click(RowSelection{}, "r0");
  picked = click(picked, "r9", shift);
  EXPECT_EQ(picked.rows, std::set<Uuid>(order.begin(), order.end()));
  // Ctrl on the anchor unpicks it; a Ctrl-Shift range from there unpicks too.
  picked = click(picked, "r3", ctrl);
  picked = click(picked, "r6", both);
  EXPECT_EQ(picked.rows, rows({"r0", "r1", "r2", "r7", "r8", "r9"}));
}

TEST_F(RowSelectionTest, AnAnchorNoLongerListedStartsANewRange) {
  RowSelection picked = click(RowSelection{}, "r4");
  std::vector<Uuid> without = order;
  std::erase(without, ids["r4"]);
  // With r4 gone from the order the anchor cannot bound a range. The Shift-click therefore picks
  // r6 alone and anchors on it.
  picked = RowSelecting::click(picked, ids["r6"], shift, without);
  EXPECT_EQ(picked.rows, rows({"r6"}));
  EXPECT_EQ(picked.anchor, ids["r6"]);
}

TEST_F(RowSelectionTest, SelectAllKeepsTheAnchorSoAShiftClickStillRangesFromIt) {
  // Select all keeps r5 as the anchor, so the next Shift-click replaces the full selection with r5
  // to r7.
  RowSelection picked = RowSelecting::all(click(RowSelection{}, "r5"), order);
  EXPECT_EQ(picked.rows.size(), order.size());
  picked = click(picked, "r7", shift);
  EXPECT_EQ(picked.rows, rows({"r5", "r6", "r7"}));
}

TEST_F(RowSelectionTest, KeyboardStepsMoveTheCursorAndExtendFromTheAnchor) {
  // With no cursor, a step down starts at the first row and a step up at the last. Shift steps
  // extend from the anchor r0 as the cursor moves, so stepping back by one drops r2.
  RowSelection picked = RowSelecting::step(RowSelection{}, 1, {}, order);
  EXPECT_EQ(picked.rows, rows({"r0"})) << "a first step down starts at the top";
  EXPECT_EQ(RowSelecting::step(RowSelection{}, -1, {}, order).rows, rows({"r9"}));
  picked = RowSelecting::step(picked, 2, shift, order);
  EXPECT_EQ(picked.rows, rows({"r0", "r1", "r2"}));
  picked = RowSelecting::step(picked, -1, shift, order);
  EXPECT_EQ(picked.rows, rows({"r0", "r1"}));
  // Steps clamp at the list's ends. Ctrl moves only the cursor, and an empty order leaves the
  // selection unchanged.
  picked = RowSelecting::step(picked, 100, {}, order);
  EXPECT_EQ(picked.rows, rows({"r9"})) << "steps stop at the end";
  const RowSelection moved = RowSelecting::step(picked, -3, ctrl, order);
  EXPECT_EQ(moved.rows, rows({"r9"})) << "ctrl moves the cursor alone";
  EXPECT_EQ(moved.cursor, ids["r6"]);
  EXPECT_EQ(RowSelecting::step(picked, 1, {}, {}), picked);
}

TEST_F(RowSelectionTest, HomeAndEndMoveToTheEndsAsAStepDoesAndCtrlSpaceTogglesTheCursorsRow) {
  struct Case {
    const char* title;
    RowSelection start;
    bool last;
    PickKeys keys;
    std::set<Uuid> rows;
    const char* cursor;
  };
  const RowSelection r4Picked{rows({"r4"}), ids["r4"], ids["r4"]};
  const std::vector<Case> cases{
      {"home picks the first row", r4Picked, false, {}, rows({"r0"}), "r0"},
      {"end picks the last row", r4Picked, true, {}, rows({"r9"}), "r9"},
      {"end without a cursor picks the last row", RowSelection{}, true, {}, rows({"r9"}), "r9"},
      {"shift-end extends from the anchor", r4Picked, true, shift, rows({"r4", "r5", "r6", "r7", "r8", "r9"}), "r9"},
      {"shift-home extends up", r4Picked, false, shift, rows({"r0", "r1", "r2", "r3", "r4"}), "r0"},
      {"ctrl-home moves the cursor alone", r4Picked, false, ctrl, rows({"r4"}), "r0"},
  };
  for (const Case& item : cases) {
    // Home and End act as a step to the first or last row. Plain picks that row, Shift ranges from
    // the anchor, and Ctrl moves only the cursor.
    const RowSelection after = RowSelecting::toEnd(item.start, item.last, item.keys, order);
    EXPECT_EQ(after.rows, item.rows) << item.title;
    EXPECT_EQ(after.cursor, ids.at(item.cursor)) << item.title;
  }
  EXPECT_EQ(RowSelecting::toEnd(r4Picked, true, {}, {}), r4Picked) << "an empty list";

  // Rows apart by keys alone: Ctrl+Down twice, Ctrl+Space, and Ctrl+Space
  // again lets the row go.
  RowSelection picked = RowSelecting::step(r4Picked, 2, ctrl, order);
  picked = RowSelecting::toggleCursor(picked, order);
  EXPECT_EQ(picked.rows, rows({"r4", "r6"}));
  EXPECT_EQ(picked.anchor, ids["r6"]) << "the toggled row anchors a Shift range";
  EXPECT_EQ(RowSelecting::step(picked, 2, shift, order).rows, rows({"r6", "r7", "r8"}));
  EXPECT_EQ(RowSelecting::step(picked, 2, both, order).rows, rows({"r4", "r6", "r7", "r8"}));
  EXPECT_EQ(RowSelecting::toggleCursor(picked, order).rows, rows({"r4"}));
  // When the cursor's row is missing from the order, toggling returns the selection unchanged.
  std::vector<Uuid> without = order;
  std::erase(without, ids["r6"]);
  EXPECT_EQ(RowSelecting::toggleCursor(picked, without), picked) << "a cursor no longer listed toggles nothing";
}
