// Test label: tabsview
// The project tab menu in the app's main window: the app's menu tracker
// marks the store while the menu is open, and the chosen colour is stored
// only once the menu has closed.
#include "AppFixture.h"
#include "StoreProbe.h"

#include "base/ScopedConnection.h"

#include <gtkmm/label.h>

namespace {

void clickCentre(Gtk::Widget& widget, int button = 1) {
  Xdo::click(widget, widget.get_width() / 2.0, widget.get_height() / 2.0, button);
}

class MenuTrackerTest : public AppFixture {};

TEST_F(MenuTrackerTest, TheMenuHoldsThePollAndItsChoiceRunsOnceItHasClosed) {
  StoreProbe::write(store->repos).set({Repo{"/work/app", "app", 5}});
  RepoTabBar& bar = app->content()->tabBar();
  ASSERT_TRUE(runMainLoopUntil([&] { return bar.tab("/work/app") != nullptr; }));
  RepoTabBar::Tab* tab = bar.tab("/work/app");

  std::vector<bool> menuOpenAtChange;
  ScopedConnection watch = store->repos.changed.connect([&] { menuOpenAtChange.push_back(store->menuOpen()); });

  clickCentre(*tab->button, 3);
  ASSERT_TRUE(runMainLoopUntil([&] { return bar.menu() && bar.menu()->get_mapped(); }));
  EXPECT_TRUE(store->menuOpen()) << "the app's menu tracker saw the tab menu";
  Xdo::key(*app->mainWindow(), "Escape");
  ASSERT_TRUE(runMainLoopUntil([&] { return bar.menu() == nullptr; }));
  EXPECT_FALSE(store->menuOpen());
  EXPECT_EQ(store->repos->front().colorIndex, 5) << "closed without a choice";

  clickCentre(*tab->button, 3);
  ASSERT_TRUE(runMainLoopUntil([&] { return bar.menu() && bar.menu()->get_mapped(); }));
  Gtk::Label* colour = findLabel(*bar.menu(), "Colour");
  ASSERT_NE(colour, nullptr);
  clickCentre(*colour);
  Gtk::Label* teal = findLabel(*bar.menu(), "Teal");
  ASSERT_NE(teal, nullptr);
  clickCentre(*teal);
  ASSERT_TRUE(runMainLoopUntil([&] { return bar.menu() == nullptr; }));
  EXPECT_EQ(store->repos->front().colorIndex, 6);
  EXPECT_EQ(menuOpenAtChange, (std::vector<bool>{false})) << "the colour was stored after the menu closed";
}

}  // namespace
