// Test label: tabsview
// Each kind of item of a project tab's menu, chosen by real clicks in the
// app's main window (through the colour submenu, and answering the removal's
// question): what it does is saved in the state file, the menu shows all its
// items without scrolling, and the app lives on. The colour submenu, opened
// and chosen from by the pointer and by the keys, is the only thing lit.
#include "MenuBarState.h"
#include "MenuClicks.h"
#include "StoreProbe.h"

#include <gmock/gmock.h>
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
  /// The colour item whose name is `name` in the open menu, or null.
  static Gtk::Widget* colourItem(Gtk::Widget& menu, const std::string& name) {
    Gtk::Label* label = shownLabel(menu, name);
    return label == nullptr ? nullptr : label->get_ancestor(GTK_TYPE_BUTTON);
  }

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
  StoreProbe::write(store->repos).set({Repo{"/work/app", "app", 5}, Repo{"/work/tool", "tool", 1}});
  StoreProbe::write(store->sessions)
      .set({SessionRecord(Uuid::random(), "/work/app", "/work/app", "main", "one", "agent", false, SessionState::idle,
                          std::nullopt, std::nullopt)});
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
  StoreProbe::write(store->repos).set({Repo{"/work/app", "app", 5}});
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

/// A way through the colour submenu: how it is opened, and how a colour is
/// chosen in it, each by the pointer or by the keys.
struct ColourWay {
  std::string name;
  bool openByKeys;
  bool chooseByKeys;
};

std::ostream& operator<<(std::ostream& out, const ColourWay& way) { return out << way.name; }

class TabColourWayTest : public TabColourMenuTest, public ::testing::WithParamInterface<ColourWay> {
 protected:
  RepoTabBar& bar() { return app->content()->tabBar(); }
  MainWindow& window() { return *app->mainWindow(); }

  /// Fails unless the menu bar is as it was and the open menu has the keys.
  void expectOnlyTheMenuLit(const std::string& moment) {
    EXPECT_THAT(litMenuBarItems(window()), ::testing::IsEmpty()) << moment;
    ASSERT_NE(bar().menu(), nullptr) << moment;
    EXPECT_TRUE(focusInside(window(), *bar().menu())) << moment << ", the keys go to " << focusDescription(window());
  }

  /// Opens the colour submenu of the open tab menu as `way` says; gives
  /// its Teal item once its page is still.
  Gtk::Widget* openColours(const ColourWay& way) {
    if (way.openByKeys) {
      Xdo::key(window(), "Return");
    } else if (Gtk::Label* colour = shownLabel(*bar().menu(), std::string(RepoTabBar::colourTitle))) {
      clickCentre(*colour);
    }
    Gtk::Widget* teal = nullptr;
    EXPECT_TRUE(runMainLoopUntil([&] {
      return bar().menu() && (teal = colourItem(*bar().menu(), "Teal")) != nullptr && !sliding(*bar().menu());
    })) << "the colour submenu did not open";
    if (teal != nullptr) waitForFrames(*bar().menu());
    return teal;
  }

  /// Chooses `item` as `way` says: Down walks the items up to it (a press
  /// more than the menu has items is a fault) and Return takes it.
  void chooseColour(const ColourWay& way, Gtk::Widget& item) {
    if (!way.chooseByKeys) {
      clickCentre(item);
      return;
    }
    for (std::size_t press = 0; press <= Palette::colorCount + 1 && window().get_focus() != &item; ++press) {
      Xdo::key(window(), "Down");
    }
    ASSERT_EQ(window().get_focus(), &item) << "the keys go to " << focusDescription(window());
    Xdo::key(window(), "Return");
  }

  /// Fails unless a click on the menu bar's first title opens its menu.
  void expectTheMenuBarAnswers() {
    Gtk::Label* title = findLabel(window(), "Parlowen");
    ASSERT_NE(title, nullptr);
    clickCentre(*title);
    Gtk::Widget* menu = nullptr;
    EXPECT_TRUE(runMainLoopUntil([&] { return (menu = openPopover(*title->get_parent())) != nullptr; }))
        << "the menu bar's menu did not open";
    Xdo::key(window(), "Escape");
    if (menu != nullptr) {
      EXPECT_TRUE(runMainLoopUntil([&] { return !menu->get_mapped(); }));
    }
  }
};

// While the tab menu and its colour submenu are open, the menu bar stays as
// it was and the keys go to the menu; the colour chosen is saved, and the
// menu bar answers the pointer again once the menu is gone.
TEST_P(TabColourWayTest, OnlyTheMenuIsLitAndItTakesTheKeys) {
  const ColourWay& way = GetParam();
  StoreProbe::write(store->repos).set({Repo{"/work/app", "app", 5}});
  store->save();
  ASSERT_TRUE(runMainLoopUntil([&] { return bar().tab("/work/app") != nullptr; }));
  clickCentre(*bar().tab("/work/app")->button, 3);
  ASSERT_TRUE(runMainLoopUntil([&] { return bar().menu() && bar().menu()->get_mapped(); }));
  waitForFrames(*bar().menu());
  expectOnlyTheMenuLit("with the tab menu open");

  Gtk::Widget* teal = openColours(way);
  ASSERT_NE(teal, nullptr);
  saveScreenScreenshot("tab-colour-" + way.name);
  expectOnlyTheMenuLit("with the colour submenu open");
  Gtk::Widget* purple = colourItem(*bar().menu(), "Purple");
  ASSERT_NE(purple, nullptr);
  EXPECT_TRUE(hasMark(*purple->get_first_child())) << "the tab's colour is ticked";

  chooseColour(way, *teal);
  EXPECT_TRUE(runMainLoopUntil([&] {
    const Saved now = saved(dir->path(), *app->defaults());
    return now.repos.size() == 1 && now.repos[0].colorIndex == 6;
  })) << "Teal was not saved";
  EXPECT_TRUE(runMainLoopUntil([&] { return bar().menu() == nullptr; })) << "the menu is let go";
  EXPECT_THAT(litMenuBarItems(window()), ::testing::IsEmpty()) << "once the menu closed";
  expectTheMenuBarAnswers();
}

INSTANTIATE_TEST_SUITE_P(ByPointerAndKeys, TabColourWayTest,
                         ::testing::Values(ColourWay{"Pointer", false, false}, ColourWay{"Keys", true, true},
                                           ColourWay{"PointerThenKeys", false, true},
                                           ColourWay{"KeysThenPointer", true, false}),
                         [](const ::testing::TestParamInfo<ColourWay>& info) { return info.param.name; });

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
