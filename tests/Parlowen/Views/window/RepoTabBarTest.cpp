// Test label: tabsview
// The project tab strip in the main window's content, on a real store:
// badges, selection, grouping, the tab menu, adding and removing projects,
// narrow windows and the usage bar, driven by real clicks.
#include "../WindowFixture.h"
#include "FocusRing.h"
#include "StoreProbe.h"
#include "WidgetSearch.h"

#include "Views/kit/PaletteColors.h"

#include <gtkmm/progressbar.h>
#include <gtkmm/scrollbar.h>
#include <gtkmm/settings.h>
#include <gtkmm/stylecontext.h>

#include <cmath>
#include <fstream>

namespace {

// Longer than a second: a usage bar that read the clock on a timer of its
// own, and not on the list's tick, would show the reset within it.
constexpr std::chrono::milliseconds ownTickWindow{1100};

/// Answers the folder question with a scripted folder.
class TabQuestions : public WindowQuestions {
 public:
  std::optional<std::string> chooseFolder(const std::string& title, const std::string&) override {
    folderTitles.push_back(title);
    return folder;
  }
  std::optional<std::string> folder;
};

Rgba rgbaOf(std::uint32_t hex) {
  return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8), static_cast<std::uint8_t>(hex),
          255};
}

class RepoTabBarTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    questions = tabQuestions;
  }

  /// Projects alpha (colour 2), beta (-1) and gamma (25); alpha has two
  /// sessions that need the user (one archived) and one idle, beta one that
  /// needs the user, gamma none.
  void threeProjects() {
    store = makeStore();
    const std::pair<std::string, std::int64_t> projects[] = {{"alpha", 2}, {"beta", -1}, {"gamma", 25}};
    for (const auto& project : projects) {
      const std::string& name = project.first;
      const std::int64_t colour = project.second;
      const auto root = dir.path() / name;
      std::filesystem::create_directories(root);
      StoreProbe::write(store->repos).update([&](std::vector<Repo>& repos) {
        repos.push_back(Repo{root.string(), name, colour});
      });
    }
    alphaSession = addSession(root("alpha"), root("alpha"), false, SessionState::needsYou);
    const Uuid archived = addSession(root("alpha"), root("alpha"), false, SessionState::needsYou);
    change(archived, [](SessionRecord& record) { record.archived = true; });
    addSession(root("alpha"), root("alpha"));
    betaSession = addSession(root("beta"), root("beta"), true, SessionState::needsYou);
  }

  Uuid alphaSession;
  Uuid betaSession;

  std::filesystem::path root(const std::string& name) const { return dir.path() / name; }
  RepoTabBar& bar() { return content->tabBar(); }
  RepoTabBar::Tab& tab(const std::string& name) {
    RepoTabBar::Tab* found = bar().tab(root(name).string());
    EXPECT_NE(found, nullptr) << name;
    return *found;
  }

  /// The titles of the list's sections, in order.
  std::vector<std::string> sectionTitles() {
    std::vector<std::string> titles;
    for (const SessionSection& section : content->sessionList().model().groups()) titles.push_back(section.title);
    return titles;
  }

  /// Whether the list shows the session's row.
  bool listed(const Uuid& id) {
    content->sessionList().updateNow();
    SessionRowWidget* row = content->sessionList().rowOf(id);
    return row != nullptr && row->shown;
  }

  static std::string badge(const RepoTabBar::Tab& tab) {
    return tab.badge->get_visible() ? tab.badge->get_text().raw() : std::string();
  }

  /// The pixel at the centre of `widget` in a screenshot of the window.
  Rgba centreOf(const Glib::RefPtr<Gdk::Texture>& shot, Gtk::Widget& widget) {
    double x = 0, y = 0;
    EXPECT_TRUE(widget.translate_coordinates(*window, widget.get_width() / 2.0, widget.get_height() / 2.0, x, y));
    return pixelAt(shot, static_cast<int>(x), static_cast<int>(y));
  }

  void clickLabel(Gtk::Widget& root, const std::string& text, int button = 1) {
    Gtk::Label* label = findLabel(root, text);
    ASSERT_NE(label, nullptr) << text;
    clickCentre(*label, button);
  }

  Json::Value defaultsOnDisk() {
    defaults->finish();
    std::ifstream in(defaultsFile());
    return Json::Value::parse(in);
  }

  std::shared_ptr<TabQuestions> tabQuestions = std::make_shared<TabQuestions>();
};

