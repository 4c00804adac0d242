// Test label: model
#include "Model/Shortcuts.h"

#include <gtest/gtest.h>

#include <algorithm>

// The sheet's rows must match this key column exactly and in order, and every entry of
// Shortcuts::all() must be findable on some row.
TEST(Shortcuts, TheSheetShowsEveryShortcutOfTheTableThenThePointersGestures) {
  const std::vector<std::string> keys{
      "Shift+Ctrl+N",
      "Shift+Ctrl+T",
      "Shift+Ctrl+W",
      "Shift+Ctrl+Q",
      "Shift+Ctrl+D",
      "Alt+1",
      "Alt+2 to Alt+9",
      "F6  Shift+F6",
      "Shift+Ctrl+C",
      "Shift+Ctrl+V",
      "Shift+Ctrl+A",
      "Ctrl++  Ctrl+-",
      "Ctrl+0",
      "Shift+Ctrl+Down  Shift+Ctrl+Up",
      "Ctrl+,",
      "Shift+Ctrl+/",
      "Ctrl+click  Shift+click",
      "Right-click a session",
  };
  const std::vector<ShortcutRow> rows = Shortcuts::sheetRows();
  // Asserting the sizes first keeps the index loop inside both vectors; streaming i names the row
  // that differs.
  ASSERT_EQ(rows.size(), keys.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].keys, keys[i]) << i;
  // Rows 16 and 17 are the two pointer gestures that close the sheet; they are plain text and not
  // commands from the table.
  EXPECT_EQ(rows[0].action, "New Claude session in the selected session's folder");
  EXPECT_EQ(rows[3].action, "Close the window");
  EXPECT_EQ(rows[4].action, "Drafts of the session you're looking at");
  EXPECT_EQ(rows[16].action, "Select several sessions, to drag them or use the right-click menu on all of them");
  EXPECT_EQ(rows[17].action, "Sort its group by hand, then drag sessions into your own order");
  // Every command's key is on a row, within a range or beside another key.
  for (const Shortcut& shortcut : Shortcuts::all()) {
    // A label counts as shown when it is the whole row, or one of two keys joined by two spaces
    // (for example "F6" in "F6  Shift+F6"). It also counts when it is a five-character "Alt+2" to
    // "Alt+9", which the single range row "Alt+2 to Alt+9" stands for.
    const bool shown = std::any_of(rows.begin(), rows.end(), [&](const ShortcutRow& row) {
      return row.keys == shortcut.label || row.keys.starts_with(std::string(shortcut.label) + "  ") ||
             row.keys.ends_with("  " + std::string(shortcut.label)) ||
             (row.keys.starts_with("Alt+2 to ") && shortcut.label.size() == 5 && shortcut.label.starts_with("Alt+") &&
              shortcut.label[4] >= '2' && shortcut.label[4] <= '9');
    });
    EXPECT_TRUE(shown) << shortcut.label;
  }
}

TEST(Shortcuts, EveryCommandHasAnAcceleratorAndALabel) {
  for (const Shortcut& shortcut : Shortcuts::all()) {
    EXPECT_FALSE(shortcut.accelerators.empty());
    EXPECT_FALSE(shortcut.label.empty());
    // Comparing addresses requires of() to hand back the very entry stored in all(), not an equal
    // copy.
    EXPECT_EQ(&Shortcuts::of(shortcut.command), &shortcut);
  }
  EXPECT_EQ(Shortcuts::label(Command::copy), "Shift+Ctrl+C");
  EXPECT_EQ(Shortcuts::of(Command::paste).accelerators,
            (std::vector<std::string_view>{"<Control><Shift>v", "<Shift>Insert"}));
  // Tab 1 maps to allProjects rather than to a numbered project. Tab 5 maps to the command
  // labelled Alt+5. Tab 10 is past the nine Alt keys and throws.
  EXPECT_EQ(Shortcuts::projectTab(1), Command::allProjects);
  EXPECT_EQ(Shortcuts::label(Shortcuts::projectTab(5)), "Alt+5");
  EXPECT_THROW(Shortcuts::projectTab(10), std::out_of_range);
}
