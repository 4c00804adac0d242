// Test label: ui
// A menu bar shown with its menus empty, whose items are built later: the
// first road into a menu builds them before the menu is sized, drawn or
// given the keys, so it opens whole, as a menu built from the start does.
#include "Views/kit/LateMenuItems.h"

#include "GuiHarness.h"
#include "MainLoop.h"
#include "MenuBarState.h"
#include "WidgetSearch.h"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtest/gtest.h>
#include <gtkmm/popovermenubar.h>
#include <gtkmm/window.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

/// A window showing a menu bar of two menus, "Alpha" (One, Two) and "Beta"
/// (Three), whose items are built now or only by `late`.
class BarWindow {
 public:
  explicit BarWindow(bool itemsNow) {
    auto bar = Gio::Menu::create();
    bar->append_submenu("Alpha", alpha_);
    bar->append_submenu("Beta", beta_);
    auto actions = Gio::SimpleActionGroup::create();
    for (const char* name : {"one", "two", "three"}) {
      actions->add_action(name, [this, name] { ++chosen[name]; });
    }
    window.insert_action_group("bar", actions);
    menuBar_ = Gtk::make_managed<Gtk::PopoverMenuBar>(bar);
    menuBar_->set_valign(Gtk::Align::START);
    window.set_child(*menuBar_);
    window.set_default_size(300, 200);
    if (itemsNow) fill();
  }

  void fill() {
    ++fills;
    alpha_->append("One", "bar.one");
    alpha_->append("Two", "bar.two");
    beta_->append("Three", "bar.three");
  }

  /// The menu open under `title`, once it is drawn; null when none opens.
  Gtk::Widget* openMenu(const std::string& title) {
    Gtk::Label* label = findLabel(*menuBar_, title);
    if (label == nullptr) return nullptr;
    Gtk::Widget* item = label->get_parent();
    Gtk::Widget* menu = nullptr;
    runMainLoopUntil([&] {
      for (Gtk::Widget* child = item->get_first_child(); child; child = child->get_next_sibling()) {
        if (GTK_IS_POPOVER(child->gobj()) && child->get_mapped()) menu = child;
      }
      return menu != nullptr;
    });
    if (menu != nullptr) waitUntilOnScreen(*menu);
    return menu;
  }

  Gtk::Label& title(const std::string& text) { return *findLabel(*menuBar_, text); }

  Gtk::Window window;
  std::map<std::string, int> chosen;
  int fills = 0;

 private:
  Glib::RefPtr<Gio::Menu> alpha_ = Gio::Menu::create();
  Glib::RefPtr<Gio::Menu> beta_ = Gio::Menu::create();
  Gtk::PopoverMenuBar* menuBar_ = nullptr;
};

std::vector<std::string> shownTexts(Gtk::Widget& menu) {
  std::vector<std::string> texts;
  std::function<void(Gtk::Widget&)> collect = [&](Gtk::Widget& widget) {
    for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
      if (!child->get_visible()) continue;
      if (auto* label = dynamic_cast<Gtk::Label*>(child); label && !label->get_text().empty()) {
        texts.push_back(label->get_text().raw());
      }
      collect(*child);
    }
  };
  collect(menu);
  return texts;
}

struct Road {
  std::string name;
  /// Opens the first menu of `bar`'s window as a user does.
  std::function<void(BarWindow& bar)> open;
};

std::ostream& operator<<(std::ostream& out, const Road& road) { return out << road.name; }

class LateMenuItemsRoads : public ::testing::TestWithParam<Road> {};

TEST_P(LateMenuItemsRoads, TheFirstMenuOpenedBuildsTheItemsBeforeItIsSizedAndGivenTheKeys) {
  // The same bar built whole from the start, opened the same way: what the
  // late one must look like.
  std::pair<int, int> wholeSize;
  {
    BarWindow whole(true);
    showAndWait(whole.window);
    GetParam().open(whole);
    Gtk::Widget* menu = whole.openMenu("Alpha");
    ASSERT_NE(menu, nullptr);
    wholeSize = {menu->get_width(), menu->get_height()};
    Xdo::key(whole.window, "Escape");
  }

  BarWindow late(false);
  LateMenuItems items([&] { late.fill(); });
  showAndWait(late.window);
  waitForFrames(late.window);
  EXPECT_FALSE(items.built()) << "a bar shown builds no items";
  EXPECT_EQ(late.fills, 0);

  GetParam().open(late);
  Gtk::Widget* menu = late.openMenu("Alpha");
  ASSERT_NE(menu, nullptr) << "no menu opened";
  EXPECT_TRUE(items.built());
  EXPECT_EQ(shownTexts(*menu), (std::vector<std::string>{"One", "Two"}));
  EXPECT_EQ(std::pair(menu->get_width(), menu->get_height()), wholeSize) << "sized as the menu built whole";
  saveScreenScreenshot("late-menu-items-" + GetParam().name);
  // The keys are on its first item, as in a menu built whole: Down, then
  // Return chooses the second.
  Xdo::key(late.window, "Down");
  Xdo::key(late.window, "Return");
  EXPECT_TRUE(runMainLoopUntil([&] { return late.chosen["two"] == 1; })) << focusDescription(late.window);

  // The other menu was built with it.
  Xdo::click(late.title("Beta"), 5, 5, 1);
  Gtk::Widget* beta = late.openMenu("Beta");
  ASSERT_NE(beta, nullptr);
  EXPECT_EQ(shownTexts(*beta), (std::vector<std::string>{"Three"}));
  Xdo::key(late.window, "Escape");

  items.build();
  EXPECT_EQ(late.fills, 1) << "built once";
}

INSTANTIATE_TEST_SUITE_P(LateMenuItems, LateMenuItemsRoads,
                         ::testing::Values(Road{"AClickOnItsTitle",
                                                [](BarWindow& bar) {
                                                  Gtk::Label& title = bar.title("Alpha");
                                                  Xdo::click(title, title.get_width() / 2.0, title.get_height() / 2.0,
                                                             1);
                                                }},
                                           Road{"F10", [](BarWindow& bar) { Xdo::key(bar.window, "F10"); }}),
                         [](const ::testing::TestParamInfo<Road>& info) { return info.param.name; });

TEST(LateMenuItems, BuiltWhenAskedBeforeAnyMenuOpensAndOnlyOnce) {
  BarWindow late(false);
  LateMenuItems items([&] { late.fill(); });
  showAndWait(late.window);
  items.build();
  items.build();
  EXPECT_EQ(late.fills, 1);
  Xdo::key(late.window, "F10");
  Gtk::Widget* menu = late.openMenu("Alpha");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(shownTexts(*menu), (std::vector<std::string>{"One", "Two"}));
  EXPECT_EQ(late.fills, 1) << "an open after the build builds nothing";
  Xdo::key(late.window, "Escape");
}

}  // namespace