TEST_F(RepoTabBarTest, TabsShowTheirColoursAndNeedsYouCounts) {
  HeldAppearance appearance;
  threeProjects();
  open(1000, 400);
  ASSERT_EQ(bar().tabs().size(), 4u);
  EXPECT_EQ(bar().allTab().name->get_text().raw(), "All");
  EXPECT_EQ(bar().allTab().swatch, nullptr);
  EXPECT_EQ(badge(bar().allTab()), "3") << "archived sessions count too";
  EXPECT_EQ(badge(tab("alpha")), "2");
  EXPECT_EQ(badge(tab("beta")), "1");
  EXPECT_EQ(badge(tab("gamma")), "") << "no badge at 0";
  EXPECT_TRUE(bar().allTab().button->has_css_class("selected"));

  const struct {
    std::string name;
    std::uint32_t hex;
  } colours[] = {{"alpha", 0x3BA83F}, {"beta", 0xA3A6AD}, {"gamma", 0xF07A1A}};
  for (const bool dark : {false, true}) {
    appearance.setDark(dark);
    waitUntilIdle();
    const auto shot = saveScreenshot(*window, dark ? "tab-strip-dark" : "tab-strip-light");
    for (const auto& colour : colours) {
      SCOPED_TRACE(colour.name);
      EXPECT_TRUE(near(centreOf(shot, *tab(colour.name).swatch), rgbaOf(colour.hex), 6));
    }
    // The badge is a white count on orange, in either appearance.
    Gtk::Label& count = *tab("alpha").badge;
    EXPECT_GT(countPixels(saveScreenshot(count, dark ? "tab-badge-dark" : "tab-badge-light"), rgbaOf(0xFF9500), 10),
              20);
  }

  // A new session that needs the user shows at once.
  addSession(root("gamma"), root("gamma"), false, SessionState::needsYou);
  EXPECT_TRUE(runMainLoopUntil([&] { return badge(tab("gamma")) == "1"; }));
  EXPECT_EQ(badge(bar().allTab()), "4");
}

TEST_F(RepoTabBarTest, ClickingATabShowsItsProject) {
  threeProjects();
  open(1000, 400);
  EXPECT_TRUE(listed(alphaSession));
  EXPECT_TRUE(listed(betaSession));
  clickCentre(*tab("beta").button);
  EXPECT_EQ(*store->activeRepoRoot, root("beta").string());
  EXPECT_TRUE(tab("beta").button->has_css_class("selected"));
  EXPECT_FALSE(listed(alphaSession)) << "the list shows the chosen project alone";
  EXPECT_TRUE(listed(betaSession));
  EXPECT_FALSE(bar().allTab().button->has_css_class("selected"));
  EXPECT_EQ(defaultsOnDisk()["activeRepoRoot"], root("beta").string());

  clickCentre(*tab("beta").button);
  EXPECT_EQ(*store->activeRepoRoot, root("beta").string()) << "the selected tab again changes nothing";

  clickCentre(*bar().allTab().button);
  EXPECT_EQ(*store->activeRepoRoot, std::nullopt);
  EXPECT_TRUE(listed(alphaSession));
  EXPECT_TRUE(bar().allTab().button->has_css_class("selected"));
  EXPECT_FALSE(defaultsOnDisk().contains("activeRepoRoot"));

  // A root that names no project selects no tab.
  StoreProbe::write(store->activeRepoRoot).set("/nowhere");
  waitUntilIdle();
  for (const RepoTabBar::Tab& each : bar().tabs()) EXPECT_FALSE(each.button->has_css_class("selected"));
}

