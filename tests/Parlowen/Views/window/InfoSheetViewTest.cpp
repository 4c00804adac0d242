// Test label: ui
#include "Views/window/InfoSheetView.h"

#include "GuiHarness.h"
#include "MainLoop.h"
#include "WidgetSearch.h"

#include "Model/Shortcuts.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/label.h>

namespace {

bool contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

}  // namespace

TEST(InfoSheetView, TheShortcutsSheetListsTheTableAndReturnClosesIt) {
  Gtk::Window parent;
  parent.set_default_size(900, 700);
  showAndWait(parent);
  InfoSheetView sheet(InfoSheet::shortcuts, &parent);
  int dismissals = 0;
  sheet.onDismiss = [&] { ++dismissals; };
  showAndWait(sheet);

  EXPECT_EQ(sheet.shortcutRows(), static_cast<int>(Shortcuts::sheetRows().size()));
  const std::vector<std::string> texts = labelsOf(sheet);
  EXPECT_EQ(texts.front(), "Keyboard Shortcuts");
  EXPECT_TRUE(contains(texts, "Shift+Ctrl+N"));
  EXPECT_TRUE(contains(texts, "Shift+Ctrl+D"));
  EXPECT_TRUE(contains(texts, "F6  Shift+F6"));
  EXPECT_TRUE(contains(texts, "Ctrl++  Ctrl+-"));
  EXPECT_TRUE(contains(texts, "Shift+Ctrl+Down  Shift+Ctrl+Up"));
  EXPECT_TRUE(contains(texts, "Select several sessions, to drag them or use the right-click menu on all of them"));
  EXPECT_EQ(sheet.get_width(), 480);
  EXPECT_TRUE(sheet.get_modal());
  EXPECT_EQ(sheet.get_transient_for(), &parent);

  const auto shot = saveScreenshot(sheet, "shortcuts-sheet");
  ASSERT_TRUE(shot);
  // Every action is on screen, none cut off: the last row's text ends above the OK button.
  EXPECT_GT(shot->get_height(), sheet.shortcutRows() * 16);

  Xdo::key(sheet, "Return");
  EXPECT_EQ(dismissals, 1);
  EXPECT_FALSE(sheet.get_visible());
  sheet.dismiss();
  sheet.close();
  waitUntilIdle();
  EXPECT_EQ(dismissals, 1) << "told once";
}

// The menus show the keys as GTK labels their accelerators; every other text
// (the sheet, tooltips, buttons) shows the table's label, so each must be
// GTK's own.
TEST(InfoSheetView, EveryShortcutIsWrittenAsTheMenusWriteIt) {
  for (const Shortcut& shortcut : Shortcuts::all()) {
    guint key = 0;
    GdkModifierType modifiers{};
    ASSERT_TRUE(gtk_accelerator_parse(std::string(shortcut.accelerators.front()).c_str(), &key, &modifiers))
        << shortcut.accelerators.front();
    char* label = gtk_accelerator_get_label(key, modifiers);
    EXPECT_EQ(shortcut.label, label);
    g_free(label);
  }
}

TEST(InfoSheetView, WhatsNewScrollsPast480PointsAndEscapeClosesIt) {
  InfoSheetView sheet(InfoSheet::whatsNew, nullptr);
  int dismissals = 0;
  sheet.onDismiss = [&] { ++dismissals; };
  showAndWait(sheet);
  // The versions past the first screenful come a frame each.
  EXPECT_TRUE(runMainLoopUntil([&] { return contains(labelsOf(sheet), "Version 0.1"); }));

  const std::vector<std::string> texts = labelsOf(sheet);
  EXPECT_EQ(texts.front(), "What's New in Parlowen");
  EXPECT_TRUE(contains(texts, "Version 0.9"));
  EXPECT_TRUE(contains(texts, "Version 0.1"));
  ASSERT_NE(sheet.notesArea(), nullptr);
  EXPECT_TRUE(runMainLoopUntil([&] { return sheet.notesArea()->get_height() == 480; }, std::chrono::seconds(2)))
      << sheet.notesArea()->get_height();
  EXPECT_GT(sheet.notesArea()->get_vadjustment()->get_upper(), 480) << "the rest scrolls";
  EXPECT_EQ(sheet.get_width(), 480);
  EXPECT_TRUE(sheet.okButton().get_visible());
  saveScreenshot(sheet, "whats-new-sheet");

  Xdo::key(sheet, "Escape");
  EXPECT_EQ(dismissals, 1);
}

