// Test label: tabsview
// Each kind of item of a project tab's menu, chosen by real clicks in the
// app's main window (through the colour submenu, and answering the removal's
// question): what it does is saved in the state file, the menu shows all its
// items without scrolling, and the app lives on.
#include "MenuClicks.h"

#include <gtkmm/image.h>

#include <functional>

using namespace MenuClicks;

namespace {

/// A tab menu item: the items clicked in order, the button that answers
/// its question (none when empty), and what the state file shows after.
struct TabCase {
  std::string title;
  std::vector<std::string> path;
  std::string answer;
  std::function<bool(const Saved&)> done;
};

std::ostream& operator<<(std::ostream& out, const TabCase& item) { return out << item.title; }

}  // namespace

class TabMenuItemTest : public AppFixture, public ::testing::WithParamInterface<TabCase> {};

class TabColourMenuTest : public AppFixture {
 protected:
  /// Whether a tick is drawn in the item's row.
  static bool hasMark(Gtk::Widget& row) {
    for (Gtk::Widget* child = row.get_first_child(); child; child = child->get_next_sibling()) {
      auto* image = dynamic_cast<Gtk::Image*>(child);
      if (image && image->get_icon_name() == "object-select-symbolic" && image->get_mapped() &&
          image->get_opacity() > 0) {
        return true;
      }
    }
    return false;
  }
};

TEST_P(TabMenuItemTest, ChoosingTheItemIsSavedAndTheAppLivesOn) {
  const TabCase& item = GetParam();
  store->repos.set({Repo{"/work/app", "app", 5}, Repo{"/work/tool", "tool", 1}});
  store->sessions.set({SessionRecord(Uuid::random(), "/work/app", "/work/app", "main", "one", "agent", false,
                                     SessionState::idle, std::nullopt, std::nullopt)});
  store->save();
  RepoTabBar& bar = app->content()->tabBar();
  ASSERT_TRUE(runMainLoopUntil([&] { return bar.tab("/work/app") != nullptr; }));
  RepoTabBar::Tab* tab = bar.tab("/work/app");

  clickCentre(*tab->button, 3);
  ASSERT_TRUE(runMainLoopUntil([&] { return bar.menu() && bar.menu()->get_mapped(); }));
  expectWholeMenu(*bar.menu());
  sigc::connection answering;
  if (!item.answer.empty()) answering = answerQuestion("", item.answer);
  choose([&] { return bar.menu(); }, item.path, "tab-menu-" + item.title);
  const bool done =
      runMainLoopUntil([&] { return item.done(saved(dir->path(), *app->defaults())); }, std::chrono::seconds(20));
  answering.disconnect();
  ASSERT_TRUE(done) << "the state file does not show the item's work";
  EXPECT_TRUE(runMainLoopUntil([&] { return bar.menu() == nullptr; })) << "the menu is let go";
  EXPECT_FALSE(store->menuOpen());
  ASSERT_NE(app->mainWindow(), nullptr);
  EXPECT_TRUE(app->mainWindow()->get_visible());
}

// The colour submenu marks the tab's colour.
TEST_F(TabColourMenuTest, MarksTheCurrentColour) {
  store->repos.set({Repo{"/work/app", "app", 5}});
  RepoTabBar& bar = app->content()->tabBar();
  ASSERT_TRUE(runMainLoopUntil([&] { return bar.tab("/work/app") != nullptr; }));
  clickCentre(*bar.tab("/work/app")->button, 3);
  ASSERT_TRUE(runMainLoopUntil([&] { return bar.menu() && bar.menu()->get_mapped(); }));
  Gtk::Label* colour = shownLabel(*bar.menu(), std::string(RepoTabBar::colourTitle));
  ASSERT_NE(colour, nullptr);
  clickCentre(*colour);
  Gtk::Label* purple = nullptr;
  ASSERT_TRUE(runMainLoopUntil(
      [&] { return (purple = shownLabel(*bar.menu(), "Purple")) != nullptr && !sliding(*bar.menu()); }));
  waitForFrames(*bar.menu());
  saveScreenScreenshot("tab-colour-menu-open");
  std::vector<std::string> marked;
  for (std::size_t i = 0; i < Palette::colorCount; ++i) {
    Gtk::Label* name = shownLabel(*bar.menu(), std::string(Palette::names[i]));
    ASSERT_NE(name, nullptr) << Palette::names[i];
    if (hasMark(*name->get_parent())) marked.push_back(name->get_text().raw());
  }
  EXPECT_EQ(marked, std::vector<std::string>{"Purple"});
  Xdo::key(*app->mainWindow(), "Escape");
}

INSTANTIATE_TEST_SUITE_P(EveryKind, TabMenuItemTest,
                         ::testing::Values(TabCase{"Colour",
                                                   {std::string(RepoTabBar::colourTitle), "Teal"},
                                                   "",
                                                   [](const Saved& s) {
                                                     return s.repos.size() == 2 && s.repos[0].colorIndex == 6 &&
                                                            s.repos[1].colorIndex == 1;
                                                   }},
                                           TabCase{"Remove",
                                                   {std::string(RepoTabBar::removeTitle)},
                                                   "Remove",
                                                   [](const Saved& s) {
                                                     return s.repos.size() == 1 && s.repos[0].root == "/work/tool" &&
                                                            s.sessions.empty();
                                                   }}),
                         [](const ::testing::TestParamInfo<TabCase>& info) { return info.param.title; });