TEST_F(RepoTabBarTest, ThePickerSwitchesTheGroupingBothWays) {
  threeProjects();
  open(1000, 400);
  EXPECT_TRUE(bar().worktreeButton().get_active());
  const std::vector<std::string> byWorktree = sectionTitles();
  EXPECT_TRUE(std::find(byWorktree.begin(), byWorktree.end(), "Needs you") == byWorktree.end());
  clickCentre(bar().statusButton());
  EXPECT_EQ(*store->groupMode, GroupMode::status);
  const std::vector<std::string> byStatus = sectionTitles();
  EXPECT_TRUE(std::find(byStatus.begin(), byStatus.end(), "Needs you") != byStatus.end()) << "regrouped by state";
  EXPECT_TRUE(bar().statusButton().get_active());
  EXPECT_FALSE(bar().worktreeButton().get_active());
  EXPECT_EQ(defaultsOnDisk()["groupMode"], "status");

  StoreProbe::write(store->groupMode).set(GroupMode::worktree);
  waitUntilIdle();
  EXPECT_TRUE(bar().worktreeButton().get_active());
  EXPECT_EQ(sectionTitles(), byWorktree);
  EXPECT_EQ(defaultsOnDisk()["groupMode"], "worktree");
  EXPECT_EQ(bar().picker().get_width(), RepoTabBar::pickerWidth);
  EXPECT_TRUE(hasAccessibleLabel(bar().picker(), "Group")) << "the hidden label still names the picker";
}

// The app builds its window before it starts the store, which reads the
// grouping from the user defaults: the picker, set to the store's first
// value while it is built, must not write that value over the stored one.
TEST_F(RepoTabBarTest, TheStoredGroupingIsTheOneShownAfterStartUp) {
  std::filesystem::create_directories(defaultsFile().parent_path());
  std::ofstream(defaultsFile()) << R"({"groupMode": "status"})";
  threeProjects();
  store->save();
  open(1000, 400);
  store->start(SessionStore::HostLink::later);
  waitUntilIdle();
  EXPECT_EQ(*store->groupMode, GroupMode::status);
  EXPECT_TRUE(bar().statusButton().get_active());
  EXPECT_FALSE(bar().worktreeButton().get_active());
  const std::vector<std::string> titles = sectionTitles();
  EXPECT_TRUE(std::find(titles.begin(), titles.end(), "Needs you") != titles.end()) << "grouped by state";
  EXPECT_EQ(defaultsOnDisk()["groupMode"], "status");
  saveScreenshot(*window, "tab-bar-grouping-restored");

  // The user's own choice is still stored, both ways.
  clickCentre(bar().worktreeButton());
  EXPECT_EQ(*store->groupMode, GroupMode::worktree);
  EXPECT_EQ(defaultsOnDisk()["groupMode"], "worktree");
  clickCentre(bar().statusButton());
  EXPECT_EQ(defaultsOnDisk()["groupMode"], "status");
}

