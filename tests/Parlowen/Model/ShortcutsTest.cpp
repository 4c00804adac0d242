// Test label: model
#include "Model/Shortcuts.h"

#include <gtest/gtest.h>

TEST(Shortcuts, TheSheetShowsThirteenRowsBuiltFromTheTable) {
  const std::vector<std::string> keys{
      "Ctrl+Shift+N",
      "Ctrl+Shift+T",
      "Ctrl+Shift+W",
      "Ctrl+Shift+Q",
      "Alt+1",
      "Alt+2 to Alt+9",
      "Ctrl++  Ctrl+-",
      "Ctrl+0",
      "Ctrl+Shift+↓  Ctrl+Shift+↑",
      "Ctrl+,",
      "Ctrl+Shift+/",
      "Ctrl+click  Shift+click",
      "Right-click a session",
  };
  const std::vector<ShortcutRow> rows = Shortcuts::sheetRows();
  ASSERT_EQ(rows.size(), 13u);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].keys, keys[i]) << i;
  EXPECT_EQ(rows[0].action, "New Claude session in the selected session's folder");
  EXPECT_EQ(rows[3].action, "Close the window");
  EXPECT_EQ(rows[11].action, "Select several sessions, to drag them or use the right-click menu on all of them");
  EXPECT_EQ(rows[12].action, "Sort its group by hand, then drag sessions into your own order");
}

TEST(Shortcuts, EveryCommandHasAnAcceleratorAndALabel) {
  for (const Shortcut& shortcut : Shortcuts::all()) {
    EXPECT_FALSE(shortcut.accelerators.empty());
    EXPECT_FALSE(shortcut.label.empty());
    EXPECT_EQ(&Shortcuts::of(shortcut.command), &shortcut);
  }
  EXPECT_EQ(Shortcuts::label(Command::copy), "Ctrl+Shift+C");
  EXPECT_EQ(Shortcuts::of(Command::paste).accelerators,
            (std::vector<std::string_view>{"<Control><Shift>v", "<Shift>Insert"}));
  EXPECT_EQ(Shortcuts::projectTab(1), Command::allProjects);
  EXPECT_EQ(Shortcuts::label(Shortcuts::projectTab(5)), "Alt+5");
  EXPECT_THROW(Shortcuts::projectTab(10), std::out_of_range);
}