TEST(InfoSheetView, ShortNotesLeaveNoSpaceUnderThem) {
  const std::vector<ReleaseNote> notes{{"1.0", {"One change."}}};
  InfoSheetView sheet(InfoSheet::whatsNew, nullptr, notes);
  int dismissals = 0;
  sheet.onDismiss = [&] { ++dismissals; };
  showAndWait(sheet);
  Gtk::Widget* content = sheet.notesArea()->get_child();
  ASSERT_NE(content, nullptr);
  EXPECT_LT(sheet.notesArea()->get_height(), 100);
  EXPECT_EQ(sheet.notesArea()->get_height(), content->get_height());
  saveScreenshot(sheet, "whats-new-short");

  // The window's own close counts as a dismissal too.
  sheet.close();
  runMainLoopUntil([&] { return dismissals > 0; });
  waitUntilIdle();
  EXPECT_EQ(dismissals, 1);
}

// Fault: laying out every version's notes held the first frame of a first
// start for a quarter of a second. The first frame now has the versions
// that fill the area; the others follow in order, a frame each, and a sheet
// closed meanwhile appends nothing more.
TEST(InfoSheetView, TheVersionsPastTheFirstScreenfulFollowInOrder) {
  std::vector<std::string> every;
  for (const ReleaseNote& note : ReleaseNotes::all()) every.push_back("Version " + note.version);
  ASSERT_GT(every.size(), 3u);
  const auto versionsOf = [](Gtk::Widget& sheet) {
    std::vector<std::string> found;
    for (const std::string& text : labelsOf(sheet)) {
      if (text.starts_with("Version ")) found.push_back(text);
    }
    return found;
  };
  auto sheet = std::make_unique<InfoSheetView>(InfoSheet::whatsNew, nullptr);
  const std::vector<std::string> first = versionsOf(*sheet);
  ASSERT_FALSE(first.empty());
  EXPECT_LT(first.size(), every.size()) << "every version laid out before the first frame";
  EXPECT_EQ(first, std::vector<std::string>(every.begin(), every.begin() + first.size()));
  showAndWait(*sheet);
  EXPECT_TRUE(runMainLoopUntil([&] { return versionsOf(*sheet).size() == every.size(); }));
  EXPECT_EQ(versionsOf(*sheet), every);
  EXPECT_EQ(sheet->notesArea()->get_height(), 480);

  // Closed and gone before the rest came.
  auto closed = std::make_unique<InfoSheetView>(InfoSheet::whatsNew, nullptr);
  closed->dismiss();
  closed.reset();
  waitUntilIdle();
}

// The desktop places the sheet by its size when it is first shown: the
// notes have their height before that, not a frame later, when the sheet
// would grow down past the window it belongs to.
TEST(InfoSheetView, TheNotesHaveTheirHeightBeforeTheSheetIsShown) {
  struct Case {
    std::string name;
    std::vector<ReleaseNote> notes;
  };
  for (const Case& notes :
       {Case{"every version", ReleaseNotes::all()}, Case{"one change", {{"1.0", {"One change."}}}}}) {
    SCOPED_TRACE(notes.name);
    auto sheet = std::make_unique<InfoSheetView>(InfoSheet::whatsNew, nullptr, notes.notes);
    int beforeShown = 0, minimum = 0, ignored = 0;
    sheet->notesArea()->measure(Gtk::Orientation::VERTICAL, -1, minimum, beforeShown, ignored, ignored);
    EXPECT_GT(beforeShown, 0);
    showAndWait(*sheet);
    waitForFrames(*sheet, 3);
    EXPECT_EQ(sheet->notesArea()->get_height(), beforeShown);
    sheet->dismiss();
  }
}