TEST_F(RepoTabBarTest, TheTabMenuRecoloursAProject) {
  threeProjects();
  open(1000, 400);
  content->sessionList().updateNow();
  ASSERT_NE(content->sessionList().rowOf(betaSession), nullptr);
  EXPECT_EQ(content->sessionList().rowOf(betaSession)->content().swatch, Palette::Rgb{0xA3A6AD});
  clickCentre(*tab("beta").button, 3);
  ASSERT_NE(bar().menu(), nullptr);
  ASSERT_TRUE(runMainLoopUntil([&] { return bar().menu()->get_mapped(); }));
  saveScreenshot(*bar().menu(), "tab-menu");
  clickLabel(*bar().menu(), "Colour");
  Gtk::Label* green = findLabel(*bar().menu(), "Green");
  ASSERT_NE(green, nullptr);
  waitUntilOnScreen(*green);  // the submenu slides in
  saveScreenshot(*bar().menu(), "tab-menu-colours");
  clickLabel(*bar().menu(), "Green");
  ASSERT_TRUE(runMainLoopUntil([&] { return bar().menu() == nullptr; }));
  ASSERT_EQ(store->repos->at(1).name, "beta");
  EXPECT_EQ(store->repos->at(1).colorIndex, 2);
  waitUntilIdle();
  const auto shot = saveScreenshot(*window, "tab-strip-recoloured");
  EXPECT_TRUE(near(centreOf(shot, *tab("beta").swatch), rgbaOf(0x3BA83F), 6));
  content->sessionList().updateNow();
  EXPECT_EQ(content->sessionList().rowOf(betaSession)->content().swatch, Palette::Rgb{0x3BA83F})
      << "the list's swatches follow";

  // A project list that changes under an open menu closes it.
  clickCentre(*tab("gamma").button, 3);
  ASSERT_TRUE(runMainLoopUntil([&] { return bar().menu() && bar().menu()->get_mapped(); }));
  StoreProbe::write(store->repos).update([](std::vector<Repo>& repos) {
    repos.push_back(Repo{"/elsewhere/delta", "delta", 3});
  });
  EXPECT_TRUE(runMainLoopUntil([&] { return bar().menu() == nullptr; }));
  EXPECT_EQ(bar().tabs().size(), 5u);
  EXPECT_EQ(store->repos->at(2).colorIndex, 25) << "nothing chosen";

  // The colour is saved.
  store->finishSaving();
  std::ifstream saved(dir.path() / "support" / "state.json");
  const Json::Value state = Json::Value::parse(saved);
  EXPECT_EQ(state["repos"][1]["colorIndex"], 2);
}

TEST_F(RepoTabBarTest, RemoveProjectAsksFirstWhenItHasSessions) {
  threeProjects();
  StoreProbe::write(store->activeRepoRoot).set(root("alpha").string());
  open(1000, 400);
  auto removeThroughMenu = [&](const std::string& name) {
    clickCentre(*tab(name).button, 3);
    ASSERT_NE(bar().menu(), nullptr);
    ASSERT_TRUE(runMainLoopUntil([&] { return bar().menu()->get_mapped(); }));
    clickLabel(*bar().menu(), "Remove Project\u2026");
    ASSERT_TRUE(runMainLoopUntil([&] { return bar().menu() == nullptr; }));
    // The choice runs once the menu has closed.
    waitUntilIdle();
  };

  tabQuestions->confirmAnswers = {false};
  removeThroughMenu("alpha");
  EXPECT_EQ(tabQuestions->confirmed,
            (std::vector<std::string>{"Remove alpha? / This closes its 3 sessions. / Remove"}));
  EXPECT_EQ(store->repos->size(), 3u) << "cancelled";
  EXPECT_EQ(store->sessions->size(), 4u);

  tabQuestions->confirmed.clear();
  tabQuestions->confirmAnswers = {true};
  removeThroughMenu("alpha");
  EXPECT_EQ(tabQuestions->confirmed.size(), 1u);
  EXPECT_EQ(store->repos->size(), 2u);
  EXPECT_EQ(store->sessions->size(), 1u);
  EXPECT_EQ(*store->activeRepoRoot, std::nullopt);
  EXPECT_EQ(bar().tabs().size(), 3u);
  EXPECT_EQ(bar().tab(root("alpha").string()), nullptr);
  EXPECT_TRUE(bar().allTab().button->has_css_class("selected"));
  EXPECT_EQ(badge(bar().allTab()), "1");

  tabQuestions->confirmed.clear();
  removeThroughMenu("gamma");
  EXPECT_TRUE(tabQuestions->confirmed.empty()) << "a project without sessions goes without a question";
  EXPECT_EQ(bar().tabs().size(), 2u);
}

