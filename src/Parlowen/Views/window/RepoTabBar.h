#pragma once
// The strip across the top of the main window: the "All" tab and one tab per
// project (its colour, name and needs-you badge) in a row that scrolls
// sideways, the "Project" button, and at the right end the usage bar and
// the Worktree / Status switch of the session list's grouping. A project
// tab's right-click menu recolours or removes the project.
//
// It keeps no state of its own: it shows the store and changes it only
// through the store's operations. Tabs are rebuilt only when the projects
// change, never from a tab's own click, and their menu's choice runs once
// the menu has closed. The row of tabs is one stop of the keyboard
// (RovingFocus): the arrows move between tabs, Return or Space chooses.
// No timer of its own: tick() is called on the session
// list's 30-second tick.
//
// Owner: the main window's content; holds the store. Main thread only.

#include "Store/SessionStore.h"
#include "Views/kit/ContextMenu.h"
#include "Views/kit/RovingFocus.h"
#include "Views/window/UsageBar.h"
#include "base/ScopedConnection.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/togglebutton.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class RepoTabBar : public Gtk::Box {
 public:
  static constexpr int pickerWidth = 180;
  static constexpr int swatchSide = 10;
  static constexpr std::string_view projectTitle = "Project";
  static constexpr std::string_view colourTitle = "Colour";
  static constexpr std::string_view removeTitle = "Remove Project\u2026";

  /// One tab's widgets; `root` none is "All".
  struct Tab {
    std::optional<std::string> root;
    Gtk::Button* button = nullptr;
    Gtk::DrawingArea* swatch = nullptr;
    std::int64_t colorIndex = 0;
    Gtk::Label* name = nullptr;
    Gtk::Label* badge = nullptr;
  };

  explicit RepoTabBar(std::shared_ptr<SessionStore> store, UsageDates dates = UsageDates());
  ~RepoTabBar() override;

  /// Shows the time-dependent parts (the usage countdowns and fading) anew.
  void tick();

  // The parts, for tests.
  Tab& allTab() { return tabs_.front(); }
  /// The tab of the project with `root`, or null.
  Tab* tab(const std::string& root);
  const std::vector<Tab>& tabs() const { return tabs_; }
  Gtk::ScrolledWindow& tabScroller() { return scroller_; }
  Gtk::Button& projectButton() { return project_; }
  /// The usage bar, made with the first reading (none before: the first
  /// frame, which comes before any, has no use for its widgets).
  UsageBar* usageBar() { return usage_; }
  Gtk::ToggleButton& worktreeButton() { return worktree_; }
  Gtk::ToggleButton& statusButton() { return status_; }
  Gtk::Box& picker() { return picker_; }
  /// The tab menu open now, if any.
  Gtk::PopoverMenu* menu() { return menu_.menu(); }

 private:
  void buildTabRow();
  void buildPicker();
  void watchStore();
  void refreshTabs();
  void rebuildTabs();
  std::vector<Gtk::Widget*> tabButtons();
  Gtk::Widget* selectedTab();
  void openMenuOf(Gtk::Widget& button);
  Tab makeTab(const std::optional<std::string>& root, const std::string& title, std::optional<std::int64_t> colour);
  void showTab(Tab& tab);
  void refreshUsage();
  void refreshPicker();
  void openMenu(const Repo& repo, Gtk::Button& anchor);
  Gtk::Button& colourItem(const std::string& root, std::size_t index, bool current);
  bool scrollSideways(double dx, double dy);

  std::shared_ptr<SessionStore> store_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box tabRow_{Gtk::Orientation::HORIZONTAL, 4};
  std::vector<Tab> tabs_;
  Gtk::Button project_;
  Gtk::Box spacer_;
  /// The usage bar's, until it is made.
  UsageDates usageDates_;
  UsageBar* usage_ = nullptr;
  Gtk::Box picker_{Gtk::Orientation::HORIZONTAL, 0};
  Gtk::ToggleButton worktree_{"Worktree"};
  Gtk::ToggleButton status_{"Status"};
  /// True while the picker is being set to the store's grouping: only the
  /// user's clicks set the grouping.
  bool showingGrouping_ = false;

  ContextMenu menu_;
  RovingFocus tabKeys_{tabRow_,
                       {.items = [this] { return tabButtons(); },
                        .current = [this] { return selectedTab(); },
                        .menu = [this](Gtk::Widget& button) { openMenuOf(button); }}};

  std::vector<ScopedConnection> storeConnections_;
};