TEST_F(RepoTabBarTest, TheProjectButtonAddsAndSelectsTheChosenFolder) {
  threeProjects();
  open(1000, 400);
  clickCentre(bar().projectButton());
  EXPECT_EQ(tabQuestions->folderTitles, (std::vector<std::string>{"Add Project"}));
  EXPECT_EQ(bar().tabs().size(), 4u) << "a cancelled panel changes nothing";

  const auto added = dir.path() / "delta";
  makeRepo(added);
  tabQuestions->folder = (added / "sub").string();
  std::filesystem::create_directories(added / "sub");
  clickCentre(bar().projectButton());
  runMainLoopUntil([&] { return bar().tabs().size() == 5u; });
  ASSERT_EQ(bar().tabs().size(), 5u);
  RepoTabBar::Tab& delta = *bar().tab(added.string());
  EXPECT_EQ(delta.name->get_text().raw(), "delta");
  EXPECT_TRUE(delta.button->has_css_class("selected"));
  EXPECT_EQ(*store->activeRepoRoot, added.string());
}

TEST_F(RepoTabBarTest, ANarrowWindowScrollsTheTabsAndKeepsThePickerInView) {
  threeProjects();
  for (int i = 0; i < 12; ++i) {
    const std::string name = "project-with-a-long-name-" + std::to_string(i);
    StoreProbe::write(store->repos).update([&](std::vector<Repo>& repos) {
      repos.push_back(Repo{"/p/" + name, name, i});
    });
  }
  StoreProbe::write(store->usage)
      .set(RateLimits{RateLimits::Window{40, std::nullopt}, RateLimits::Window{10, std::nullopt}});
  open(700, 400);
  saveScreenshot(*window, "tab-strip-narrow");
  auto adjustment = bar().tabScroller().get_hadjustment();
  EXPECT_GT(adjustment->get_upper(), adjustment->get_page_size() + 100) << "the tabs do not fit";
  EXPECT_FALSE(bar().tabScroller().get_hscrollbar()->get_mapped()) << "no scroll bar";

  double x = 0, y = 0;
  ASSERT_TRUE(bar().picker().translate_coordinates(*window, 0, 0, x, y));
  EXPECT_GE(x, 0);
  EXPECT_LE(x + bar().picker().get_width(), window->get_width()) << "the picker stays in the window";
  ASSERT_TRUE(bar().projectButton().translate_coordinates(*window, 0, 0, x, y));
  EXPECT_LE(x + bar().projectButton().get_width(), window->get_width());
  ASSERT_NE(bar().usageBar(), nullptr);
  EXPECT_TRUE(bar().usageBar()->get_visible());

  // The wheel moves the row sideways.
  EXPECT_EQ(adjustment->get_value(), 0);
  Xdo::wheel(bar().tabScroller(), 20, bar().tabScroller().get_height() / 2.0, false, 3);
  EXPECT_GT(adjustment->get_value(), 0);
}

// The keyboard reaches every tab, past the ninth that Alt+N cannot: the
// row is one stop of Tab's walk, entered at the chosen tab; the arrows,
// Home and End move among the tabs, scrolled into view, without choosing;
// Return or Space chooses; Shift+F10 opens a project's menu; the ring
// shows where the keys are. The keys stay in the row when it is rebuilt,
// and a click leaves them where they were.
TEST_F(RepoTabBarTest, TheTabsAreOneStopOfTheKeyboard) {
  threeProjects();
  std::vector<std::string> more;
  for (int i = 0; i < 10; ++i) {
    more.push_back("/p/project-with-a-long-name-" + std::to_string(i));
    StoreProbe::write(store->repos).update([&](std::vector<Repo>& repos) {
      repos.push_back(Repo{more.back(), "project-with-a-long-name-" + std::to_string(i), i});
    });
  }
  open(700, 400);
  const auto press = [&](const std::string& key) {
    Xdo::key(*window, key);
    waitUntilIdle();
    waitForFrames(*window, 2);
  };
  const auto focusedTab = [&]() -> std::string {
    for (const RepoTabBar::Tab& each : bar().tabs()) {
      if (window->get_focus() == each.button) return each.name->get_text();
    }
    Gtk::Widget* focus = window->get_focus();
    return focus == nullptr ? "nothing" : std::string("not a tab: ") + G_OBJECT_TYPE_NAME(focus->gobj());
  };
  const auto tabsInView = [&](const RepoTabBar::Tab& shown) {
    double x = 0, y = 0;
    EXPECT_TRUE(shown.button->translate_coordinates(bar().tabScroller(), 0, 0, x, y));
    return x >= 0 && x + shown.button->get_width() <= bar().tabScroller().get_width();
  };

  // Tab's whole walk round the window stops at one tab, the chosen one,
  // just before the Project button.
  bar().projectButton().grab_focus();
  std::vector<std::string> walked;
  for (int step = 0; step < 40; ++step) {
    press("Tab");
    if (window->get_focus() == &bar().projectButton()) break;
    walked.push_back(focusedTab());
  }
  EXPECT_EQ(std::count_if(walked.begin(), walked.end(),
                          [](const std::string& stop) { return !stop.starts_with("not a tab"); }),
            1)
      << ::testing::PrintToString(walked);
  EXPECT_EQ(walked.empty() ? "" : walked.back(), "All") << ::testing::PrintToString(walked);
  ASSERT_EQ(window->get_focus(), &bar().projectButton());
  press("shift+Tab");
  ASSERT_EQ(focusedTab(), "All");
  EXPECT_TRUE(showsFocusRing(*bar().allTab().button, "tab-strip-keys-all"));

  // The arrows move the keys, and choose nothing.
  press("Right");
  EXPECT_EQ(focusedTab(), "alpha");
  press("Right");
  EXPECT_EQ(focusedTab(), "beta");
  press("Left");
  EXPECT_EQ(focusedTab(), "alpha");
  EXPECT_EQ(*store->activeRepoRoot, std::nullopt);
  EXPECT_TRUE(bar().allTab().button->has_css_class("selected"));
  EXPECT_TRUE(showsFocusRing(*tab("alpha").button, "tab-strip-keys-alpha"));

  // End reaches the last project, out of Alt+N's reach, and shows it;
  // Return chooses it.
  press("End");
  const RepoTabBar::Tab& last = bar().tabs().back();
  EXPECT_EQ(focusedTab(), "project-with-a-long-name-9");
  EXPECT_TRUE(runMainLoopUntil([&] { return tabsInView(last); })) << "the focused tab is scrolled into view";
  press("Right");
  EXPECT_EQ(focusedTab(), "project-with-a-long-name-9") << "the keys stay at the end";
  press("Return");
  EXPECT_TRUE(runMainLoopUntil([&] { return *store->activeRepoRoot == more.back(); }));
  EXPECT_TRUE(last.button->has_css_class("selected"));
  EXPECT_EQ(focusedTab(), "project-with-a-long-name-9");
  EXPECT_TRUE(showsFocusRing(*last.button, "tab-strip-keys-chosen"));
  press("Left");
  press("space");
  EXPECT_TRUE(runMainLoopUntil([&] { return *store->activeRepoRoot == more[8]; })) << "Space chooses";

  // Tab leaves the row at once, and Shift+Tab comes back to the chosen tab.
  press("Home");
  EXPECT_EQ(focusedTab(), "All");
  EXPECT_TRUE(runMainLoopUntil([&] { return tabsInView(bar().allTab()); }));
  press("Tab");
  EXPECT_EQ(window->get_focus(), &bar().projectButton()) << focusedTab();
  press("shift+Tab");
  EXPECT_EQ(focusedTab(), "project-with-a-long-name-8");

  // A project's menu opens from the keys, and Escape gives them back.
  press("Home");
  press("Right");
  ASSERT_EQ(focusedTab(), "alpha");
  EXPECT_TRUE(tabsInView(tab("alpha"))) << "moved to from a tab scrolled into view";
  press("shift+F10");
  ASSERT_TRUE(runMainLoopUntil([&] { return bar().menu() != nullptr && bar().menu()->get_mapped(); }));
  press("Escape");
  EXPECT_TRUE(runMainLoopUntil([&] { return bar().menu() == nullptr; }));
  EXPECT_EQ(focusedTab(), "alpha");

  // The row rebuilt keeps the keys on the same project's tab.
  StoreProbe::write(store->repos).update([](std::vector<Repo>& repos) {
    repos.push_back(Repo{"/p/added", "added", 3});
  });
  ASSERT_TRUE(runMainLoopUntil([&] { return bar().tabs().size() == 15u; }));
  EXPECT_EQ(focusedTab(), "alpha");
  press("Right");
  EXPECT_EQ(focusedTab(), "beta") << "on the new row's tabs";

  // A click chooses and leaves the keys where they were.
  clickCentre(*tab("gamma").button);
  EXPECT_TRUE(runMainLoopUntil([&] { return *store->activeRepoRoot == root("gamma").string(); }));
  EXPECT_EQ(focusedTab(), "beta");
}

TEST_F(RepoTabBarTest, UsageShowsTheReadingAndFadesWhenOld) {
  threeProjects();
  open(1100, 400);
  EXPECT_EQ(bar().usageBar(), nullptr) << "no reading yet: nothing made";

  const Date now = clock->now();
  RateLimits limits;
  limits.fiveHour = RateLimits::Window{92, Dates::unixSeconds(now) + 8130};
  StoreProbe::write(store->usage).set(limits);
  StoreProbe::write(store->usageUpdated).set(now - Seconds(60));
  // The bar only has its width once a frame has laid it out.
  waitForFrames(*window);
  ASSERT_NE(bar().usageBar(), nullptr);
  UsageBar& usage = *bar().usageBar();
  ASSERT_TRUE(usage.get_visible());
  UsageBar::GaugeView& fiveHour = usage.gauge(0);
  EXPECT_TRUE(fiveHour.box.get_visible());
  EXPECT_FALSE(usage.gauge(1).box.get_visible()) << "no weekly window";
  EXPECT_EQ(fiveHour.label.get_text().raw(), "5h");
  EXPECT_EQ(fiveHour.value.get_text().raw(), "92%");
  EXPECT_EQ(fiveHour.reset.get_text().raw(), "2h15m");
  EXPECT_EQ(fiveHour.bar.get_width(), UsageBar::barWidth);
  EXPECT_DOUBLE_EQ(fiveHour.bar.get_fraction(), 0.92);
  EXPECT_EQ(usage.get_opacity(), 1.0);
  EXPECT_TRUE(fiveHour.box.get_tooltip_text().raw().starts_with("5h usage resets "));
  EXPECT_TRUE(fiveHour.box.get_tooltip_text().raw().ends_with(" Updated 1 minute ago."));

  const auto shot = saveScreenshot(usage, "usage-bar-red");
  double x = 0, y = 0;
  ASSERT_TRUE(fiveHour.bar.translate_coordinates(usage, 10, fiveHour.bar.get_height() / 2.0, x, y));
  const Rgba filled = pixelAt(shot, static_cast<int>(x), static_cast<int>(y));
  EXPECT_GT(filled.red, 150) << "a red bar at 92%";
  EXPECT_LT(filled.green, 100);

  // Time alone changes nothing until the list's tick shows it anew.
  RateLimits soon = limits;
  soon.fiveHour->resetsAt = Dates::unixSeconds(clock->now()) + 1;
  StoreProbe::write(store->usage).set(soon);
  waitUntilIdle();
  EXPECT_EQ(fiveHour.value.get_text().raw(), "92%");
  runMainLoopFor(ownTickWindow);
  EXPECT_EQ(fiveHour.value.get_text().raw(), "92%");
  content->sessionList().signalTimeTick().emit();
  EXPECT_EQ(fiveHour.value.get_text().raw(), "reset");
  EXPECT_FALSE(fiveHour.reset.get_visible());
  EXPECT_EQ(fiveHour.bar.get_fraction(), 0);

  StoreProbe::write(store->usageUpdated).set(now - Seconds(660));
  runMainLoopUntil([&] { return std::abs(usage.get_opacity() - 0.5) < 0.01; });
  EXPECT_NEAR(usage.get_opacity(), 0.5, 0.01) << "eleven minutes old";
  saveScreenshot(*window, "usage-bar-faded");

  StoreProbe::write(store->usage).set(std::nullopt);
  EXPECT_TRUE(runMainLoopUntil([&] { return !usage.get_visible(); })) << "a reading gone takes the bar away";
}

// A red or orange fill is that colour to its edge, in light and dark: no
// outline in the accent colour round it.
TEST_F(RepoTabBarTest, AWarningFillHasNoAccentOutline) {
  HeldAppearance appearance;
  threeProjects();
  open(1100, 400);
  struct Tint {
    double used;
    const char* colour;  // the theme's named colour of the fill
  };
  for (const Tint& tint : {Tint{92, "error_color"}, Tint{80, "warning_color"}}) {
    for (bool dark : {false, true}) {
      SCOPED_TRACE(std::string(tint.colour) + (dark ? " dark" : " light"));
      appearance.setDark(dark);
      RateLimits limits;
      limits.fiveHour = RateLimits::Window{tint.used, std::nullopt};
      StoreProbe::write(store->usage).set(limits);
      StoreProbe::write(store->usageUpdated).set(clock->now());
      waitUntilIdle();
      ASSERT_NE(bar().usageBar(), nullptr);
      Gtk::ProgressBar& gauge = bar().usageBar()->gauge(0).bar;
      waitForFrames(gauge);
      Gdk::RGBA fill, accent;
      ASSERT_TRUE(gauge.get_style_context()->lookup_color(tint.colour, fill));
      ASSERT_TRUE(gauge.get_style_context()->lookup_color("theme_selected_bg_color", accent));
      // The progress node is the trough's child.
      Gtk::Widget* trough = gauge.get_first_child();
      ASSERT_TRUE(trough && trough->get_first_child());
      graphene_rect_t progress;
      ASSERT_TRUE(gtk_widget_compute_bounds(trough->get_first_child()->gobj(), GTK_WIDGET(gauge.gobj()), &progress));
      const auto shot = saveScreenshot(gauge, std::string("usage-fill-") + tint.colour + (dark ? "-dark" : "-light"));
      auto rgba = [](const Gdk::RGBA& colour) {
        return Rgba{static_cast<std::uint8_t>(colour.get_red_u() >> 8),
                    static_cast<std::uint8_t>(colour.get_green_u() >> 8),
                    static_cast<std::uint8_t>(colour.get_blue_u() >> 8), 255};
      };
      int filled = 0, outline = 0;
      for (int y = static_cast<int>(progress.origin.y); y < progress.origin.y + progress.size.height; ++y) {
        for (int x = static_cast<int>(progress.origin.x); x < progress.origin.x + progress.size.width; ++x) {
          const Rgba pixel = pixelAt(shot, x, y);
          filled += near(pixel, rgba(fill), 24) ? 1 : 0;
          outline += near(pixel, rgba(accent), 40) ? 1 : 0;
        }
      }
      EXPECT_GT(filled, 0) << "the fill is " << rgba(fill);
      EXPECT_EQ(outline, 0) << "pixels of the accent " << rgba(accent) << " in the fill";
    }
  }
}

}  // namespace
